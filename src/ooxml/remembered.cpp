/*
 * Keeps on a workbook what its package held beyond the model, in one KeptFromFile object behind a
 * shared pointer. The remember functions take a copy from kept_copy, change it and put it in
 * kept_from_file, so other holders of the old object see no change. The functions at the end hand
 * out pointers into that object without copying, good only until a later remember call replaces
 * it.
 */
#include "ooxml/remembered.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/worksheet.h"
#include "ooxml/kept_markup.h"
#include "ooxml/sheet_objects.h"
#include "opc/part_kind.h"

namespace tabvell::ooxml {
namespace {

// The cast gives null both for an empty pointer and for an object of another type, so callers need
// one check for either.
const KeptFromFile* package_kept(const core::Workbook& workbook) {
  return dynamic_cast<const KeptFromFile*>(workbook.kept_from_file.get());
}

}  // namespace

std::shared_ptr<KeptFromFile> kept_copy(const core::Workbook& workbook) {
  // An object of another type is not carried over: the copy then starts empty and takes its place
  // once given back.
  if (const KeptFromFile* x = package_kept(workbook)) return std::make_shared<KeptFromFile>(*x);
  return std::make_shared<KeptFromFile>();
}

StylesheetExtras styles_extras_from_read(const Stylesheet& sheet) {
  // The fields are filled by position, so this order must match the one KeptStyles declares.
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

// Works out the loss warnings from the package before storing it. The texts are appended while the
// package is replaced, so the call belongs once to each load.
void remember_kept_package(core::Workbook& workbook, std::shared_ptr<const KeptPackage> kept) {
  auto x = kept_copy(workbook);
  // A package's VBA project stays in the packages that hold macros; a save
  // in another format says it is lost.
  const bool macros = std::any_of(kept->workbook_relationships.begin(), kept->workbook_relationships.end(),
                                  [](const KeptRelationship& r) { return r.rel_type.ends_with("/vbaProject"); });
  // The type is matched by its ending, so what stands before the last slash plays no role.
  if (macros) {
    x->lost_in_other_formats.push_back(
        "the workbook's VBA project is not saved: it was read from a package, and only a package with macros "
        "(.xlsm, .xlsb) holds it");
  }
  // So do its sheets' embedded objects and ActiveX controls.
  std::size_t objects = 0, controls = 0;
  // Objects are counted through ole_objects_of, which drops fallback copies, so one object written
  // twice in the markup counts once.
  for (const auto& [id, sheet] : kept->sheets) {
    if (const KeptElement* element = ole_objects_element(sheet)) objects += ole_objects_of(element->xml).size();
    controls += sheet.activex_controls.size();
  }
  if (objects != 0) {
    x->lost_in_other_formats.push_back(std::to_string(objects) +
                                       " embedded objects (OLE objects) are not saved: they were read from a package, "
                                       "and only a save as .xlsx or .xlsb writes them again");
  }
  if (controls != 0) {
    x->lost_in_other_formats.push_back(std::to_string(controls) +
                                       " ActiveX controls are not saved: they were read from a package, and only a "
                                       "save as .xlsx or .xlsb writes them again");
  }
  // And the parts only an XML package's markup leads to.
  const std::string only = package_only_parts_warning(
      package_only_parts(*kept, [](const void*, std::uint64_t) { return true; }, nullptr, &x->chartsheet_drawings),
      "only a save as .xlsx writes such parts again");
  // The count above takes every sheet and reads the chartsheet drawings from the copy, so those
  // must be remembered before this call for their printer settings to be named.
  if (!only.empty()) x->lost_in_other_formats.push_back(only);
  // And what its sheets hold only as markup.
  std::vector<std::pair<std::uint64_t, std::string>> sheets;
  // The sheets must already be in the workbook here. Their names go into the texts as they are
  // now, and a later rename does not alter them.
  for (const core::Worksheet& sheet : workbook.worksheets()) sheets.emplace_back(sheet.id(), sheet.name);
  for (std::string& text : kept_markup_not_saved(*kept, sheets)) {
    x->lost_in_other_formats.push_back(std::move(text));
  }
  // Moved last, as the steps above still read through this pointer.
  x->kept = std::move(kept);
  workbook.kept_from_file = std::move(x);
}

void remember_open_losses(core::Workbook& workbook, std::vector<std::string> texts) {
  // Without this, an empty list would give a workbook that keeps nothing an empty object, and
  // kept_from_package would no longer return null for it.
  if (texts.empty()) return;
  auto x = kept_copy(workbook);
  for (std::string& text : texts) x->lost_in_every_format.push_back(std::move(text));
  workbook.kept_from_file = std::move(x);
}

const KeptPackage* kept_package_of(const core::Workbook& workbook) {
  const KeptFromFile* x = package_kept(workbook);
  return x ? x->kept.get() : nullptr;
}

const KeptFromFile* kept_from_package(const core::Workbook& workbook) { return package_kept(workbook); }

const StylesheetExtras* remembered_styles_extras(const core::Workbook& workbook) {
  const KeptFromFile* x = package_kept(workbook);
  return x && x->styles ? &*x->styles : nullptr;
}

const std::string* remembered_theme_xml(const core::Workbook& workbook) {
  const KeptFromFile* x = package_kept(workbook);
  return x && x->theme_xml ? &*x->theme_xml : nullptr;
}

}  // namespace tabvell::ooxml
