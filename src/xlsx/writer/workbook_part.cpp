#include "xlsx/writer/workbook_part.h"

#include <unordered_set>

#include "base/log.h"
#include "base/number_text.h"
#include "bridge/print_names.h"
#include "formula/syntax/render.h"
#include "xlsx/writer/part_writing.h"

namespace tabvell::xlsx {

std::vector<core::SheetSlot> package_sheet_order(const core::Workbook& workbook) {
  const std::size_t nw = workbook.worksheet_count();
  const std::size_t nc = workbook.chartsheets().size();
  std::vector<bool> seen_w(nw), seen_c(nc);
  std::vector<core::SheetSlot> order;
  order.reserve(nw + nc);
  for (const core::SheetSlot& slot : workbook.sheet_order()) {
    std::vector<bool>& seen = slot.slot_type == core::SheetKind::Worksheet ? seen_w : seen_c;
    if (slot.index >= seen.size() || seen[slot.index]) continue;
    seen[slot.index] = true;
    order.push_back(slot);
  }
  for (std::size_t i = 0; i < nw; ++i) {
    if (!seen_w[i]) order.push_back({core::SheetKind::Worksheet, i});
  }
  for (std::size_t i = 0; i < nc; ++i) {
    if (!seen_c[i]) order.push_back({core::SheetKind::Chartsheet, i});
  }
  return order;
}

std::string quoted_sheet_name(std::string_view name) {
  if (name.empty() || !formula::sheet_name_needs_quotes(name)) return std::string(name);
  std::string out = "'";
  for (const char c : name) {
    out.push_back(c);
    if (c == '\'') out.push_back('\'');
  }
  out.push_back('\'');
  return out;
}

std::string format_print_area_ref(std::string_view sheet_name, const core::CellRange& area) {
  std::string out = quoted_sheet_name(sheet_name);
  out += "!$";
  append_column_letters(out, area.start.col);
  out += '$';
  append_uint(out, std::uint64_t{area.start.row} + 1);
  out += ":$";
  append_column_letters(out, area.end.col);
  out += '$';
  append_uint(out, std::uint64_t{area.end.row} + 1);
  return out;
}

std::optional<std::string> format_print_titles_ref(
    std::string_view sheet_name, const std::optional<std::pair<std::uint32_t, std::uint32_t>>& rows,
    const std::optional<std::pair<std::uint16_t, std::uint16_t>>& cols) {
  if (!rows && !cols) return std::nullopt;
  const std::string quoted = quoted_sheet_name(sheet_name);
  std::string out;
  if (rows) {
    out += quoted + "!$";
    append_uint(out, std::uint64_t{rows->first} + 1);
    out += ":$";
    append_uint(out, std::uint64_t{rows->second} + 1);
  }
  if (cols) {
    if (!out.empty()) out += ',';
    out += quoted + "!$";
    append_column_letters(out, cols->first);
    out += ":$";
    append_column_letters(out, cols->second);
  }
  return out;
}

namespace {

constexpr std::string_view kLogTarget = "tabvell_xlsx::writer";

void write_defined_name(xml::Writer& w, const core::NamedRange& name, std::optional<std::size_t> position) {
  w.start_element("definedName");
  w.attribute("name", name.name);
  if (position) w.attribute_uint("localSheetId", *position);
  if (name.hidden) w.attribute_raw("hidden", "1");
  if (name.comment) w.attribute("comment", *name.comment);
  std::string scratch;
  w.text(stored_formula_text(name.refers_to, scratch), kFormulaText);
  w.end_element("definedName");
}

}  // namespace

std::string workbook_part_xml(const core::Workbook& workbook, const std::vector<core::SheetSlot>& order) {
  // The position of each worksheet in the sheet list: what a sheet scope
  // and the active tab are counted in.
  std::vector<std::size_t> position_of(workbook.worksheet_count(), 0);
  for (std::size_t p = 0; p < order.size(); ++p) {
    if (order[p].slot_type == core::SheetKind::Worksheet) position_of[order[p].index] = p;
  }

  xml::Writer w = part_xml_writer();
  w.declaration();
  w.start_element("workbook");
  w.attribute("xmlns", kMainNamespace);
  w.attribute("xmlns:r", kRelationshipsNamespace);
  if (workbook.settings.date_1904) {
    w.empty_element("workbookPr");
    w.attribute_raw("date1904", "1");
  }
  const std::optional<core::WorkbookProtection> protection = workbook.effective_workbook_protection();
  const bool structure = protection && protection->structure;
  const bool windows = protection && protection->windows;
  const std::optional<std::uint16_t> password = protection ? protection->password_hash : std::nullopt;
  if (structure || windows || password) {
    w.empty_element("workbookProtection");
    if (structure) w.attribute_raw("lockStructure", "1");
    if (windows) w.attribute_raw("lockWindows", "1");
    if (password) w.attribute_raw("workbookPassword", hex4(*password));
  }
  if (workbook.active_sheet != 0 && workbook.active_sheet < position_of.size() &&
      position_of[workbook.active_sheet] != 0) {
    w.start_element("bookViews");
    w.empty_element("workbookView");
    w.attribute_uint("activeTab", position_of[workbook.active_sheet]);
    w.end_element("bookViews");
  }

  w.start_element("sheets");
  for (std::size_t p = 0; p < order.size(); ++p) {
    const core::SheetSlot& slot = order[p];
    const bool is_worksheet = slot.slot_type == core::SheetKind::Worksheet;
    const std::string& name =
        is_worksheet ? workbook.worksheets()[slot.index].name : workbook.chartsheets()[slot.index].name;
    const core::SheetVisibility visibility =
        is_worksheet ? workbook.worksheets()[slot.index].visibility : workbook.chartsheets()[slot.index].visibility;
    w.empty_element("sheet");
    w.attribute("name", name);
    w.attribute_uint("sheetId", p + 1);
    if (visibility != core::SheetVisibility::Visible) w.attribute("state", core::enum_name(visibility));
    w.attribute("r:id", relationship_id(p + 1));
  }
  w.end_element("sheets");

  // The names the page setups make, per worksheet the area before the titles.
  // A name the workbook holds that says what the page setup says stays as
  // it is: its text may hold more than the model keeps (further areas of a
  // print area).
  std::vector<core::NamedRange> generated;
  std::unordered_set<std::string> generated_keys;
  const core::NamedRangeMap& names = workbook.named_ranges();
  for (std::size_t i = 0; i < workbook.worksheet_count(); ++i) {
    const core::Worksheet& sheet = workbook.worksheets()[i];
    const core::PageSetup& setup = sheet.page_setup();
    auto add = [&](std::string name, std::string refers_to) {
      core::NamedRange n;
      n.sheet_index = i;
      n.name = std::move(name);
      n.refers_to = std::move(refers_to);
      n.hidden = true;
      generated_keys.insert(core::named_range_key(n.name, i));
      generated.push_back(std::move(n));
    };
    if (setup.print_area) {
      const core::NamedRange* held = names.at_key(core::named_range_key("_xlnm.Print_Area", i));
      if (!held || bridge::print_area_of(held->refers_to) != setup.print_area) {
        add("_xlnm.Print_Area", format_print_area_ref(sheet.name, *setup.print_area));
      }
    }
    if (auto titles = format_print_titles_ref(sheet.name, setup.repeat_rows, setup.repeat_cols)) {
      const core::NamedRange* held = names.at_key(core::named_range_key("_xlnm.Print_Titles", i));
      const bridge::PrintTitles said = held ? bridge::print_titles_of(held->refers_to) : bridge::PrintTitles{};
      if (!held || said.rows != setup.repeat_rows || said.cols != setup.repeat_cols) {
        add("_xlnm.Print_Titles", std::move(*titles));
      }
    }
  }
  std::vector<const core::NamedRange*> kept;
  names.for_each([&](const core::NamedRange& n) {
    if (generated_keys.count(core::named_range_key(n.name, n.sheet_index)) != 0) return;
    if (n.sheet_index && *n.sheet_index >= workbook.worksheet_count()) {
      // A scope the package cannot express: no such sheet.
      if (log_enabled(LogLevel::kWarn)) {
        log(LogLevel::kWarn, kLogTarget,
            "dropping defined name " + n.name + ": its sheet " + format_uint(*n.sheet_index) + " does not exist");
      }
      return;
    }
    kept.push_back(&n);
  });
  if (!kept.empty() || !generated.empty()) {
    w.start_element("definedNames");
    for (const core::NamedRange* n : kept) {
      write_defined_name(w, *n, n->sheet_index ? std::optional(position_of[*n->sheet_index]) : std::nullopt);
    }
    for (const core::NamedRange& n : generated) write_defined_name(w, n, position_of[*n.sheet_index]);
    w.end_element("definedNames");
  }
  if (workbook.settings.calc_on_open) {
    w.empty_element("calcPr");
    w.attribute_raw("calcId", "191029");
    w.attribute_raw("fullCalcOnLoad", "1");
  }
  w.end_element("workbook");
  return w.take();
}

}  // namespace tabvell::xlsx
