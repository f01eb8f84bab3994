#include "xls/biff/formula_decode.h"

#include <cmath>

#include "base/number_text.h"
#include "base/utf.h"
#include "formula/syntax/biff_tokens.h"
#include "xls/biff/strings.h"

namespace tabvell::xls {

namespace {

using formula::Ptg;
using formula::PtgKind;

// Text of 8-bit (code points U+0000-U+00FF) or UTF-16LE characters; here an
// unpaired surrogate becomes U+FFFD.
std::string chars_text(const std::uint8_t* p, std::size_t count, bool wide) {
  std::string out;
  if (!wide) {
    for (std::size_t i = 0; i < count; ++i) append_utf8(out, p[i]);
    return out;
  }
  return utf16le_to_utf8(std::string_view(reinterpret_cast<const char*>(p), 2 * count));
}

// The text of the array constant at the cursor into the trailing data, or
// none when its data runs out before the last element.
std::optional<std::string> read_array(ByteCursor& cur) {
  if (!cur.has(3)) return std::nullopt;
  const std::size_t cols = std::size_t{*cur.u8()} + 1;
  const std::size_t rows = std::size_t{*cur.u16()} + 1;
  std::string out = "{";
  for (std::size_t r = 0; r < rows; ++r) {
    if (r) out += ';';
    for (std::size_t c = 0; c < cols; ++c) {
      if (c) out += ',';
      // Every element takes at least 3 bytes, so a claimed size beyond the
      // data ends here without building its text.
      if (!cur.has(1)) return std::nullopt;
      const std::uint8_t type = *cur.u8();
      const std::uint8_t* p = cur.data().data() + cur.pos();
      switch (type) {
        case 0x02: {
          if (!cur.has(3)) return std::nullopt;
          const std::size_t cch = le16(p);
          const bool wide = (p[2] & 1) != 0;
          const std::size_t bytes = wide ? 2 * cch : cch;
          if (!cur.has(3 + bytes)) return std::nullopt;
          const std::string text = chars_text(p + 3, cch, wide);
          out += '"';
          for (char ch : text) {
            out += ch;
            if (ch == '"') out += '"';
          }
          out += '"';
          cur.skip(3 + bytes);
          continue;
        }
        default:
          if (!cur.has(8)) return std::nullopt;
          break;
      }
      switch (type) {
        case 0x00: break;
        case 0x01: out += formula::formula_number_text(le_f64(p)); break;
        case 0x04: out += p[0] ? "TRUE" : "FALSE"; break;
        case 0x10: out += formula::array_error_text(p[0]); break;
        default: out += "<?>"; break;
      }
      cur.skip(8);
    }
  }
  out += '}';
  return out;
}

// The string token: a character count byte, a flags byte (bit 0: UTF-16)
// and the characters.
std::size_t string_token(const std::uint8_t* token, std::size_t left, std::string& text) {
  if (left < 3) return 0;
  const std::size_t cch = token[1];
  const bool wide = (token[2] & 1) != 0;
  const std::size_t size = 3 + (wide ? 2 * cch : cch);
  if (left < size) return 0;
  text = chars_text(token + 3, cch, wide);
  return size;
}

// The tokens of key 0x18. Those of natural-language formulas (labels such as
// "Dec" standing for the cells under them) only annotate: each is followed
// by the ordinary reference it stands for, which is what the formula
// computes with. They all take six bytes. The name of a pivot table's
// calculated field (0x1D) has no meaning outside the table: unknown.
std::size_t extended_token(const std::uint8_t* token, std::size_t left, std::vector<Ptg>&) {
  if (left < 6) return 0;
  switch (token[1]) {
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x06:
    case 0x07:
    case 0x0A:
    case 0x0B:
    case 0x0D:
    case 0x0F:
    case 0x10:
      return 6;
    default:
      return 0;
  }
}

class Biff8Arrays final : public formula::ArrayConstants {
 public:
  explicit Biff8Arrays(ByteView trailing) : cursor_(trailing) {}
  std::optional<std::string> next() override { return read_array(cursor_); }

 private:
  ByteCursor cursor_;
};

// The string token's operands: a character count byte, a flags byte and
// the characters, 255 at most.
bool put_string(Bytes& out, std::string_view text) { return write_short_xl_unicode_string(out, text).has_value(); }

// An array constant: its last column (a byte) and last row (16 bits).
void put_array_size(Bytes& out, std::size_t rows, std::size_t cols) {
  out.push_back(static_cast<std::uint8_t>(cols - 1));
  put_u16(out, static_cast<std::uint16_t>(rows - 1));
}

// Each element takes nine bytes, but a string: its type, then a number, a
// boolean or an error code padded to eight bytes, or a string with a
// two-byte count.
bool put_array_element(Bytes& out, const formula::ArrayElement& e) {
  using Kind = formula::ArrayElement::Kind;
  switch (e.kind) {
    case Kind::Number:
      out.push_back(0x01);
      put_f64(out, e.number);
      return true;
    case Kind::String: {
      Bytes text;
      if (!write_short_xl_unicode_string(text, e.text)) return false;
      out.push_back(0x02);
      put_u16(out, text[0]);
      out.insert(out.end(), text.begin() + 1, text.end());
      return true;
    }
    case Kind::Boolean:
      out.push_back(0x04);
      out.push_back(e.boolean ? 1 : 0);
      put_zeros(out, 7);
      return true;
    case Kind::Error:
      out.push_back(0x10);
      out.push_back(formula::error_token_code(e.error));
      put_zeros(out, 7);
      return true;
  }
  return false;
}

// Rows of 16 bits; a column byte beside the flags byte; defined names by a
// 16-bit index; at most 127 arguments. Written as other programs write and
// read BIFF8: 3-D areas in the reference class, SUM over an operation on
// references inside a memory-function token, whole columns and rows with
// relative rows and columns, and the functions called by name in the
// classes the catalogue gives.
constexpr formula::TokenLayout kBiff8Layout{
    .row_bytes = 2,
    .column_mask = 0x00FF,
    .column_bits = 8,
    .wide_name_index = false,
    .array_token_bytes = 8,
    .func_var_count_mask = 0x7F,
    .string_token = &string_token,
    .extended_token = &extended_token,
    .last_row = 0xFFFF,
    .last_col = 0xFF,
    .max_array_rows = 65536,
    .max_array_cols = 256,
    .put_string = &put_string,
    .put_array_size = &put_array_size,
    .put_array_element = &put_array_element,
    .area3d_reference_class = true,
    .sum_in_memory_function = true,
    .bare_at_and_spill = false,
    .names_called_as_values = false,
};

}  // namespace

const formula::TokenLayout& biff8_token_layout() { return kBiff8Layout; }

std::vector<Ptg> decode_biff8_rgce(ByteView rgce, ByteView trailing) {
  Biff8Arrays arrays(trailing);
  return formula::decode_binary_tokens(rgce, kBiff8Layout, arrays);
}

std::string biff8_formula_to_text(ByteView rgce, ByteView trailing, const formula::FormulaRenderContext& context) {
  if (rgce.empty()) return {};
  return formula::render_formula_tokens(decode_biff8_rgce(rgce, trailing), context);
}

}  // namespace tabvell::xls
