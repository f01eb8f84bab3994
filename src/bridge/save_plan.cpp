/*
 * Settles, by reading the workbook, what a writer needs to know before it writes, and words the
 * warnings about what a save loses. plan_save fills one SavePlan in steps that lean on earlier
 * ones: sheet positions come before the names scoped by them, and the values shown in place of
 * stored ones come before the used ranges and the string table that take them in. The warning
 * functions then turn the plan's counts and lists, or the workbook itself where there is no plan,
 * into log lines.
 */
#include "bridge/save_plan.h"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <variant>

#include "base/log.h"
#include "bridge/print_names.h"
#include "core/drawing/chart.h"
#include "core/drawing/drawing.h"
#include "core/drawing/form_control_links.h"
#include "core/page_setup.h"
#include "core/table.h"
#include "formula/eval/legacy_reading.h"

namespace tabvell::bridge {

// Flags for each kind record which sheets the stored order has placed, so each sheet comes out
// exactly once. With three worksheets and one chartsheet, a stored order of worksheet 2, worksheet
// 2, worksheet 7, chartsheet 0 gives worksheet 2, chartsheet 0, worksheet 0, worksheet 1.
std::vector<core::SheetSlot> saved_sheet_order(const core::Workbook& workbook) {
  const std::size_t nw = workbook.worksheet_count();
  const std::size_t nc = workbook.chartsheets().size();
  std::vector<bool> seen_w(nw), seen_c(nc);
  std::vector<core::SheetSlot> order;
  order.reserve(nw + nc);
  for (const core::SheetSlot& slot : workbook.sheet_order()) {
    std::vector<bool>& seen = slot.slot_type == core::SheetKind::Worksheet ? seen_w : seen_c;
    // The range test has to come first, as it guards the read of seen.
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

bool needs_dynamic_array_mark(const core::Formula& formula, const core::NamedRangeMap* names, std::size_t sheet) {
  // Tested before array_result, because a legacy array formula can hold an array too and would
  // otherwise be marked.
  if (formula.text.starts_with("{=")) return false;
  if (formula.array_result) return true;
  // The legacy flag is tested first, which spares reading the text where the flag alone settles
  // the answer.
  return !formula.legacy && formula::legacy_reading_differs_for_text(formula.text, names, sheet);
}

bool has_spilling_formula(const core::Workbook& workbook) {
  for (std::size_t i = 0; i < workbook.worksheet_count(); ++i) {
    const core::Worksheet& sheet = workbook.worksheets()[i];
    if (!sheet.cells().spills().empty()) return true;
    bool found = false;
    // The cells of a data table share one text: it is read once for them.
    const core::Formula* last = nullptr;
    sheet.formula_cells_iter([&](std::uint32_t, std::uint16_t, const core::Formula& f) {
      // The walk goes on after a hit, so found turns the remaining calls into no-ops. A formula
      // with the text storage and legacy flag of the last one read can be skipped because that one
      // came out false; one with an array result is tested anew, since the array can change the
      // answer.
      if (found || (last && !f.array_result && f.legacy == last->legacy && f.text.same_storage(last->text))) return;
      found = needs_dynamic_array_mark(f, &workbook.named_ranges(), i);
      last = &f;
    });
    if (found) return true;
  }
  return false;
}

// Goes from place to index, where worksheet_positions goes from index to place: for an order of
// chartsheet 0, worksheet 1, worksheet 0 this returns 1, 0, while worksheet_positions holds 2, 1.
std::vector<std::size_t> SavePlan::worksheet_order() const {
  std::vector<std::size_t> out;
  out.reserve(worksheet_positions.size());
  for (const core::SheetSlot& slot : order) {
    if (slot.slot_type == core::SheetKind::Worksheet) out.push_back(slot.index);
  }
  return out;
}

namespace {

void plan_sheets(const core::Workbook& workbook, SavePlan& plan) {
  plan.order = saved_sheet_order(workbook);
  // saved_sheet_order lists each worksheet once, so the loop below overwrites every one of these
  // zeros.
  plan.worksheet_positions.assign(workbook.worksheet_count(), 0);
  for (std::size_t p = 0; p < plan.order.size(); ++p) {
    if (plan.order[p].slot_type == core::SheetKind::Worksheet) plan.worksheet_positions[plan.order[p].index] = p;
  }
  if (workbook.active_sheet != 0 && workbook.active_sheet < plan.worksheet_positions.size()) {
    plan.active_tab = plan.worksheet_positions[workbook.active_sheet];
  }
  // Runs after the worksheet's turn, so that an active chartsheet wins over active_sheet.
  for (std::size_t p = 0; p < plan.order.size() && workbook.active_chartsheet; ++p) {
    const core::SheetSlot& slot = plan.order[p];
    if (slot.slot_type != core::SheetKind::Worksheet && slot.index == *workbook.active_chartsheet) plan.active_tab = p;
  }
}

// Works in two passes. The first generates print names for the page setups whose settings no held
// name states; the second takes over the workbook's names, leaving out those that share a key with
// a generated one, so that a scope does not get the same print name twice.
void plan_names(const core::Workbook& workbook, SavePlan& plan) {
  std::unordered_set<std::string> generated_keys;
  const core::NamedRangeMap& names = workbook.named_ranges();
  for (std::size_t i = 0; i < workbook.worksheet_count(); ++i) {
    const core::Worksheet& sheet = workbook.worksheets()[i];
    const core::PageSetup& setup = sheet.page_setup();
    auto add = [&](std::string_view name, std::string refers_to) {
      core::NamedRange n;
      n.sheet_index = i;
      n.name = std::string(name);
      n.refers_to = std::move(refers_to);
      n.hidden = true;
      // The key is built while n still owns its name; the next line moves n away.
      generated_keys.insert(core::named_range_key(n.name, i));
      plan.generated_names.push_back(std::move(n));
    };
    if (setup.print_area) {
      const core::NamedRange* held = names.at_key(core::named_range_key(kPrintAreaName, i));
      // A held text that does not parse gives none, which differs from the area set, so the name
      // is generated. A held "Data!$B$2:$D$9,$F$1:$G$4" agrees with an area of B2:D9 and is kept
      // whole, second area included.
      if (!held || print_area_of(held->refers_to) != setup.print_area) {
        add(kPrintAreaName, format_print_area_ref(sheet.name, *setup.print_area));
      }
    }
    if (auto titles = format_print_titles_ref(sheet.name, setup.repeat_rows, setup.repeat_cols)) {
      const core::NamedRange* held = names.at_key(core::named_range_key(kPrintTitlesName, i));
      const PrintTitles said = held ? print_titles_of(held->refers_to) : PrintTitles{};
      // Rows and columns share one name, so a difference in either generates both anew: a held
      // text with only rows 1 to 2 does not serve a setup that also repeats columns A to B.
      if (!held || said.rows != setup.repeat_rows || said.cols != setup.repeat_cols) {
        add(kPrintTitlesName, std::move(*titles));
      }
    }
  }
  auto position = [&](const core::NamedRange& n) {
    // Indexes without a range check: it is called for generated names, whose index is a
    // worksheet's own, and for held names that have passed the test against worksheet_count.
    return n.sheet_index ? std::optional(plan.worksheet_positions[*n.sheet_index]) : std::nullopt;
  };
  names.for_each([&](const core::NamedRange& n) {
    if (generated_keys.count(core::named_range_key(n.name, n.sheet_index)) != 0) return;
    if (n.sheet_index && *n.sheet_index >= workbook.worksheet_count()) {
      plan.dropped_names.push_back(&n);
      return;
    }
    plan.names.push_back({&n, position(n)});
  });
  // Added once the list of generated names is complete: it no longer moves.
  for (const core::NamedRange& n : plan.generated_names) plan.names.push_back({&n, position(n)});
}

}  // namespace

namespace {

// The pictures of a drawing tree that are the faces of embedded documents.
std::size_t embedded_documents(const std::vector<core::Drawing>& drawings) {
  std::size_t n = 0;
  for (const core::Drawing& d : drawings) {
    if (const core::EmbeddedImage* image = d.image(); image && image->document) ++n;
    // A group adds what its children hold, at any depth of nesting.
    if (const core::DrawingGroup* g = d.group()) n += embedded_documents(g->children);
  }
  return n;
}

// Whether a save makes an empty frame of the chart: its part is made from
// the model, which has no data series in any chart-type element. A chart
// that goes back as its file held it is left as it came.
bool saved_empty(const core::Chart* chart) {
  if (!chart || !chart->series.empty()) return false;
  if (!core::chart_is_written(*chart) || core::unchanged_chart_source(*chart)) return false;
  // Also true of a chart with no chart-type elements, as all_of holds for an empty range.
  return std::all_of(chart->type_groups.begin(), chart->type_groups.end(),
                     [](const core::ChartTypeGroup& g) { return g.series.empty(); });
}

void count_charts_without_series(const core::Workbook& workbook, SavePlan& plan) {
  for (const core::Worksheet& sheet : workbook.worksheets()) {
    std::size_t n = 0;
    sheet.drawings().for_each_of_kind(core::DrawingKind::Chart, [&](const core::Drawing& d) {
      if (saved_empty(std::get<core::ChartBox>(d.payload).as<core::Chart>())) ++n;
    });
    // Sheets without such a chart get no entry, so an empty list means there is nothing to warn
    // about.
    if (n != 0) plan.charts_without_series.emplace_back(sheet.name, n);
  }
  for (const core::ChartSheet& sheet : workbook.chartsheets()) {
    if (saved_empty(sheet.chart.as<core::Chart>())) plan.charts_without_series.emplace_back(sheet.name, 1);
  }
}

}  // namespace

SavePlan plan_save(const core::Workbook& workbook, const KeptStyles* remembered) {
  SavePlan plan;
  plan_sheets(workbook, plan);
  plan.styles = build_style_table(workbook, remembered);
  // The form controls' state as the save shows it in their linked cells.
  plan.shown_values = core::project_for_save(workbook);
  // Gives each worksheet a list, empty if need be, because the loop below indexes by worksheet
  // without a check.
  plan.shown_values.resize(workbook.worksheet_count());
  plan.used_ranges.reserve(workbook.worksheet_count());
  for (std::size_t w = 0; w < workbook.worksheet_count(); ++w) {
    plan.used_ranges.push_back(core::used_range_shown(workbook.worksheets()[w], plan.shown_values[w]));
  }
  plan.strings = build_save_string_table(workbook, plan.used_ranges, plan.shown_values);
  // spill_targets comes from the string table's scan of the cells, so the table has to be built
  // first; when it is true the formulas are not read at all.
  plan.dynamic_arrays = plan.strings.spill_targets || has_spilling_formula(workbook);
  plan_names(workbook, plan);
  std::uint32_t next_table = 1;
  plan.table_numbers.reserve(workbook.worksheet_count());
  for (const core::Worksheet& sheet : workbook.worksheets()) {
    std::vector<std::uint32_t>& numbers = plan.table_numbers.emplace_back();
    // The numbers run on across sheets: worksheets with 2, 0 and 1 tables get 1 and 2, an empty
    // list, and 3.
    for (std::size_t k = 0; k < sheet.tables().size(); ++k) numbers.push_back(next_table++);
  }
  for (std::size_t c = 0; c < workbook.chartsheets().size(); ++c) {
    plan.chartsheet_drawings.push_back(static_cast<std::uint32_t>(c + 1));
  }
  plan.charts = ChartCaches(workbook);
  if (workbook.kept_from_file) plan.sheets_not_written = workbook.kept_from_file->sheets_not_read;
  plan.kept = workbook.kept_from_file.get();
  for (const core::Worksheet& sheet : workbook.worksheets()) {
    plan.embedded_documents += embedded_documents(sheet.drawings().items());
  }
  count_charts_without_series(workbook, plan);
  return plan;
}

namespace {

void warn_kept(const core::KeptFromFile* kept, const core::KeptFromFile* own) {
  if (!kept || !log_enabled(LogLevel::kWarn)) return;
  for (const std::string& text : kept->lost_in_every_format) log(LogLevel::kWarn, kSaveLogTarget, text);
  // Compares identity, not content: only the very object the writer passes as its own silences the
  // losses that concern other formats.
  if (kept == own) return;
  for (const std::string& text : kept->lost_in_other_formats) log(LogLevel::kWarn, kSaveLogTarget, text);
}

}  // namespace

void warn_kept_for_own_format(const core::Workbook& workbook, const core::KeptFromFile* own) {
  warn_kept(workbook.kept_from_file.get(), own);
}

void warn_sheets_left_out(const core::Workbook& workbook, std::string_view format) {
  // The count is tested too because the message below names worksheet 0.
  if (!log_enabled(LogLevel::kWarn) || workbook.worksheet_count() == 0) return;
  std::vector<std::string_view> others;
  const std::vector<core::SheetSlot>& order = workbook.sheet_order();
  if (order.empty()) {
    for (std::size_t i = 1; i < workbook.worksheet_count(); ++i) others.push_back(workbook.worksheets()[i].name);
  }
  // Worksheet 0 is the one written and is passed over, as are entries whose index names no sheet;
  // otherwise the count in the message would be too high.
  for (const core::SheetSlot& slot : order) {
    if (slot.slot_type == core::SheetKind::Chartsheet) {
      if (slot.index < workbook.chartsheets().size()) others.push_back(workbook.chartsheets()[slot.index].name);
    } else if (slot.index != 0 && slot.index < workbook.worksheet_count()) {
      others.push_back(workbook.worksheets()[slot.index].name);
    }
  }
  if (workbook.kept_from_file) {
    for (const std::string& name : workbook.kept_from_file->sheets_not_read) others.push_back(name);
  }
  if (others.empty()) return;
  std::string text = std::string(format) + " holds one sheet: sheet '" + workbook.worksheets()[0].name +
                     "' is written, not ";
  // With format "CSV", worksheet A written and B and C left out, the text reads: CSV holds one
  // sheet: sheet 'A' is written, not the 2 others: 'B', 'C'.
  text += others.size() == 1 ? "sheet " : "the " + std::to_string(others.size()) + " others: ";
  for (std::size_t i = 0; i < others.size(); ++i) {
    if (i) text += ", ";
    text += '\'';
    text += others[i];
    text += '\'';
  }
  log(LogLevel::kWarn, kSaveLogTarget, text);
}

void warn_left_out(const SavePlan& plan, const core::KeptFromFile* own, SaveCarries carries) {
  warn_kept(plan.kept, own);
  // The plan counts the documents whatever the format; the writer's carries flag silences the
  // warning where it stores them.
  if (plan.embedded_documents != 0 && !carries.embedded_documents && log_enabled(LogLevel::kWarn)) {
    log(LogLevel::kWarn, kSaveLogTarget,
        std::to_string(plan.embedded_documents) +
            " embedded documents (OLE objects) are saved as their pictures alone: of the formats written here only "
            "XLS holds the documents");
  }
  if (log_enabled(LogLevel::kWarn)) {
    for (const auto& [sheet, n] : plan.charts_without_series) {
      log(LogLevel::kWarn, kSaveLogTarget,
          "sheet '" + sheet + "': " + (n == 1 ? "1 chart has" : std::to_string(n) + " charts have") +
              " no data series and " + (n == 1 ? "is" : "are") + " saved as an empty frame");
    }
  }
  const std::vector<std::string>& sheets = plan.sheets_not_written;
  // This leaves the whole function, so a warning added further down would go unsaid whenever the
  // list is empty.
  if (sheets.empty() || !log_enabled(LogLevel::kWarn)) return;
  std::string listed;
  for (std::size_t i = 0; i < sheets.size(); ++i) listed += (i ? ", " : "") + sheets[i];
  log(LogLevel::kWarn, kSaveLogTarget,
      (sheets.size() == 1 ? "1 sheet of the file read is" : std::to_string(sheets.size()) + " sheets of the file read are") +
          std::string(" not written: sheets of ") + (sheets.size() == 1 ? "its kind are" : "their kinds are") +
          " not read, so the save has nothing of " + (sheets.size() == 1 ? "it: " : "them: ") + listed);
}

}  // namespace tabvell::bridge
