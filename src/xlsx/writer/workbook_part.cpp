/*
 * Turns a workbook and its save plan into the XML text of the workbook part, in one forward pass
 * over a single writer. The SpreadsheetML schema fixes the sequence of the child elements, so the
 * order of the steps matters: properties, protection, views, sheets, names, then calculation
 * settings. Markup kept from an earlier read is merged in at set points between them and adds
 * nothing when there is none. Names that cannot be written are logged and left out, and the save
 * goes on.
 */
#include "xlsx/writer/workbook_part.h"

#include "base/log.h"
#include "base/number_text.h"
#include "ooxml/kept_markup.h"
#include "xlsx/writer/part_writing.h"

namespace tabvell::xlsx {

using ooxml::KeptAttribute;
using ooxml::KeptWorkbookMarkup;
using ooxml::write_kept_attributes;

namespace {

constexpr std::string_view kLogTarget = kWriterLogTarget;

// Expects a name the caller has already checked for something to write. `position` becomes
// localSheetId, which counts from 0 in the order of the sheets element; without it the name
// belongs to the whole workbook. Flags are stated only when set, as their absence means false.
void write_defined_name(xml::Writer& w, const core::NamedRange& name, std::optional<std::size_t> position,
                        const ExternalLinks* links) {
  w.start_element("definedName");
  w.attribute("name", name.name);
  if (position) w.attribute_uint("localSheetId", *position);
  if (name.hidden) w.attribute_raw("hidden", "1");
  if (name.comment) w.attribute("comment", *name.comment);
  if (name.function) w.attribute_raw("function", "1");
  if (name.vb_procedure) w.attribute_raw("vbProcedure", "1");
  if (name.xlm) w.attribute_raw("xlm", "1");
  if (name.function_group) w.attribute_uint("functionGroupId", *name.function_group);
  std::string scratch;
  // A procedure defined by its code is written as its name, as the name of
  // a definedName must have text.
  if (name.refers_to.empty() && name.is_procedure()) {
    w.text(name.name);
  } else {
    w.text(stored_formula_text(name.refers_to, scratch, links), kFormulaText);
  }
  w.end_element("definedName");
}

}  // namespace

std::string workbook_part_xml(const core::Workbook& workbook, const bridge::SavePlan& plan,
                              const KeptWorkbookMarkup* kept, const ExternalLinks* links) {
  const std::vector<core::SheetSlot>& order = plan.order;
  // Takes a pointer to member so that one helper serves each kept list, and the null check on
  // `kept` sits in one place.
  auto raw = [&](xml::Writer& w, const std::vector<std::string> KeptWorkbookMarkup::*list) {
    if (kept) {
      for (const std::string& x : kept->*list) w.raw(x);
    }
  };

  xml::Writer w = part_xml_writer();
  w.declaration();
  w.start_element("workbook");
  w.attribute("xmlns", kMainNamespace);
  w.attribute("xmlns:r", kRelationshipsNamespace);
  raw(w, &KeptWorkbookMarkup::before_properties);
  if (workbook.settings.date_1904 || (kept && !kept->properties.empty())) {
    w.empty_element("workbookPr");
    if (workbook.settings.date_1904) w.attribute_raw("date1904", "1");
    if (kept) write_kept_attributes(w, kept->properties);
  }
  const std::optional<core::WorkbookProtection> protection = workbook.effective_workbook_protection();
  const bool structure = protection && protection->structure;
  const bool windows = protection && protection->windows;
  const std::optional<std::uint16_t> password = protection ? protection->password_hash : std::nullopt;
  // A protection with neither lock nor password gives no element. The password is tested for
  // presence, not value, so a hash of 0 is still written.
  if (structure || windows || password) {
    w.empty_element("workbookProtection");
    if (structure) w.attribute_raw("lockStructure", "1");
    if (windows) w.attribute_raw("lockWindows", "1");
    if (password) w.attribute_raw("workbookPassword", hex4(*password));
  }
  // A view the file held is written again even with every setting at its
  // default (other readers list it among the workbook's views).
  if (plan.active_tab != 0 || (kept && (kept->has_view || !kept->view.empty()))) {
    w.start_element("bookViews");
    w.empty_element("workbookView");
    if (kept) {
      // The first tab shown must still be a sheet.
      for (const KeptAttribute& a : kept->view) {
        // Tabs count from 0: with three sheets left, a kept firstSheet of 2 is written and one of
        // 3 is skipped.
        if (a.qname == "firstSheet" && parse_u64(a.value).value_or(0) >= order.size()) continue;
        w.attribute_raw(a.qname, a.value);
      }
    }
    // Tab 0 is what a reader assumes when the attribute is absent.
    if (plan.active_tab != 0) w.attribute_uint("activeTab", plan.active_tab);
    w.end_element("bookViews");
  }

  w.start_element("sheets");
  for (std::size_t p = 0; p < order.size(); ++p) {
    const core::SheetSlot& slot = order[p];
    const bool is_worksheet = slot.slot_type == core::SheetKind::Worksheet;
    // `slot.index` counts within the list of the slot's own kind, while `p` counts across both
    // kinds.
    const std::string& name =
        is_worksheet ? workbook.worksheets()[slot.index].name : workbook.chartsheets()[slot.index].name;
    const core::SheetVisibility visibility =
        is_worksheet ? workbook.worksheets()[slot.index].visibility : workbook.chartsheets()[slot.index].visibility;
    w.empty_element("sheet");
    w.attribute("name", name);
    // The sheet id and the relationship id both come from the place in the saved order: the third
    // sheet gets sheetId 3 and the relationship id made from 3. The package's relationships must
    // number the sheets the same way, or a tab would open another sheet's part.
    w.attribute_uint("sheetId", p + 1);
    if (visibility != core::SheetVisibility::Visible) w.attribute("state", core::enum_name(visibility));
    w.attribute("r:id", relationship_id(p + 1));
  }
  w.end_element("sheets");
  raw(w, &KeptWorkbookMarkup::before_names);

  // Each name here must have its `sheet_index` set, as the message reads it unchecked.
  for (const core::NamedRange* n : plan.dropped_names) {
    // A scope the package cannot express: no such sheet.
    if (log_enabled(LogLevel::kWarn)) {
      log(LogLevel::kWarn, kLogTarget,
          "dropping defined name " + n->name + ": its sheet " + format_uint(*n->sheet_index) + " does not exist");
    }
  }
  // A name needs formula text (a procedure's own name stands in for its
  // code): one with none or only white space is not read back, so it is
  // left out, and said.
  const auto written = [](const core::NamedRange& n) {
    return n.is_procedure() || n.refers_to.find_first_not_of(" \t\r\n") != std::string::npos;
  };
  bool any_name = false;
  // This first pass finds out whether the definedNames element is needed at all and gives the
  // warnings; the second applies the same test silently, so a name is reported once.
  for (const bridge::PlannedName& n : plan.names) {
    if (written(*n.name)) {
      any_name = true;
    } else if (log_enabled(LogLevel::kWarn)) {
      log(LogLevel::kWarn, kLogTarget, "dropping defined name " + n.name->name + ": it has no formula text");
    }
  }
  if (any_name) {
    w.start_element("definedNames");
    for (const bridge::PlannedName& n : plan.names) {
      if (written(*n.name)) write_defined_name(w, *n.name, n.position, links);
    }
    w.end_element("definedNames");
  }
  // Kept calculation settings come back even when nothing asks for a recalculation; without them
  // the element is written only to carry fullCalcOnLoad, which has the reader recalculate on
  // opening.
  if (kept && kept->calculation) {
    w.empty_element("calcPr");
    write_kept_attributes(w, *kept->calculation);
    if (workbook.settings.calc_on_open) w.attribute_raw("fullCalcOnLoad", "1");
  } else if (workbook.settings.calc_on_open) {
    w.empty_element("calcPr");
    w.attribute_raw("calcId", "191029");
    w.attribute_raw("fullCalcOnLoad", "1");
  }
  raw(w, &KeptWorkbookMarkup::after_calculation);
  w.end_element("workbook");
  return w.take();
}

}  // namespace tabvell::xlsx
