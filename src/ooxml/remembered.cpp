#include "ooxml/remembered.h"

#include <memory>

#include "ooxml/kept_markup.h"
#include "opc/part_kind.h"

namespace tabvell::ooxml {
namespace {

const KeptFromFile* package_kept(const core::Workbook& workbook) {
  return dynamic_cast<const KeptFromFile*>(workbook.kept_from_file.get());
}

}  // namespace

std::shared_ptr<KeptFromFile> kept_copy(const core::Workbook& workbook) {
  if (const KeptFromFile* x = package_kept(workbook)) return std::make_shared<KeptFromFile>(*x);
  return std::make_shared<KeptFromFile>();
}

StylesheetExtras styles_extras_from_read(const Stylesheet& sheet) {
  return StylesheetExtras{sheet.cell_xf_styles, sheet.cell_style_xf_styles, sheet.named_cell_styles,
                          sheet.cell_xf_parent_ids, sheet.dxf_styles};
}

void remember_styles_extras(core::Workbook& workbook, StylesheetExtras extras) {
  auto x = kept_copy(workbook);
  x->styles = std::move(extras);
  workbook.kept_from_file = std::move(x);
}

void remember_theme_xml(core::Workbook& workbook, std::string theme_xml) {
  auto x = kept_copy(workbook);
  // Written back as read into packages that are transitional throughout.
  if (theme_xml.find(opc::kStrictNamespaceStem) != std::string::npos) theme_xml = transitional_markup(theme_xml);
  x->theme_xml = std::move(theme_xml);
  workbook.kept_from_file = std::move(x);
}

void remember_kept_package(core::Workbook& workbook, std::shared_ptr<const KeptPackage> kept) {
  auto x = kept_copy(workbook);
  x->kept = std::move(kept);
  workbook.kept_from_file = std::move(x);
}

const KeptPackage* kept_package_of(const core::Workbook& workbook) {
  const KeptFromFile* x = package_kept(workbook);
  return x ? x->kept.get() : nullptr;
}

const StylesheetExtras* remembered_styles_extras(const core::Workbook& workbook) {
  const KeptFromFile* x = package_kept(workbook);
  return x && x->styles ? &*x->styles : nullptr;
}

const std::string* remembered_theme_xml(const core::Workbook& workbook) {
  const KeptFromFile* x = package_kept(workbook);
  return x && x->theme_xml ? &*x->theme_xml : nullptr;
}

}  // namespace tabvell::ooxml
