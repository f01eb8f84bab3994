/*
 * Collects what a reader finds about a workbook as a whole and maps it onto a new core workbook.
 * The reader first plans every listed sheet; the active position and the name scopes are then
 * translated through that plan from listed positions to model indexes. Those indexes are predicted
 * from the plan, not read from the workbook, so they hold only if worksheets and chartsheets are
 * added in plan order. finish comes last, as it works on the names and sheets gathered by then.
 */
#include "bridge/workbook_builder.h"

#include "base/log.h"
#include "bridge/print_names.h"

namespace tabvell::bridge {
namespace {

// Folds A to Z only; other bytes stay as they are, whatever the locale. The copy also gives the
// map a key that does not depend on the reader's text.
std::string folded(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

WorkbookBuilder::WorkbookBuilder(std::string_view log_target)
    : workbook_(core::workbook_new_empty()), log_target_(log_target) {}

void WorkbookBuilder::set_date_1904(bool date_1904) { workbook_.settings.date_1904 = date_1904; }

void WorkbookBuilder::set_protection(std::optional<core::WorkbookProtection> protection) {
  workbook_.set_workbook_protection(std::move(protection));
}

void WorkbookBuilder::plan_sheet(SheetSource kind, std::size_t position, std::string_view source) {
  PlannedSheet p;
  p.position = position;
  switch (kind) {
    case SheetSource::kWorksheet: p.kind = PlannedKind::kWorksheet; break;
    case SheetSource::kChartsheet: p.kind = PlannedKind::kChartsheet; break;
    case SheetSource::kUnsupported: p.kind = PlannedKind::kUnsupported; break;
    case SheetSource::kUnresolved: p.kind = PlannedKind::kUnresolved; break;
  }
  // An entry without a source holds no content an entry after it could
  // repeat (a sheet whose part cannot be found stays an empty sheet).
  if ((kind == SheetSource::kWorksheet || kind == SheetSource::kChartsheet) && !source.empty()) {
    p.source = source;
    // plan_.size() is the index this entry is about to get. A failed emplace leaves the earlier
    // value in place, so `first` names the entry holding the content, never another repeat.
    auto [it, fresh] = holder_.emplace(folded(source), plan_.size());
    if (!fresh) {
      p.kind = PlannedKind::kRepeated;
      p.first = it->second;
    }
  }
  plan_.push_back(p);
}

// Only planned worksheets advance the count: a worksheet, a chartsheet and a worksheet at
// positions 0, 1 and 2 give 0 -> 0 and 2 -> 1.
std::unordered_map<std::size_t, std::size_t> WorkbookBuilder::worksheet_positions() const {
  // The worksheet index each planned entry will get, by its position.
  std::unordered_map<std::size_t, std::size_t> worksheet_of;
  std::size_t next = 0;
  for (const PlannedSheet& p : plan_) {
    if (p.kind == PlannedKind::kWorksheet) worksheet_of.emplace(p.position, next++);
  }
  return worksheet_of;
}

void WorkbookBuilder::set_active_position(std::size_t position) {
  const auto worksheet_of = worksheet_positions();
  const auto it = worksheet_of.find(position);
  workbook_.active_sheet = it == worksheet_of.end() ? 0 : it->second;
  if (it != worksheet_of.end()) return;
  // A chartsheet's position: its index counts the chartsheets before it.
  std::size_t chartsheet = 0;
  // With chartsheets at positions 1 and 3, position 3 gives chartsheet index 1.
  for (const PlannedSheet& p : plan_) {
    if (p.kind != PlannedKind::kChartsheet) continue;
    if (p.position == position) workbook_.active_chartsheet = chartsheet;
    ++chartsheet;
  }
}

void WorkbookBuilder::add_defined_names(std::vector<core::NamedRange> names) {
  const auto worksheet_of = worksheet_positions();
  for (core::NamedRange& name : names) {
    if (name.sheet_index) {
      const auto it = worksheet_of.find(*name.sheet_index);
      if (it == worksheet_of.end()) {
        log(LogLevel::kWarn, log_target_,
            "defined name '" + name.name + "' is scoped to sheet position " + std::to_string(*name.sheet_index) +
                ", which holds no worksheet; skipped");
        continue;
      }
      // The scope changes meaning here, from listed position to worksheet index, so a name must
      // pass through only once.
      name.sheet_index = it->second;
    }
    core::add_named_range(workbook_.named_ranges(), std::move(name));
  }
  if (!workbook_.named_ranges().empty()) workbook_.note_structure_change();
}

// The slot stores the index within the sheet's own kind, and slots are appended as calls come, so
// the order of calls across both add methods sets the mixed sheet order.
std::size_t WorkbookBuilder::add_worksheet(std::string name, core::SheetVisibility visibility) {
  const std::size_t index = workbook_.add_worksheet(std::move(name));
  workbook_.worksheet(index)->visibility = visibility;
  workbook_.append_sheet_slot(core::SheetSlot{core::SheetKind::Worksheet, index});
  return index;
}

std::size_t WorkbookBuilder::add_chartsheet(std::string name, core::SheetVisibility visibility) {
  core::ChartSheet sheet;
  sheet.name = std::move(name);
  sheet.visibility = visibility;
  const std::size_t index = workbook_.add_chartsheet(std::move(sheet));
  workbook_.append_sheet_slot(core::SheetSlot{core::SheetKind::Chartsheet, index});
  return index;
}

Result<void, core::CoreError> WorkbookBuilder::finish(bool lenient) {
  apply_print_defined_names(workbook_);
  // Without `lenient`, a workbook with no sheets still returns success; a caller that needs one
  // checks has_sheets.
  if (!has_sheets() && lenient) {
    auto added = workbook_.add_worksheet_auto_named();
    if (!added) return Err(std::move(added).error());
  }
  return {};
}

}  // namespace tabvell::bridge
