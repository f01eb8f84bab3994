// The workbook builder: what a reader of any file format hands over for the
// workbook as a whole (the sheets it lists, its defined names, its date
// system and protection), mapped onto a new core Workbook. A format reader
// decodes its records and resolves where each sheet's content is; the
// builder decides what the model gets:
//
// - the sheet plan: which listed sheets become worksheets and chartsheets,
//   with a sheet's content loaded into one sheet only (an entry naming the
//   content of an earlier one is passed over, so that a small file cannot
//   make a reader read one large sheet again and again);
// - the scopes of defined names: files scope a name by the position of its
//   sheet among every sheet they list (chartsheets and skipped entries
//   included), the model by worksheet index;
// - the print areas and titles that the built-in names say, copied into the
//   page setups once every sheet and name is in;
// - a workbook that ends without a sheet.
//
// What cannot be used is logged under the reader's log target and skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bridge/data_table_budget.h"
#include "core/workbook.h"

namespace tabvell::bridge {

// What a listed sheet is, as its reader found it.
enum class SheetSource : std::uint8_t {
  kWorksheet,
  kChartsheet,
  kUnsupported,  // a kind of sheet no reader takes (the reader reports it)
  kUnresolved,   // its content cannot be found
};

// What the plan makes of a listed sheet.
enum class PlannedKind : std::uint8_t { kWorksheet, kChartsheet, kUnsupported, kUnresolved, kRepeated };

struct PlannedSheet {
  PlannedKind kind = PlannedKind::kUnresolved;
  // The entry's place among all sheets the workbook lists: what a name's
  // sheet scope counts.
  std::size_t position = 0;
  // Where its content is (a part name, a stream position), for worksheets,
  // chartsheets and repeats; the reader's own text, kept by the reader.
  std::string_view source;
  // A repeat: the plan index of the entry that holds the content.
  std::size_t first = 0;
};

class WorkbookBuilder {
 public:
  // `log_target` is a constant the reader keeps (its own target name).
  explicit WorkbookBuilder(std::string_view log_target);

  core::Workbook& workbook() { return workbook_; }
  std::string_view log_target() const { return log_target_; }
  // What the workbook's sheets draw on together (see SheetFormats).
  DataTableBudget& data_tables() { return data_tables_; }

  void set_date_1904(bool date_1904);
  void set_protection(std::optional<core::WorkbookProtection> protection);

  // Plans the next listed sheet, in the workbook's order. A worksheet or a
  // chartsheet whose source an earlier entry holds (the same text without
  // regard to ASCII case) becomes a repeat; one without a source (an empty
  // sheet) never does.
  void plan_sheet(SheetSource kind, std::size_t position, std::string_view source = {});
  const std::vector<PlannedSheet>& plan() const { return plan_; }

  // Makes the worksheet or chartsheet at a listed position (among every
  // sheet the file lists) the one shown on open; a position that holds
  // neither leaves the first worksheet shown. Call once the plan is
  // complete.
  void set_active_position(std::size_t position);

  // Defines the names, each scoped (when it has a scope) by a position in
  // the plan; a position that holds no worksheet skips its name with a
  // warning. Call after the plan is complete.
  void add_defined_names(std::vector<core::NamedRange> names);

  // Adds a planned worksheet or chartsheet with its place in the sheet
  // order: its index among the worksheets or the chartsheets.
  std::size_t add_worksheet(std::string name, core::SheetVisibility visibility);
  std::size_t add_chartsheet(std::string name, core::SheetVisibility visibility);

  // After the last sheet: copies the print areas and titles the names say
  // into the page setups, and gives a workbook without any sheet one empty
  // worksheet when `lenient`. Fails only where that sheet cannot be added.
  Result<void, core::CoreError> finish(bool lenient);
  bool has_sheets() const { return workbook_.worksheet_count() != 0 || !workbook_.chartsheets().empty(); }

  core::Workbook take() && { return std::move(workbook_); }

 private:
  std::unordered_map<std::size_t, std::size_t> worksheet_positions() const;

  core::Workbook workbook_;
  std::string_view log_target_;
  DataTableBudget data_tables_;
  std::vector<PlannedSheet> plan_;
  std::unordered_map<std::string, std::size_t> holder_;  // folded source -> plan index
};

}  // namespace tabvell::bridge
