// The fast path of sheetData. Cells written in their common forms,
//
//   <c r="B2" s="3" t="s"><f ...>text</f><v>text</v></c>   and   <c r="B2" s="3"/>
//
// with any of the attributes r, s and t, an optional formula (any plain
// attributes) and an optional value, are read straight from the XML reader's
// window instead of through one event per tag and text. Each cell then goes
// through the steps its events take (the same handlers at its end), so what
// is stored and every warning are the same. Anything else - other cell
// attributes, inline strings, comments, entities the reader keeps, markup
// the reader would refuse, a cell cut by the end of the window - stops the
// scan before that cell, and the event loop reads on from there as usual.
#include <cstring>

#include "xlsx/reader/worksheet_reader_impl.h"

namespace tabvell::xlsx::sheet {
namespace {

struct ScanAttribute {
  std::string_view name;
  std::string_view value;
};

constexpr int kMaxAttributes = 8;

inline bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_alnum(char c) { return is_letter(c) || (c >= '0' && c <= '9'); }

inline const char* skip_blanks(const char* p, const char* end) {
  while (p < end && is_ascii_space(*p)) ++p;
  return p;
}

// Whether [p, end) starts with the tag `tag` ("<v>", "</c>", ...).
inline bool starts_with(const char* p, const char* end, std::string_view tag) {
  return static_cast<std::size_t>(end - p) >= tag.size() && std::memcmp(p, tag.data(), tag.size()) == 0;
}

// Whether [p, end) starts the element `name` (one letter): "<n" then the end
// of the name.
inline bool starts_element(const char* p, const char* end, char name) {
  return end - p >= 3 && p[0] == '<' && p[1] == name && (p[2] == ' ' || p[2] == '>' || p[2] == '/');
}

// Reads the attributes of a tag up to its ">" or "/>", from just after its
// name. Plain forms only: each attribute after spaces, an ASCII name of
// letters and digits (never "xmlns"), "=" and a quoted value with nothing
// to unescape or normalise; no name twice. Gives the position after the tag
// (and whether it was "/>"), or null for anything else.
const char* scan_tag_rest(const char* p, const char* end, ScanAttribute* out, int& count, bool& empty) {
  count = 0;
  for (;;) {
    if (p >= end) return nullptr;
    if (*p == '>') {
      empty = false;
      return p + 1;
    }
    if (*p == '/') {
      if (end - p < 2 || p[1] != '>') return nullptr;
      empty = true;
      return p + 2;
    }
    if (*p != ' ') return nullptr;
    while (p < end && *p == ' ') ++p;
    if (p >= end) return nullptr;
    if (*p == '>' || *p == '/') continue;
    const char* const name = p;
    if (!is_letter(*p)) return nullptr;
    while (p < end && is_alnum(*p)) ++p;
    if (end - p < 2 || *p != '=' || (p[1] != '"' && p[1] != '\'')) return nullptr;
    const std::string_view n(name, static_cast<std::size_t>(p - name));
    const char* const v = p + 2;
    const auto* close = static_cast<const char*>(std::memchr(v, p[1], static_cast<std::size_t>(end - v)));
    if (!close) return nullptr;
    for (const char* q = v; q < close; ++q) {
      const char c = *q;
      if (c == '&' || c == '<' || c == '\t' || c == '\n' || c == '\r') return nullptr;
    }
    if (count == kMaxAttributes || n == "xmlns") return nullptr;
    for (int i = 0; i < count; ++i) {
      if (out[i].name == n) return nullptr;
    }
    out[count++] = {n, std::string_view(v, static_cast<std::size_t>(close - v))};
    p = close + 1;
  }
}

// The text from p up to the next "<", checked as the reader checks
// character data and unescaped as the text handlers unescape it. False for
// text the event loop must see: a "]]>" (a fault), a malformed reference or
// an entity the reader keeps unexpanded (a warning), or no "<" before the
// end of the window.
bool scan_text(const char*& p, const char* end, std::string& scratch, std::string_view& out) {
  const auto* lt = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p)));
  if (!lt) return false;
  const std::string_view raw(p, static_cast<std::size_t>(lt - p));
  out = raw;
  for (const char c : raw) {
    if (c == '&' || c == '\r' || c == ']') {
      if (raw.find("]]>") != std::string_view::npos) return false;
      auto u = xml::unescape_text(raw, scratch);
      if (!u || u->unknown_entity) return false;
      out = u->text;
      break;
    }
  }
  p = lt;
  return true;
}

}  // namespace

// Whether a cell read here would meet the state its events meet: no open
// cell, no text being collected, outside skipped subtrees and extension lists.
bool WorksheetReader::scan_quiet() const {
  return skip_depth_ == 0 && ext_depth_ == 0 && !in_cell_ && !in_value_ && !in_formula_ && !in_inline_string_ &&
         !in_run_ && !in_run_properties_ && !in_run_text_ && !in_inline_text_ && !in_phonetic_ &&
         !controls_.collecting && !dv_.in_formula1 && !dv_.in_formula2 && !cf_.in_formula &&
         header_footer_element_ < 0 && !in_security_descriptor_;
}

void WorksheetReader::scan_cells() {
  ScanAttribute attributes[kMaxAttributes];
  ScanAttribute formula_attributes[kMaxAttributes];
  for (;;) {
    const std::string_view window = xml_->unread();
    const char* const start = window.data();
    const char* const end = start + window.size();
    // White space between cells is text that no handler takes here.
    const char* p = skip_blanks(start, end);
    if (!starts_element(p, end, 'c')) return;
    int count = 0;
    bool empty = false;
    p = scan_tag_rest(p + 2, end, attributes, count, empty);
    if (!p) return;
    std::string_view r, s, t;
    bool has_r = false, has_s = false, has_t = false;
    for (int i = 0; i < count; ++i) {
      const ScanAttribute& a = attributes[i];
      if (a.name.size() != 1) return;
      switch (a.name[0]) {
        case 'r': r = a.value, has_r = true; break;
        case 's': s = a.value, has_s = true; break;
        case 't': t = a.value, has_t = true; break;
        default: return;
      }
    }
    bool has_formula = false, formula_empty = false, has_value = false;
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
        p += 3;
        if (!scan_text(p, end, scan_value_scratch_, value) || !starts_with(p, end, "</v>")) return;
        has_value = true;
        p = skip_blanks(p + 4, end);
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
        if (const auto address = parse_reference(r)) {
          row = address->row;
          col = address->col;
        }
      } else {
        row = row_counter_ < 0 ? 0 : row_counter_;
        col = col_counter_ + 1;
      }
      if (row >= 0 && row <= core::kMaxRow && col >= 0 && col <= core::kMaxColumn) {
        col_counter_ = col;
        const std::uint32_t style = style_of(has_s ? parse_u32_attr(s) : std::nullopt, r);
        store_plain_cell(static_cast<std::uint32_t>(row), static_cast<std::uint16_t>(col), style,
                         value_of(has_t ? cell_type_of(t) : CellType::kNumber, !value.empty(), value, r, false));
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
    }
    cell_end();
  }
}

}  // namespace tabvell::xlsx::sheet
