#include "xlsb/records/formula_decode.h"

#include <algorithm>

#include "base/utf.h"
#include "formula/syntax/biff_tokens.h"
#include "xlsb/records/records.h"

namespace tabvell::xlsb {
namespace {

using formula::Ptg;
using formula::PtgKind;

constexpr const char* kBrokenElement = "<?>";
constexpr const char* kBrokenArray = "{<?>}";

std::string units_text(const std::uint8_t* p, std::size_t count) {
  bool repaired = false;
  return utf16le_text(p, count, repaired);
}

// The text of the next array constant of the trailing data; the cursor
// moves past it.
std::string read_array(ByteView data, std::size_t& cur) {
  const std::size_t n = data.size();
  const std::uint8_t* d = data.data();
  if (cur > n || n - cur < 8) return kBrokenArray;
  const std::uint64_t rows = le32(d + cur);
  const std::uint64_t cols = le32(d + cur + 4);
  cur += 8;
  // Every element takes at least one byte: a size beyond the data is broken
  // before any text is built for it.
  if (rows == 0 || cols == 0 || rows * cols > n - cur) {
    cur = n;
    return kBrokenArray;
  }
  std::string out = "{";
  for (std::uint64_t r = 0; r < rows; ++r) {
    if (r) out += ';';
    for (std::uint64_t c = 0; c < cols; ++c) {
      if (c) out += ',';
      if (cur >= n) {
        out += kBrokenElement;
        continue;
      }
      const std::uint8_t type = d[cur++];
      const std::size_t left = n - cur;
      switch (type) {
        case 0x00:
          if (left >= 8) {
            out += formula::formula_number_text(le_f64(d + cur));
            cur += 8;
          } else {
            out += kBrokenElement;
          }
          break;
        case 0x01: {
          if (left < 2) {
            out += kBrokenElement;
            break;
          }
          const std::size_t count = le16(d + cur);
          cur += 2;
          if (n - cur < 2 * count) {
            cur = n;
            out += kBrokenElement;
            break;
          }
          out += '"';
          for (char ch : units_text(d + cur, count)) {
            out += ch;
            if (ch == '"') out += '"';
          }
          out += '"';
          cur += 2 * count;
          break;
        }
        case 0x02:
          if (left >= 1) {
            out += d[cur] ? "TRUE" : "FALSE";
            cur += 1;
          } else {
            out += kBrokenElement;
          }
          break;
        case 0x04:
          if (left >= 1) {
            out += formula::array_error_text(d[cur]);
            cur += left >= 4 ? 4 : 1;
          } else {
            out += kBrokenElement;
          }
          break;
        default:
          if (left >= 8) cur += 8;
          if (type != 0x10) out += kBrokenElement;
          break;
      }
    }
  }
  out += '}';
  return out;
}

// The string token: a count of UTF-16 units and the units.
std::size_t string_token(const std::uint8_t* token, std::size_t left, std::string& text) {
  if (left < 3) return 0;
  const std::size_t count = le16(token + 1);
  if (left - 3 < 2 * count) return 0;
  text = units_text(token + 3, count);
  return 3 + 2 * count;
}

// The tokens of key 0x18 by their second byte. A structured reference
// (0x19) names its table by id and its columns by their places in the
// table: the XTI index of its book (2 bytes), the flags (2 bytes: which
// columns in bits 0-1, the rows in bits 2-6, bit 12 a reference gone
// invalid, bit 13 a table of another book), the table's id (4 bytes), the
// first and last column (2 bytes each).
std::size_t extended_token(const std::uint8_t* token, std::size_t left, std::vector<Ptg>& out) {
  if (left < 2 || token[1] != 0x19 || left < 14) return 0;
  const std::uint16_t flags = le16(token + 4);
  Ptg list = Ptg::list(le32(token + 6), static_cast<std::uint8_t>((flags >> 2) & 0x1F),
                       static_cast<std::uint8_t>(flags & 0x03), le16(token + 10), le16(token + 12));
  list.ixti = le16(token + 2);
  list.flag = (flags & 0x3000) != 0;
  out.push_back(std::move(list));
  return 14;
}

// A broken array constant still reads, as "{<?>}" or element by element.
class Biff12Arrays final : public formula::ArrayConstants {
 public:
  explicit Biff12Arrays(ByteView trailing) : data_(trailing) {}
  std::optional<std::string> next() override { return read_array(data_, cursor_); }

 private:
  ByteView data_;
  std::size_t cursor_ = 0;
};

// A count of UTF-16 units (16 bits wide) and the units: a longer text is
// cut at the last whole character that fits.
void put_units(Bytes& out, std::string_view text) {
  const std::u16string units = utf8_to_utf16(text);
  std::size_t n = std::min<std::size_t>(units.size(), 0xFFFF);
  if (n < units.size() && n > 0 && units[n - 1] >= 0xD800 && units[n - 1] <= 0xDBFF) --n;
  put_u16(out, static_cast<std::uint16_t>(n));
  for (std::size_t i = 0; i < n; ++i) put_u16(out, units[i]);
}

bool put_string(Bytes& out, std::string_view text) {
  put_units(out, text);
  return true;
}

void put_array_size(Bytes& out, std::size_t rows, std::size_t cols) {
  put_u32(out, static_cast<std::uint32_t>(rows));
  put_u32(out, static_cast<std::uint32_t>(cols));
}

bool put_array_element(Bytes& out, const formula::ArrayElement& e) {
  using Kind = formula::ArrayElement::Kind;
  switch (e.kind) {
    case Kind::Number:
      out.push_back(0x00);
      put_f64(out, e.number);
      return true;
    case Kind::String:
      out.push_back(0x01);
      put_units(out, e.text);
      return true;
    case Kind::Boolean:
      out.push_back(0x02);
      out.push_back(e.boolean ? 1 : 0);
      return true;
    case Kind::Error:
      out.push_back(0x04);
      out.push_back(formula::error_token_code(e.error));
      put_zeros(out, 3);
      return true;
  }
  return false;
}

// Rows of 32 bits; columns of 14 bits in the column word; defined names by
// a 32-bit index; at most 255 arguments. A function called by name is
// written in the value class; "@" and "#" stand for their operand.
constexpr formula::TokenLayout kBiff12Layout{
    .row_bytes = 4,
    .column_mask = 0x3FFF,
    .column_bits = 14,
    .wide_name_index = true,
    .array_token_bytes = 15,
    .func_var_count_mask = 0xFF,
    .string_token = &string_token,
    .extended_token = &extended_token,
    .last_row = 1048575,
    .last_col = 16383,
    .max_array_rows = 0xFFFFFFFF,
    .max_array_cols = 0xFFFFFFFF,
    .put_string = &put_string,
    .put_array_size = &put_array_size,
    .put_array_element = &put_array_element,
    .area3d_reference_class = false,
    .sum_in_memory_function = false,
    .bare_at_and_spill = true,
    .names_called_as_values = true,
};

}  // namespace

const formula::TokenLayout& biff12_token_layout() { return kBiff12Layout; }

std::vector<Ptg> decode_biff12_rgce(ByteView tokens, ByteView trailing) {
  Biff12Arrays arrays(trailing);
  return formula::decode_binary_tokens(tokens, kBiff12Layout, arrays);
}

std::string biff12_formula_text(ByteView tokens, ByteView trailing, const formula::FormulaRenderContext& context) {
  if (tokens.empty()) return {};
  const std::vector<Ptg> list = decode_biff12_rgce(tokens, trailing);
  if (list.empty()) return {};
  return formula::render_formula_tokens(list, context);
}

}  // namespace tabvell::xlsb
