// Rows and cells of sheetData: row settings, the cell being read between its
// start and end tags, its value by type, and inline and rich strings, handed
// to the sheet builder. This is the reader's hot path: numbers are converted
// from the text in place and shared strings are shared by index (the builder
// turns a cell format index into a style-pool index through a memo and
// stores each row's cells in one step).
#include <cstring>

#include "base/number_text.h"
#include "base/unicode.h"
#include "core/address.h"
#include "core/cell_error_text.h"
#include "numora/date_render.h"
#include "ooxml/reader/run_font.h"
#include "xlsx/reader/worksheet_reader_impl.h"

namespace tabvell::xlsx::sheet {

using ooxml::finish_run_font;
namespace {

// The debug form of an optional reference, as warnings name a cell: None, or
// Some("A1") with quotes and backslashes escaped.
std::string debug_reference(bool present, std::string_view reference) {
  if (!present) return "None";
  std::string out = "Some(\"";
  for (char c : reference) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += "\")";
  return out;
}

}  // namespace

CellType cell_type_of(std::string_view t) {
  switch (t.size()) {
    case 1:
      switch (t[0]) {
        case 'n': return CellType::kNumber;
        case 's': return CellType::kShared;
        case 'b': return CellType::kBoolean;
        case 'e': return CellType::kError;
        case 'd': return CellType::kDate;
        default: return CellType::kOther;
      }
    case 3:
      return t == "str" ? CellType::kStr : CellType::kOther;
    case 9:
      return t == "inlineStr" ? CellType::kInline : CellType::kOther;
    default:
      return CellType::kOther;
  }
}

std::optional<core::CellAddress> parse_reference(std::string_view text) {
  // The common form first: upper-case letters, then digits, nothing else.
  const std::size_t n = text.size();
  std::size_t i = 0;
  std::uint32_t col = 0;
  while (i < n && i < 4 && text[i] >= 'A' && text[i] <= 'Z') col = col * 26 + static_cast<std::uint32_t>(text[i++] - 'A' + 1);
  if (i > 0 && i < 4 && i < n) {
    std::uint64_t row = 0;
    std::size_t j = i;
    while (j < n && j - i < 8 && text[j] >= '0' && text[j] <= '9') row = row * 10 + static_cast<std::uint64_t>(text[j++] - '0');
    if (j == n && j > i && row >= 1 && row <= std::uint64_t{core::kMaxRow} + 1 && col <= core::kMaxColumn + 1u) {
      return core::CellAddress{static_cast<std::uint32_t>(row - 1), static_cast<std::uint16_t>(col - 1), false, false};
    }
  }
  auto parsed = core::parse_cell_address(text);
  if (!parsed) return std::nullopt;
  return *parsed;
}

std::string WorksheetReader::cell_label(const PendingCell& cell) const {
  return debug_reference(cell.has_reference, cell.reference);
}

// --- rows --------------------------------------------------------------------

void RowAttributes::take(std::string_view name, std::string_view value) {
  std::uint64_t digits = 0;
  if (name == "r") {
    std::optional<std::uint32_t> number = plain_digits(value, digits) ? std::optional<std::uint32_t>(digits)
                                                                      : parse_u32_attr(value);
    if (number && *number >= 1 && *number <= core::kMaxRow + 1) {
      r = number;
      bad_r.reset();
    } else {
      r.reset();
      bad_r.emplace(value);
    }
  }
  else if (name == "ht") height = parse_double_attr(value);
  else if (name == "customHeight") custom_height = xsd_bool_or(value, false);
  else if (name == "hidden") hidden = xsd_bool_or(value, false);
  else if (name == "outlineLevel") outline = parse_u8_attr(value);
  else if (name == "collapsed") collapsed = xsd_bool_or(value, false);
  else if (name == "s") style = parse_u32_attr(value);
  else if (name == "customFormat") custom_format = xsd_bool_or(value, false);
}

void WorksheetReader::row_start() {
  RowAttributes a;
  attributes([&](std::string_view name, std::string_view value) { a.take(name, value); });
  apply_row(a);
}

void WorksheetReader::apply_row(const RowAttributes& a) {
  col_counter_ = -1;
  // A row numbered outside the sheet is passed over whole; one without "r"
  // follows the one before it.
  if (a.bad_r) {
    row_skipped_ = true;
    skips_.note(ooxml::SheetSkip::kRowOutside, [&] { return "row " + *a.bad_r; });
    if (warnings_on()) warn("Skipping row " + *a.bad_r + ": rows are numbered 1 to 1048576");
    return;
  }
  row_counter_ = a.r ? std::int64_t{*a.r} - 1 : row_counter_ + 1;
  row_skipped_ = row_counter_ > core::kMaxRow;
  if (row_skipped_) {
    skips_.note(ooxml::SheetSkip::kRowOutside, [&] { return "row " + std::to_string(row_counter_ + 1); });
    if (warnings_on()) warn("Skipping row " + std::to_string(row_counter_ + 1) + ": rows are numbered 1 to 1048576");
    return;
  }
  bridge::RowSettings settings;
  // A height the file states is kept whether it was set by hand or fitted
  // to the row's content; a fitted one stays fitted.
  settings.height = a.height;
  settings.fitted = a.height && !a.custom_height;
  settings.hidden = a.hidden;
  settings.outline_level = a.outline;
  settings.collapsed = a.collapsed;
  if (a.custom_format) settings.style = a.style;
  put_row_settings(static_cast<std::uint32_t>(row_counter_), settings);
}

// --- cells -------------------------------------------------------------------

// Reads the attributes of a "c" tag into the cell and finds its position:
// its own reference, or, without one, the column after the previous cell.
bool WorksheetReader::place_cell(PendingCell& cell) {
  for (const xml::Attribute& a : reader().attributes()) {
    if (a.duplicate) continue;
    const std::string_view name = a.local_name();
    if (name.size() == 1) {
      // References, indexes and types rarely hold anything to unescape.
      std::string_view text = a.raw_value;
      if (needs_unescape(text, true)) {
        auto value = a.value(scratch_);
        if (!value || value->unknown_entity) continue;
        text = value->text;
      }
      switch (name[0]) {
        case 'r':
          cell.has_reference = true;
          cell.reference.assign(text);
          break;
        case 's':
          cell.style = parse_u32_attr(text);
          break;
        case 't':
          cell.type = cell_type_of(text);
          break;
        default:
          break;
      }
    } else if (name == "cm") {
      auto value = a.value(scratch_);
      if (value && !value->unknown_entity) cell.cell_metadata = parse_u32_attr(value->text);
    } else if (name == "vm") {
      auto value = a.value(scratch_);
      if (value && !value->unknown_entity) cell.value_metadata = parse_u32_attr(value->text);
    }
  }
  const bool placed = locate_cell(cell);
  // The value metadata (an image in the cell) is kept for the next save.
  if (placed && cell.value_metadata && in_.kept) {
    in_.kept->value_metadata.push_back({cell.row, cell.col, *cell.value_metadata});
  }
  return placed;
}

// Finds the position of a cell whose attributes are read: its own reference,
// or, without one, the column after the previous cell.
bool WorksheetReader::locate_cell(PendingCell& cell) {
  std::int64_t row, col;
  if (cell.has_reference) {
    const auto address = parse_reference(cell.reference);
    if (!address) return cell.placed = false;
    row = address->row;
    col = address->col;
  } else {
    if (row_skipped_) return cell.placed = false;  // its row was skipped, and said so
    row = row_counter_ < 0 ? 0 : row_counter_;
    col = col_counter_ + 1;
  }
  col_counter_ = col;
  if (row > core::kMaxRow || col > core::kMaxColumn) return cell.placed = false;
  cell.row = static_cast<std::uint32_t>(row);
  cell.col = static_cast<std::uint16_t>(col);
  return cell.placed = true;
}

void WorksheetReader::cell_start() {
  reset_cell();
  place_cell(cell_);
  in_cell_ = true;
}

void WorksheetReader::reset_cell() {
  PendingCell& c = cell_;
  c.has_reference = false;
  c.reference.clear();
  c.type = CellType::kNumber;
  c.style.reset();
  c.cell_metadata.reset();
  c.value_metadata.reset();
  c.value.reset();
  c.value_is_inline_text = false;
  // Most cells have no formula: reset its parts only after one that had.
  if (c.has_formula_element || c.formula.present) {
    c.formula.reset();
    c.has_formula_element = false;
    c.formula_attributes = FormulaAttributes{};
  }
  if (!c.runs.empty()) c.runs.clear();
  cell_has_runs_ = false;
}

void WorksheetReader::note_unplaced(const PendingCell& c) {
  if (c.has_reference) {
    skips_.note(ooxml::SheetSkip::kCellBadReference, [&] { return "cell " + c.reference; });
  } else if (!row_skipped_) {
    // A cell of a row passed over is counted with its row.
    skips_.note(ooxml::SheetSkip::kCellPastLastColumn, [&] { return "in row " + std::to_string(row_counter_ + 1); });
  }
}

void WorksheetReader::cell_empty() {
  // A styled cell without content: the pending cell is not touched.
  PendingCell c;
  place_cell(c);
  empty_cell_end(c);
}

void WorksheetReader::empty_cell_end(PendingCell& c) {
  scan_cells_next_ = true;
  c.cell_metadata.reset();
  if (!c.placed) {
    note_unplaced(c);
    if (c.has_reference && warnings_on()) {
      auto err = core::parse_cell_address(c.reference);
      warn("Skipping cell with invalid reference '" + c.reference + "': " +
           (err ? std::string("beyond the sheet") : err.error().display()));
    }
    return;
  }
  store_cell(c, std::nullopt);
}

void WorksheetReader::run_end() {
  core::RichTextRun run;
  run.text = decode_xstring_escapes(cell_.run_text);
  run.font = finish_run_font(cell_.run_font);
  cell_.runs.push_back(std::move(run));
  cell_.run_text.clear();
}

void WorksheetReader::cell_end() {
  in_cell_ = false;
  scan_cells_next_ = true;
  PendingCell& c = cell_;
  if (!c.placed) {
    note_unplaced(c);
    if (warnings_on()) {
      if (c.has_reference) {
        auto err = core::parse_cell_address(c.reference);
        warn("Skipping cell with invalid reference '" + c.reference + "': " +
             (err ? std::string("beyond the sheet") : err.error().display()));
      } else if (!row_skipped_) {
        warn("Skipping cell after column XFD of row " + std::to_string(row_counter_ + 1));
      }
    }
  } else if (block_ && (c.has_formula_element || c.cell_metadata)) {
    defer_cell(c);
  } else {
    finish_cell(c, cell_has_runs_, part_offset());
  }
  cell_has_runs_ = false;
  c.runs.clear();
}

void WorksheetReader::finish_cell(PendingCell& c, bool rich, std::uint64_t offset) {
  if (rich) {
    store_rich_cell(c, offset);
  } else if (!c.has_formula_element && !c.cell_metadata) {
    store_cell(c, std::nullopt);
  } else {
    const bridge::FormulaCell formula = formula_cell(c);
    std::optional<std::string> text;
    if (c.has_formula_element) text = build_.cell_formula(formula, offset);
    if (formula.mark != bridge::SpillMark::kNone) build_.spill_mark(formula);
    store_cell(c, std::move(text));
  }
  if (c.has_formula_element && c.formula_attributes.ref) build_.range_formula(formula_cell(c));
}

core::CellValue WorksheetReader::text_value(std::string_view text) {
  credit_text(text.size());
  if (text.size() <= core::TextInterner::kMaxTextBytes) {
    return core::CellValue::text(shared_texts_ ? shared_texts_->intern(text) : interner_.intern(text));
  }
  return core::CellValue::text(core::shared_text_from_bytes(text));
}

core::CellValue WorksheetReader::shared_string_value(std::uint64_t index) {
  const SharedStringEntry& entry = in_.shared_strings->entries[index];
  if (entry.is_rich()) return core::CellValue::rich_text(entry.runs());
  if (shared_string_uses_) {
    shared_string_uses_->use(index);
    return core::CellValue::text(entry.text().uncounted_copy());
  }
  return core::CellValue::text(entry.text());
}

// The value of a cell by its type: `cached` is the result beside a formula,
// which is left out (rather than turned into text or #REF!) where a plain
// value would need a fallback.
std::optional<core::CellValue> WorksheetReader::value_of(CellType type, bool present, std::string_view v,
                                                         std::string_view reference, bool cached) {
  if (!present) {
    if (type == CellType::kStr || type == CellType::kInline) return text_value({});
    return std::nullopt;
  }
  switch (type) {
    case CellType::kNumber: {
      if (auto x = parse_double(v, NumberWords::kAccept)) return core::CellValue::number(*x);
      if (cached) return std::nullopt;
      return text_value(v);
    }
    case CellType::kShared: {
      std::uint64_t digits = 0;
      const auto index = plain_digits(v, digits) ? std::optional<std::uint64_t>(digits) : parse_u64(v);
      const std::size_t count = in_.shared_strings ? in_.shared_strings->size() : 0;
      if (index && *index < count) return shared_string_value(*index);
      if (cached) return std::nullopt;
      if (warnings_on()) {
        if (!index) {
          warn("Cell " + std::string(reference) + ": invalid shared string index '" + std::string(v) + "', using #REF!");
        } else {
          warn("Cell " + std::string(reference) + ": shared string index " + std::to_string(*index) + " out of bounds (max " +
               std::to_string(count) + "), using #REF!");
        }
      }
      return core::CellValue::error(core::CellError::Ref);
    }
    case CellType::kBoolean:
      return core::CellValue::boolean(v == "1" || ascii_equal_ignore_case(v, "true"));
    case CellType::kError:
      if (auto e = core::parse_error_literal(v)) return core::CellValue::error(*e);
      if (cached) return std::nullopt;
      return text_value(v);
    case CellType::kStr:
    case CellType::kInline:
      if (v.find("_x") == std::string_view::npos) return text_value(v);
      return text_value(decode_xstring_escapes(v));
    case CellType::kDate:
      // An ISO 8601 date or time: the serial of the workbook's date system.
      if (auto serial = parse_iso_date(v, in_.date_1904)) return core::CellValue::number(*serial);
      return text_value(v);
    case CellType::kOther:
      return text_value(v);
  }
  return std::nullopt;
}

void WorksheetReader::store_cell(PendingCell& cell, std::optional<std::string> formula) {
  const std::uint32_t style = build_.cell_style(cell.style, cell.reference);
  if (formula) {
    auto cached = value_of(cell.type, cell.value.present, cell.value.text, cell.reference, true);
    build_.add_formula_cell(cell.row, cell.col, style, cached ? std::move(*cached) : core::CellValue(),
                            std::move(*formula));
  } else {
    put_plain_cell(cell.row, cell.col, style,
                   value_of(cell.type, cell.value.present, cell.value.text, cell.reference, false));
  }
}

void WorksheetReader::store_rich_cell(PendingCell& cell, std::uint64_t offset) {
  // Text of the string's own after its runs is kept as a last run.
  if (cell.value.present && cell.value_is_inline_text) {
    cell.runs.push_back({decode_xstring_escapes(cell.value.text), std::nullopt});
  }
  std::uint64_t bytes = 0;
  for (const core::RichTextRun& run : cell.runs) bytes += run.text.size();
  credit_text(bytes);
  std::optional<std::string> formula;
  if (cell.has_formula_element) formula = build_.formula_text(formula_cell(cell), offset);
  std::uint32_t style = 0;
  // A style index past the table is passed over silently here.
  if (cell.style && *cell.style != 0 && *cell.style < build_.style_count()) style = build_.style(*cell.style);
  if (formula) {
    build_.add_formula_cell(cell.row, cell.col, style, core::rich_text_value(std::move(cell.runs)),
                            std::move(*formula));
  } else {
    put_cell(cell.row, cell.col, style, core::rich_text_value(std::move(cell.runs)));
  }
  cell.runs.clear();
}

// --- ISO 8601 dates of "d" cells ------------------------------------------------

namespace {

bool take_digits(std::string_view s, std::size_t& i, std::size_t count, std::int64_t& out) {
  if (i + count > s.size()) return false;
  std::int64_t v = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const char c = s[i + k];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  i += count;
  return true;
}

}  // namespace

std::optional<double> parse_iso_date(std::string_view s, bool date_1904) {
  std::size_t i = 0;
  double serial = 0;
  // A date: YYYY-MM-DD.
  if (s.size() >= 10 && s[4] == '-' && s[7] == '-') {
    std::int64_t y, m, d;
    if (!take_digits(s, i, 4, y) || s[i++] != '-' || !take_digits(s, i, 2, m) || s[i++] != '-' ||
        !take_digits(s, i, 2, d)) {
      return std::nullopt;
    }
    const auto day = numora::ymd_to_serial(y, static_cast<int>(m), static_cast<int>(d), date_1904);
    if (!day) return std::nullopt;
    serial = static_cast<double>(*day);
    if (i == s.size()) return serial;
    if (s[i] != 'T') return std::nullopt;
    ++i;
  }
  // A time of day: HH:MM[:SS[.fraction]], then an optional "Z".
  std::int64_t h, mi, sec = 0;
  if (!take_digits(s, i, 2, h) || i >= s.size() || s[i++] != ':' || !take_digits(s, i, 2, mi)) return std::nullopt;
  double fraction = 0;
  if (i < s.size() && s[i] == ':') {
    ++i;
    if (!take_digits(s, i, 2, sec)) return std::nullopt;
    if (i < s.size() && s[i] == '.') {
      ++i;
      double scale = 0.1;
      const std::size_t digits = i;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        fraction += (s[i] - '0') * scale;
        scale /= 10;
        ++i;
      }
      if (i == digits) return std::nullopt;
    }
  }
  if (i < s.size() && s[i] == 'Z') ++i;
  if (i != s.size() || h > 24 || mi > 59 || sec > 59 || (h == 24 && (mi != 0 || sec != 0 || fraction != 0))) {
    return std::nullopt;
  }
  return serial + (static_cast<double>(h * 3600 + mi * 60 + sec) + fraction) / 86400.0;
}

}  // namespace tabvell::xlsx::sheet
