// CSV import and export: comma-separated text to a worksheet "Sheet1" with
// typed values, and a worksheet's used range back to text. The dialect is
// RFC 4180 with the tolerances spreadsheets users expect (any mix of LF, CR
// and CR LF record ends, a leading byte-order mark, blank lines skipped).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <span>
#include <variant>
#include <vector>

#include "base/result.h"
#include "core/cell_value.h"
#include "core/error.h"
#include "core/workbook.h"
#include "core/worksheet.h"
#include "io/byte_source.h"
#include "io/file_error.h"
#include "io/file_io.h"

namespace tabvell::io {

struct CsvOptions {
  // Reading: the first record is a header row of texts in row 0.
  bool has_headers = true;
  // Reading: data fields are typed by infer_csv_value (else kept as text).
  // Writing: records end with CR LF (else LF).
  bool infer_types = true;
  char delimiter = ',';
  char quote = '"';
};

// The options every front-door CSV path uses when writing.
inline constexpr CsvOptions kCsvWriteOptions{false, true, ',', '"'};

// The failure of a CSV entry point.
struct CsvError {
  enum class Kind : std::uint8_t { Io, Csv, Core };
  Kind kind;
  std::string text;          // Io: the system's text; Csv: the reader's text
  core::CoreError core = core::CoreError::Other({});  // Core only
  int os_error = 0;          // Io: the system's errno

  static CsvError io(const OsError& e) { return {Kind::Io, e.display(), core::CoreError::Other({}), e.number}; }
  static CsvError csv(std::string t) { return {Kind::Csv, std::move(t)}; }
  static CsvError from_core(core::CoreError e) { return {Kind::Core, {}, std::move(e)}; }
  // What went wrong: the system, damaged text, or rows and columns past the
  // sheet's limits (content no sheet can hold).
  ErrorCode code() const {
    return kind == Kind::Io ? ErrorCode::Io : kind == Kind::Csv ? ErrorCode::Corrupt : ErrorCode::Unsupported;
  }
};
// "IO error: ...", "CSV error: ..." or "Core error: ...".
std::string csv_error_display(const CsvError& e);

// The typed value of one data field: Empty for white space only, Boolean for
// the words true and false in any letter case, Number for a finite decimal
// literal, else Text of the trimmed field.
core::CellValue infer_csv_value(std::string_view field);

// A new worksheet "Sheet1" (belonging to no workbook) from CSV bytes.
Result<core::Worksheet, CsvError> read_csv_sheet(ByteSource& source, const CsvOptions& options);
// A new workbook holding the sheet read from the file at `path` (headers,
// typed values, ',' and '"').
FileResult<core::Workbook> open_csv_path(const std::string& path);

// CSV text a caller holds as a string: the sheet it makes (a header row,
// typed values, ',' and '"'), and the first worksheet of a workbook as text
// (form-control state shown in the linked cells, records ending in CR LF).
// Writing fails with Model "No worksheets to save" when there is no
// worksheet, with Corrupt "Invalid UTF-8: " and the decoder's words when the
// text is not UTF-8, and with OutOfMemory naming the sheet and the size of
// the text when it does not fit in memory or takes more than
// kMostCsvSaveBytes (below).
FileResult<core::Worksheet> read_csv_string(std::string_view text);
FileResult<std::string> write_csv_string(const core::Workbook& workbook);

// The most a CSV save writes, into a file or a string: 4 GiB, past which a
// file no longer fits on the most common removable volumes (FAT32) and few
// programs read it. A larger text is a used range that reaches far past the
// data (a stray cell at the grid's last corner) or one text named by more
// cells than anyone reads, and nothing of it is written.
inline constexpr std::uint64_t kMostCsvSaveBytes = std::uint64_t{4} << 30;

// The file save: the first worksheet as the save shows it (records ending
// in CR LF) into the file at `path`, replaced only once complete. Fails
// with Model "No worksheets to save" when there is no worksheet, and with
// Model naming the sheet, its used range and the size when its text would
// take more than kMostCsvSaveBytes (before anything is written); a write
// stopped by the caller (io::set_stop_check) fails with EINTR. Says which
// sheets it leaves out.
FileResult<void> write_csv_file(const core::Workbook& workbook, const std::string& path);

// The values a save of the workbook shows in its first worksheet in place
// of the stored ones (core::project_for_save).
std::vector<core::PositionedValue> shown_values_of_first_sheet(const core::Workbook& workbook);

// The bytes write_sheet_csv writes of the sheet, worked out without writing
// them: a text shared by many cells is looked at once.
std::uint64_t csv_text_size(const core::Worksheet& sheet, std::span<const core::PositionedValue> shown,
                            const CsvOptions& options);

// At least the bytes write_sheet_csv writes of the sheet, from the kinds
// and sizes of its values alone (no number is formatted, no text scanned).
std::uint64_t csv_text_bound(const core::Worksheet& sheet, std::span<const core::PositionedValue> shown,
                             const CsvOptions& options);

// The sheet's used range as CSV, appended to `out`, with `shown` values in
// place of the stored ones. Never fails.
void write_sheet_csv(const core::Worksheet& sheet, std::string& out, const CsvOptions& options,
                     std::span<const core::PositionedValue> shown = {});
// The same into the file at `path`, replaced only once complete.
Result<void, CsvError> write_sheet_csv(const core::Worksheet& sheet, const std::string& path,
                                       const CsvOptions& options, std::span<const core::PositionedValue> shown = {});

}  // namespace tabvell::io
