/*
 * Turns the binary token stream of a BIFF12 formula into a list of Ptg values and, through
 * render_formula_tokens, into text. The stream says where an array constant stands, while its
 * elements come from the separate trailing data, block after block in token order. Operands read
 * here are first measured against the bytes left. A stream cut short gives the tokens decoded up
 * to that point and no error, so a caller can't tell a partial list from a complete one.
 */
#include "xlsb/formula_decode.h"

#include "formula/syntax/biff_tokens.h"
#include "xlsb/records.h"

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

// The column of the relative form: a relative column is a signed offset of
// 14 bits (sign in bit 13), stored as its 16-bit pattern; an absolute one is
// the column itself.
std::uint16_t offset_column(std::uint16_t word) {
  // Word 0x7FFF has the relative bit 0x4000 set and column bits 0x3FFF; bit 13 is set, so the
  // result is 0xFFFF, which is -1 as a signed 16-bit value. Word 0x4002 gives 2.
  const std::uint16_t col = word & 0x3FFF;
  if (!(word & 0x4000)) return col;
  return (col & 0x2000) ? static_cast<std::uint16_t>(col | 0xC000) : static_cast<std::uint16_t>(col & 0x1FFF);
}

// The text of the next array constant of the trailing data; the cursor
// moves past it.
std::string read_array(ByteView data, std::size_t& cur) {
  const std::size_t n = data.size();
  const std::uint8_t* d = data.data();
  if (cur > n || n - cur < 8) return kBrokenArray;
  // Widened to 64 bits, so that the product of two 32-bit sizes below can't overflow.
  const std::uint64_t rows = le32(d + cur);
  const std::uint64_t cols = le32(d + cur + 4);
  cur += 8;
  // Every element takes at least one byte: a size beyond the data is broken
  // before any text is built for it.
  if (rows == 0 || cols == 0 || rows * cols > n - cur) {
    // Without a usable size the start of the next block is unknown, so the rest is given up, and a
    // later array token gets kBrokenArray too.
    cur = n;
    return kBrokenArray;
  }
  std::string out = "{";
  for (std::uint64_t r = 0; r < rows; ++r) {
    if (r) out += ';';
    for (std::uint64_t c = 0; c < cols; ++c) {
      if (c) out += ',';
      // When the data runs out, the remaining slots are filled with the broken mark, so the array
      // keeps its rows and columns.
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
            // A quote inside the text is doubled, so a"b comes out as "a""b".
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
          // Types without a case above are passed over as eight bytes. Type 0x10 adds no text,
          // which leaves its slot between the separators empty; the others show the broken mark.
          if (left >= 8) cur += 8;
          if (type != 0x10) out += kBrokenElement;
          break;
      }
    }
  }
  out += '}';
  return out;
}

Ptg with_ixti(PtgKind kind, std::uint16_t ixti) {
  Ptg p = Ptg::op(kind);
  p.ixti = ixti;
  return p;
}

}  // namespace

// Reads six bytes without a length check, so the caller must have made sure of them: a 32-bit row,
// then a word with the column in its low 14 bits. Word 0xC003 is column 3 with column (bit 14) and
// row (bit 15) both relative.
Biff12CellRef decode_biff12_cell_ref(const std::uint8_t* b) {
  const std::uint16_t word = le16(b + 4);
  return {le32(b), static_cast<std::uint16_t>(word & 0x3FFF), (word & 0x4000) != 0, (word & 0x8000) != 0};
}

// Reads twelve bytes, unchecked as well. Both rows come first and then both column words, so two
// cell reads in a row would not do.
Biff12AreaRef decode_biff12_area_ref(const std::uint8_t* b) {
  const std::uint16_t w1 = le16(b + 8), w2 = le16(b + 10);
  return {{le32(b), static_cast<std::uint16_t>(w1 & 0x3FFF), (w1 & 0x4000) != 0, (w1 & 0x8000) != 0},
          {le32(b + 4), static_cast<std::uint16_t>(w2 & 0x3FFF), (w2 & 0x4000) != 0, (w2 & 0x8000) != 0}};
}

std::vector<Ptg> decode_biff12_rgce(ByteView tokens, ByteView trailing) {
  std::vector<Ptg> out;
  const std::uint8_t* d = tokens.data();
  const std::size_t n = tokens.size();
  std::size_t cursor = 0;  // into the trailing data
  std::size_t p = 0;
  while (p < n) {
    const std::uint8_t b = d[p];
    // Bytes from 0x20 up come in variants that differ above the low five bits. They are folded
    // onto 0x20 to 0x3F, so 0x44 and 0x64 both become 0x24 and share its case.
    const std::uint8_t key = b < 0x20 ? b : static_cast<std::uint8_t>((b & 0x1F) | 0x20);
    const std::size_t left = n - p;
    const std::uint8_t* q = d + p + 1;  // the operands
    std::size_t size = 0;
    // The sizes passed in include the token byte itself, as left does. The last call also sets how
    // far the loop moves on.
    auto fits = [&](std::size_t s) {
      size = s;
      return left >= s;
    };
    switch (key) {
      case 0x01:
      case 0x02: {
        if (!fits(7)) return out;
        Ptg t = Ptg::op(key == 0x01 ? PtgKind::Exp : PtgKind::Table);
        t.row = le32(q);
        t.col = le16(q + 4);
        out.push_back(std::move(t));
        break;
      }
      case 0x17: {
        if (!fits(3)) return out;
        const std::size_t count = le16(q);
        // The first check covers just the length; the second one adds the text and replaces size.
        // A count of 3 makes 9 bytes.
        if (!fits(3 + 2 * count)) return out;
        out.push_back(Ptg::str(units_text(q + 2, count)));
        break;
      }
      case 0x19:
        size = formula::decode_attribute_token(d, n, p, out);
        if (size == 0) return out;
        break;
      case 0x1C:
        if (!fits(2)) return out;
        out.push_back(Ptg::err(q[0]));
        break;
      case 0x1D:
        if (!fits(2)) return out;
        out.push_back(Ptg::boolean(q[0] != 0));
        break;
      case 0x1E:
        if (!fits(3)) return out;
        out.push_back(Ptg::integer(le16(q)));
        break;
      case 0x1F:
        if (!fits(9)) return out;
        out.push_back(Ptg::num(le_f64(q)));
        break;
      case 0x20:
        if (!fits(15)) return out;
        // The 14 operand bytes are skipped, as the elements lie in the trailing data. The array
        // tokens share the cursor, so they must be read in stream order.
        out.push_back(Ptg::array(read_array(trailing, cursor)));
        break;
      case 0x21:
        if (!fits(3)) return out;
        out.push_back(Ptg::func(le16(q)));
        break;
      case 0x22:
        if (!fits(4)) return out;
        out.push_back(Ptg::func_var(le16(q + 1), q[0]));
        break;
      case 0x23:
        if (!fits(5)) return out;
        out.push_back(Ptg::name(le32(q)));
        break;
      case 0x24: {
        if (!fits(7)) return out;
        const Biff12CellRef c = decode_biff12_cell_ref(q);
        out.push_back(Ptg::ref(c.row, c.col, c.row_relative, c.col_relative));
        break;
      }
      case 0x25: {
        if (!fits(13)) return out;
        const Biff12AreaRef a = decode_biff12_area_ref(q);
        out.push_back(Ptg::area(a.first.row, a.last.row, a.first.col, a.last.col, a.first.row_relative,
                                a.first.col_relative, a.last.row_relative, a.last.col_relative));
        break;
      }
      case 0x26:
      case 0x27:
      case 0x28:
      case 0x29: {
        if (!fits(key == 0x29 ? 3 : 7)) return out;
        Ptg t = Ptg::op(PtgKind::Mem);
        t.number = le16(key == 0x29 ? q : q + 4);
        out.push_back(std::move(t));
        break;
      }
      case 0x2A:
        if (!fits(7)) return out;
        out.push_back(Ptg::op(PtgKind::RefErr));
        break;
      case 0x2B:
        if (!fits(13)) return out;
        out.push_back(Ptg::op(PtgKind::AreaErr));
        break;
      case 0x2C: {
        if (!fits(7)) return out;
        const std::uint16_t word = le16(q + 4);
        // The row stays the raw 32 bits and the column becomes a 16-bit offset pattern. The kind
        // is then changed to RefN, which tells these offsets from a plain position.
        Ptg t = Ptg::ref(le32(q), offset_column(word), (word & 0x8000) != 0, (word & 0x4000) != 0);
        t.kind = PtgKind::RefN;
        out.push_back(std::move(t));
        break;
      }
      case 0x2D: {
        if (!fits(13)) return out;
        const std::uint16_t w1 = le16(q + 8), w2 = le16(q + 10);
        Ptg t = Ptg::area(le32(q), le32(q + 4), offset_column(w1), offset_column(w2), (w1 & 0x8000) != 0,
                          (w1 & 0x4000) != 0, (w2 & 0x8000) != 0, (w2 & 0x4000) != 0);
        t.kind = PtgKind::AreaN;
        out.push_back(std::move(t));
        break;
      }
      case 0x39:
        if (!fits(7)) return out;
        out.push_back(Ptg::name_x(le32(q + 2), le16(q)));
        break;
      case 0x3A: {
        if (!fits(9)) return out;
        const Biff12CellRef c = decode_biff12_cell_ref(q + 2);
        out.push_back(Ptg::ref_3d(c.row, le16(q), c.col, c.row_relative, c.col_relative));
        break;
      }
      case 0x3B: {
        if (!fits(15)) return out;
        const Biff12AreaRef a = decode_biff12_area_ref(q + 2);
        out.push_back(Ptg::area_3d(a.first.row, a.last.row, le16(q), a.first.col, a.last.col, a.first.row_relative,
                                   a.first.col_relative, a.last.row_relative, a.last.col_relative));
        break;
      }
      case 0x3C:
        if (!fits(9)) return out;
        out.push_back(with_ixti(PtgKind::RefErr3d, le16(q)));
        break;
      case 0x3D:
        if (!fits(15)) return out;
        out.push_back(with_ixti(PtgKind::AreaErr3d, le16(q)));
        break;
      default:
        // Operators have no operands and take one byte. The length of an unknown token can't be
        // told, so decoding ends there, with the byte as it was before folding kept in the list.
        if (const auto kind = formula::operator_token_kind(key)) {
          out.push_back(Ptg::op(*kind));
          size = 1;
          break;
        }
        out.push_back(Ptg::unknown(b));
        return out;
    }
    p += size;
  }
  return out;
}

std::string biff12_formula_text(ByteView tokens, ByteView trailing, const formula::FormulaRenderContext& context) {
  if (tokens.empty()) return {};
  const std::vector<Ptg> list = decode_biff12_rgce(tokens, trailing);
  if (list.empty()) return {};
  return formula::render_formula_tokens(list, context);
}

}  // namespace tabvell::xlsb
