// The fast path of sheetData. Cells written in their common forms,
//
//   <c r="B2" s="3" t="s"><f ...>text</f><v>text</v></c>   and   <c r="B2" s="3"/>
//   <c r="B2" t="inlineStr"><is><t>text</t></is></c>
//
// with any of the attributes r, s and t, an optional formula (any plain
// attributes) and an optional value or inline string of one plain text (as
// streaming writers write every text), are read straight from the XML reader's
// window instead of through one event per tag and text. Each cell then goes
// through the steps its events take (the same handlers at its end), so what
// is stored and every warning are the same. Anything else - other cell
// attributes, rich or empty inline strings, comments, entities the reader keeps, markup
// the reader would refuse, a cell cut by the end of the window - stops the
// scan before that cell, and the event loop reads on from there as usual.
#include "base/number_text.h"
#include "base/xml/plain_scan.h"
#include "xlsx/reader/worksheet_reader_impl.h"

namespace tabvell::xlsx::sheet {
namespace {

using xml::plain::kMaxAttributes;
using xml::plain::ScanAttribute;
using xml::plain::scan_tag_rest;
using xml::plain::scan_text;
using xml::plain::scan_value;
using xml::plain::skip_blanks;
using xml::plain::starts_with;

// Whether [p, end) starts the element `name` (one letter): "<n" then the end
// of the name.
inline bool starts_element(const char* p, const char* end, char name) {
  return end - p >= 3 && p[0] == '<' && p[1] == name && (p[2] == ' ' || p[2] == '>' || p[2] == '/');
}

// The attributes of a cell's tag (only r, s and t, each at most once).
struct CellTag {
  std::string_view r, s, t;
  bool has_r = false, has_s = false, has_t = false;
  bool empty = false;
};

// scan_tag_rest for a "<c" tag.
inline const char* scan_cell_tag(const char* p, const char* end, CellTag& tag) {
  for (;;) {
    if (p >= end) return nullptr;
    if (*p == '>') return p + 1;
    if (*p == '/') {
      if (end - p < 2 || p[1] != '>') return nullptr;
      tag.empty = true;
      return p + 2;
    }
    if (*p != ' ') return nullptr;
    do {
      ++p;
    } while (p < end && *p == ' ');
    if (p >= end) return nullptr;
    if (*p == '>' || *p == '/') continue;
    if (end - p < 3 || p[1] != '=' || (p[2] != '"' && p[2] != '\'')) return nullptr;
    const char* const v = p + 3;
    const char* const close = scan_value(v, end, p[2]);
    if (!close) return nullptr;
    const std::string_view value(v, static_cast<std::size_t>(close - v));
    switch (*p) {
      case 'r':
        if (tag.has_r) return nullptr;
        tag.r = value, tag.has_r = true;
        break;
      case 's':
        if (tag.has_s) return nullptr;
        tag.s = value, tag.has_s = true;
        break;
      case 't':
        if (tag.has_t) return nullptr;
        tag.t = value, tag.has_t = true;
        break;
      default:
        return nullptr;
    }
    p = close + 1;
  }
}

// A reference of the plain form (one to three capital letters, one to seven
// digits) inside the sheet; anything else is left to parse_reference.
inline bool plain_reference(std::string_view r, std::int64_t& row, std::int64_t& col) {
  const std::size_t n = r.size();
  std::size_t i = 0;
  std::uint32_t c = 0;
  while (i < n && i < 3 && r[i] >= 'A' && r[i] <= 'Z') c = c * 26 + static_cast<std::uint32_t>(r[i++] - 'A' + 1);
  if (i == 0 || i == n || n - i > 7) return false;
  std::uint32_t w = 0;
  for (std::size_t j = i; j < n; ++j) {
    if (r[j] < '0' || r[j] > '9') return false;
    w = w * 10 + static_cast<std::uint32_t>(r[j] - '0');
  }
  if (w == 0 || w > core::kMaxRow + 1 || c > core::kMaxColumn + 1u) return false;
  row = w - 1;
  col = c - 1;
  return true;
}

// One to nine decimal digits at p (a shared string's index as files write
// it): their value and where they end, or null.
inline const char* read_index(const char* p, const char* end, std::uint32_t& value) {
  const char* const first = p;
  std::uint32_t v = 0;
  while (p < end && p - first < 9 && *p >= '0' && *p <= '9') v = v * 10 + static_cast<std::uint32_t>(*p++ - '0');
  if (p == first || (p < end && *p >= '0' && *p <= '9')) return nullptr;
  value = v;
  return p;
}

// What a number or shared string cell makes of its value's text when the
// text is in its plain form.
struct ValueText {
  double number = 0;
  std::uint32_t index = 0;
  bool has_number = false, has_index = false;
};

// The text of a value element from p (after "<v>") for a cell of type `t`,
// and the position after its "</v>", or null. A number in its plain form,
// and a shared string's index, are read where they stand.
inline const char* scan_value_text(const char* p, const char* end, std::string_view t, std::string& scratch,
                                   std::string_view& text, ValueText& out) {
  const bool number = t.size() == 1 && t[0] == 'n';
  const char* q = number                       ? read_plain_decimal(p, end, out.number)
                  : t.size() == 1 && t[0] == 's' ? read_index(p, end, out.index)
                                                 : nullptr;
  if (q && starts_with(q, end, "</v>")) {
    out.has_number = number;
    out.has_index = !number;
    text = std::string_view(p, static_cast<std::size_t>(q - p));
    return q + 4;
  }
  if (!scan_text(p, end, scratch, text) || !starts_with(p, end, "</v>")) return nullptr;
  return p + 4;
}

}  // namespace

std::uint32_t plain_row_number(const char* p, const char* end) {
  ScanAttribute attributes[kMaxAttributes];
  int count = 0;
  bool empty = false;
  if (!scan_tag_rest(p, end, attributes, count, empty)) return 0;
  std::uint32_t row = 0;
  for (int i = 0; i < count; ++i) {
    if (attributes[i].name != "r") continue;
    std::uint64_t digits = 0;
    if (row != 0 || !plain_digits(attributes[i].value, digits) || digits == 0 || digits > core::kMaxRow + 1u) return 0;
    row = static_cast<std::uint32_t>(digits);
  }
  return row;
}

// Whether a cell read here would meet the state its events meet: no open
// cell, no text being collected, outside skipped subtrees and extension lists.
bool WorksheetReader::scan_quiet() const {
  return skip_depth_ == 0 && ext_depth_ == 0 && !in_cell_ && !in_value_ && !in_formula_ && !in_inline_string_ &&
         !in_run_ && !in_run_properties_ && !in_run_text_ && !in_inline_text_ && !in_phonetic_ &&
         !controls_.collecting && !controls_.in_anchor && !dv_.in_formula1 && !dv_.in_formula2 &&
         !cf_.in_formula && header_footer_element_ < 0 && !in_security_descriptor_;
}

// A row's end tag, or the start tag of the next row, at p (after the white
// space from `start`): taken as their events would take them. False for
// anything else, with nothing done.
bool WorksheetReader::scan_row_tag(const char* start, const char* p, const char* end) {
  if (starts_with(p, end, "</row>")) return xml_->skip_end_tag(static_cast<std::size_t>(p + 6 - start), "row");
  if (!starts_with(p, end, "<row") || end - p < 5 || (p[4] != ' ' && p[4] != '>' && p[4] != '/')) return false;
  ScanAttribute attributes[kMaxAttributes];
  int count = 0;
  bool empty = false;
  const char* const after = scan_tag_rest(p + 4, end, attributes, count, empty);
  if (!after) return false;
  const auto n = static_cast<std::size_t>(after - start);
  if (empty) xml_->skip(n);
  else if (!xml_->skip_start_tag(n, "row")) return false;
  RowAttributes a;
  for (int i = 0; i < count; ++i) a.take(attributes[i].name, attributes[i].value);
  apply_row(a);
  return true;
}

void WorksheetReader::scan_cells() {
  ScanAttribute formula_attributes[kMaxAttributes];
  for (;;) {
    const std::string_view window = xml_->unread();
    const char* const start = window.data();
    const char* const end = start + window.size();
    // White space between cells is text that no handler takes here.
    const char* p = skip_blanks(start, end);
    if (!starts_element(p, end, 'c')) {
      if (scan_row_tag(start, p, end)) continue;
      return;
    }
    CellTag tag;
    p = scan_cell_tag(p + 2, end, tag);
    if (!p) return;
    const bool empty = tag.empty;
    const std::string_view r = tag.r, s = tag.s, t = tag.t;
    const bool has_r = tag.has_r, has_s = tag.has_s, has_t = tag.has_t;
    bool has_formula = false, formula_empty = false, has_value = false, has_inline = false;
    ValueText read;
    int formula_count = 0;
    std::string_view formula, value;
    if (!empty) {
      p = skip_blanks(p, end);
      if (starts_element(p, end, 'f')) {
        has_formula = true;
        p = scan_tag_rest(p + 2, end, formula_attributes, formula_count, formula_empty);
        if (!p) return;
        if (!formula_empty) {
          if (!scan_text(p, end, scan_formula_scratch_, formula) || !starts_with(p, end, "</f>")) return;
          p += 4;
        }
        p = skip_blanks(p, end);
      }
      if (starts_with(p, end, "<v>")) {
        p = scan_value_text(p + 3, end, has_t ? t : std::string_view("n"), scan_value_scratch_, value, read);
        if (!p) return;
        has_value = true;
        p = skip_blanks(p, end);
      } else if (starts_with(p, end, "<is>")) {
        // One text of its own (no runs, no phonetic part), not empty; its
        // tag may say how white space is kept and nothing else.
        p = skip_blanks(p + 4, end);
        if (!starts_element(p, end, 't')) return;
        ScanAttribute text_attributes[kMaxAttributes];
        int text_count = 0;
        bool text_empty = false;
        p = scan_tag_rest(p + 2, end, text_attributes, text_count, text_empty);
        if (!p || text_empty || text_count > 1 || (text_count == 1 && text_attributes[0].qname != "xml:space")) return;
        if (!scan_text(p, end, scan_value_scratch_, value) || value.empty() || !starts_with(p, end, "</t>")) return;
        p = skip_blanks(p + 4, end);
        if (!starts_with(p, end, "</is>")) return;
        has_inline = true;
        p = skip_blanks(p + 5, end);
      }
      if (!starts_with(p, end, "</c>")) return;
      p += 4;
    }
    xml_->skip(static_cast<std::size_t>(p - start));

    if (!has_formula) {
      // A cell without a formula, placed in the sheet, is stored at once as
      // its end tag would store it.
      std::int64_t row = -1, col = -1;
      if (has_r) {
        if (!plain_reference(r, row, col)) {
          if (const auto address = parse_reference(r)) {
            row = address->row;
            col = address->col;
          }
        }
      } else if (!row_skipped_) {
        row = row_counter_ < 0 ? 0 : row_counter_;
        col = col_counter_ + 1;
      }
      if (row >= 0 && row <= core::kMaxRow && col >= 0 && col <= core::kMaxColumn) {
        col_counter_ = col;
        std::uint64_t xf = 0;
        const std::uint32_t style = !has_s                ? 0
                                    : plain_digits(s, xf) ? build_.cell_style(static_cast<std::uint32_t>(xf), r)
                                                          : build_.cell_style(parse_u32_attr(s), r);
        // An inline string's text makes the cell an inline string whatever
        // its type says, as its events make it.
        const CellType type = has_inline ? CellType::kInline : has_t ? cell_type_of(t) : CellType::kNumber;
        if (read.has_number) {
          put_cell(static_cast<std::uint32_t>(row), static_cast<std::uint16_t>(col), style,
                   core::CellValue::number(read.number));
        } else if (read.has_index && in_.shared_strings && read.index < in_.shared_strings->size()) {
          put_cell(static_cast<std::uint32_t>(row), static_cast<std::uint16_t>(col), style,
                   shared_string_value(read.index));
        } else {
          put_plain_cell(static_cast<std::uint32_t>(row), static_cast<std::uint16_t>(col), style,
                         value_of(type, !value.empty(), value, r, false));
        }
        continue;
      }
    }

    // Any other cell goes through the steps of its events.
    PendingCell empty_cell;
    PendingCell& c = empty ? empty_cell : cell_;
    if (!empty) reset_cell();
    if (has_r) {
      c.has_reference = true;
      c.reference.assign(r);
    }
    if (has_s) c.style = parse_u32_attr(s);
    if (has_t) c.type = cell_type_of(t);
    locate_cell(c);
    if (empty) {
      empty_cell_end(c);
      continue;
    }
    in_cell_ = true;
    if (has_formula) {
      FormulaAttributes a;
      for (int i = 0; i < formula_count; ++i) a.take(formula_attributes[i].name, formula_attributes[i].value);
      c.formula_attributes = std::move(a);
      c.has_formula_element = true;
      if (!formula_empty) {
        c.formula.open();
        if (!formula.empty()) c.formula.add(formula);
      }
    }
    if (has_value) {
      c.value.open();
      c.value_is_inline_text = false;
      if (!value.empty()) c.value.add(value);
    } else if (has_inline) {
      c.value.open();
      c.value.add(value);
      c.value_is_inline_text = true;
      c.type = CellType::kInline;
    }
    cell_end();
  }
}

}  // namespace tabvell::xlsx::sheet
