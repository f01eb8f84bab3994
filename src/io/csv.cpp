#include "io/csv.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>

#include "base/number_text.h"
#include "base/unicode.h"
#include "core/address.h"
#include "core/row_window.h"
#include "io/csv_reader.h"
#include "io/file_io.h"

namespace tabvell::io {

using core::CellValue;
using core::CoreError;

std::string csv_error_display(const CsvError& e) {
  switch (e.kind) {
    case CsvError::Kind::Io: return "IO error: " + e.text;
    case CsvError::Kind::Csv: return "CSV error: " + e.text;
    case CsvError::Kind::Core: return "Core error: " + e.core.display();
  }
  return {};
}

namespace {

bool ascii_iequals(std::string_view a, std::string_view word) {
  if (a.size() != word.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

}  // namespace

namespace {

CellValue infer_value(std::string_view field, core::TextInterner& texts) {
  const std::string_view t = trim_white_space(field);
  if (t.empty()) return CellValue();
  const char c = t.front();
  if (c == 't' || c == 'T' || c == 'f' || c == 'F') {
    if (ascii_iequals(t, "true")) return CellValue::boolean(true);
    if (ascii_iequals(t, "false")) return CellValue::boolean(false);
  } else if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.') {
    // Only finite numbers: the words inf and nan, and literals beyond the
    // double range, stay the text they are, so no cell holds a non-finite
    // value.
    if (auto x = parse_double(t); x && std::isfinite(*x)) return CellValue::number(*x);
  }
  return CellValue::text(texts.intern(t));
}

}  // namespace

CellValue infer_csv_value(std::string_view field) {
  core::TextInterner texts;
  return infer_value(field, texts);
}

Result<core::Worksheet, CsvError> read_csv_sheet(ByteSource& source, const CsvOptions& options) {
  core::Worksheet sheet("Sheet1");
  CsvRecordReader reader(source, options.delimiter, options.quote);
  core::TextInterner texts;
  std::uint64_t row = 0;
  if (options.has_headers) {
    auto got = reader.next();
    if (!got) return Err(CsvError::csv(std::move(got).error()));
    if (*got) {
      for (std::size_t i = 0; i < reader.field_count(); ++i) {
        if (i > core::kMaxColumn) {
          return Err(CsvError::from_core(CoreError::ColumnOutOfBounds(i, core::kMaxColumn)));
        }
        (void)sheet.set_cell_value(0, i, CellValue::text(texts.intern(reader.field(i))));
      }
      row = 1;
    }
  }
  std::vector<core::ColumnCell> cells;
  for (;; ++row) {
    auto got = reader.next();
    if (!got) return Err(CsvError::csv(std::move(got).error()));
    if (!*got) break;
    cells.clear();
    for (std::size_t c = 0; c < reader.field_count(); ++c) {
      const std::string_view f = reader.field(c);
      CellValue v = options.infer_types ? infer_value(f, texts) : CellValue::text(texts.intern(f));
      if (v.is_empty()) continue;
      if (c > core::kMaxColumn) return Err(CsvError::from_core(CoreError::ColumnOutOfBounds(c, core::kMaxColumn)));
      cells.push_back(core::ColumnCell{static_cast<std::uint16_t>(c), 0, std::move(v)});
    }
    if (row > core::kMaxRow && !cells.empty()) {
      return Err(CsvError::from_core(CoreError::RowOutOfBounds(row, core::kMaxRow)));
    }
    if (auto r = sheet.set_row_cells(row, cells); !r) return Err(CsvError::from_core(r.error()));
  }
  return sheet;
}

Result<core::Workbook, CoreError> open_csv_path(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Err(CoreError::Other(csv_error_display(CsvError::io(os_error_text(errno)))));
  FileSource source(fd);
  auto sheet = read_csv_sheet(source, CsvOptions{});
  ::close(fd);
  if (!sheet) return Err(CoreError::Other(csv_error_display(sheet.error())));
  core::Workbook book = core::workbook_new_empty();
  TABVELL_TRY_VOID(book.add_worksheet_value(std::move(sheet).value()));
  return book;
}

namespace {

// Appends one field, quoted only where a reader would otherwise split it.
void append_field(std::string& out, std::string_view text, char delimiter, char quote) {
  bool needs_quotes = false;
  for (char c : text) {
    if (c == delimiter || c == quote || c == '\r' || c == '\n') {
      needs_quotes = true;
      break;
    }
  }
  if (!needs_quotes) {
    out += text;
    return;
  }
  out += quote;
  for (char c : text) {
    if (c == quote) out += quote;
    out += c;
  }
  out += quote;
}

// Writes the used range row by row, handing `flush` the text whenever it
// grows past a chunk, so a file export holds about one chunk in memory.
template <class Flush>
bool write_records(const core::Worksheet& sheet, std::string& out, const CsvOptions& options, Flush&& flush) {
  const auto used = sheet.used_range();
  if (!used) return true;
  const std::string_view line_end = options.infer_types ? "\r\n" : "\n";
  const std::uint32_t first_col = used->start.col;
  const std::uint32_t last_col = used->end.col;
  const std::size_t width = last_col - first_col + 1;
  std::string text;
  auto emit_row = [&](std::span<const core::WindowCell> cells) {
    const std::size_t before = out.size();
    std::size_t k = 0;
    for (std::size_t c = 0; c < width; ++c) {
      if (c) out += options.delimiter;
      while (k < cells.size() && cells[k].col < first_col + c) ++k;
      if (k < cells.size() && cells[k].col == first_col + c && cells[k].value && !cells[k].value->is_empty()) {
        text.clear();
        core::append_cell_value_text(text, *cells[k].value);
        append_field(out, text, options.delimiter, options.quote);
      }
    }
    // A record of one empty field would read back as a blank line.
    if (out.size() == before) {
      out += options.quote;
      out += options.quote;
    }
    out += line_end;
    return out.size() < 64 * 1024 || flush();
  };
  // The window reports only rows with cells; the rows between are written
  // as empty records.
  core::RowWindow window(sheet, used->start.row, used->end.row, core::RowWindowOptions{});
  std::uint64_t next_row = used->start.row;
  while (window.next()) {
    for (; next_row < window.row(); ++next_row) {
      if (!emit_row({})) return false;
    }
    if (!emit_row(window.cells())) return false;
    next_row = std::uint64_t{window.row()} + 1;
  }
  for (; next_row <= used->end.row; ++next_row) {
    if (!emit_row({})) return false;
  }
  return true;
}

}  // namespace

void write_sheet_csv(const core::Worksheet& sheet, std::string& out, const CsvOptions& options) {
  write_records(sheet, out, options, [] { return true; });
}

Result<void, CsvError> write_sheet_csv(const core::Worksheet& sheet, const std::string& path,
                                       const CsvOptions& options) {
  auto r = write_file_atomically(path, [&](int fd) -> Result<void, std::string> {
    std::string chunk;
    std::string error;
    const bool ok = write_records(sheet, chunk, options, [&] {
      auto w = write_all(fd, chunk);
      chunk.clear();
      if (!w) error = w.error();
      return bool(w);
    });
    if (!ok) return Err(error);
    return write_all(fd, chunk);
  });
  if (!r) return Err(CsvError::io(r.error()));
  return {};
}

}  // namespace tabvell::io
