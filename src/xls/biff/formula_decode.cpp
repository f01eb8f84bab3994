#include "xls/biff/formula_decode.h"

#include <cmath>

#include "base/number_text.h"
#include "base/utf.h"
#include "formula/syntax/biff_tokens.h"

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

struct CellLocation {
  std::uint32_t row;
  std::uint16_t col;
  bool row_relative;
  bool col_relative;
};

// Row u16, column byte, flag byte (bit 6 column relative, bit 7 row
// relative). In the relative form of shared formulas a relative row or
// column is a signed offset; an absolute one stays as stored.
CellLocation location(std::uint16_t row, std::uint8_t col, std::uint8_t flags, bool offsets) {
  CellLocation c{row, col, (flags & 0x80) != 0, (flags & 0x40) != 0};
  if (offsets) {
    if (c.row_relative) c.row = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(row)));
    if (c.col_relative) c.col = static_cast<std::uint16_t>(static_cast<std::int16_t>(static_cast<std::int8_t>(col)));
  }
  return c;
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

Ptg with_ixti(PtgKind kind, std::uint16_t ixti) {
  Ptg p = Ptg::op(kind);
  p.ixti = ixti;
  return p;
}

}  // namespace

std::vector<Ptg> decode_biff8_rgce(ByteView rgce, ByteView trailing) {
  std::vector<Ptg> out;
  ByteCursor arrays(trailing);
  const std::uint8_t* d = rgce.data();
  const std::size_t n = rgce.size();
  std::size_t p = 0;
  while (p < n) {
    const std::uint8_t b = d[p];
    const std::uint8_t base = b < 0x20 ? b : static_cast<std::uint8_t>((b & 0x1F) | 0x20);
    const std::size_t left = n - p;
    const std::uint8_t* q = d + p + 1;  // the operands
    auto need = [&](std::size_t size) { return left >= size; };
    std::size_t size = 0;
    switch (base) {
      case 0x01:
      case 0x02: {
        size = 5;
        if (!need(size)) return out;
        Ptg t = Ptg::op(base == 0x01 ? PtgKind::Exp : PtgKind::Table);
        t.row = le16(q);
        t.col = le16(q + 2);
        out.push_back(std::move(t));
        break;
      }
      case 0x17: {
        if (!need(3)) return out;
        const std::size_t cch = q[0];
        const bool wide = (q[1] & 1) != 0;
        size = 3 + (wide ? 2 * cch : cch);
        if (!need(size)) return out;
        out.push_back(Ptg::str(chars_text(q + 2, cch, wide)));
        break;
      }
      case 0x19:
        size = formula::decode_attribute_token(d, n, p, out);
        if (size == 0) return out;
        break;
      case 0x1C:
        size = 2;
        if (!need(size)) return out;
        out.push_back(Ptg::err(q[0]));
        break;
      case 0x1D:
        size = 2;
        if (!need(size)) return out;
        out.push_back(Ptg::boolean(q[0] != 0));
        break;
      case 0x1E:
        size = 3;
        if (!need(size)) return out;
        out.push_back(Ptg::integer(le16(q)));
        break;
      case 0x1F:
        size = 9;
        if (!need(size)) return out;
        out.push_back(Ptg::num(le_f64(q)));
        break;
      case 0x20: {
        size = 8;
        if (!need(size)) return out;
        auto text = read_array(arrays);
        if (!text) {
          // The constant's data ran out: the formula cannot be read.
          out.push_back(Ptg::unknown(b));
          return out;
        }
        out.push_back(Ptg::array(std::move(*text)));
        break;
      }
      case 0x21:
        size = 3;
        if (!need(size)) return out;
        out.push_back(Ptg::func(le16(q)));
        break;
      case 0x22:
        size = 4;
        if (!need(size)) return out;
        out.push_back(Ptg::func_var(le16(q + 1), static_cast<std::uint8_t>(q[0] & 0x7F)));
        break;
      case 0x23:
        size = 5;
        if (!need(size)) return out;
        out.push_back(Ptg::name(le16(q)));
        break;
      case 0x24:
      case 0x2C: {
        size = 5;
        if (!need(size)) return out;
        const CellLocation c = location(le16(q), q[2], q[3], base == 0x2C);
        if (base == 0x24) {
          out.push_back(Ptg::ref(c.row, c.col, c.row_relative, c.col_relative));
        } else {
          Ptg t = Ptg::ref(c.row, c.col, c.row_relative, c.col_relative);
          t.kind = PtgKind::RefN;
          out.push_back(std::move(t));
        }
        break;
      }
      case 0x25:
      case 0x2D: {
        size = 9;
        if (!need(size)) return out;
        const bool offsets = base == 0x2D;
        const CellLocation first = location(le16(q), q[4], q[5], offsets);
        const CellLocation last = location(le16(q + 2), q[6], q[7], offsets);
        Ptg t = Ptg::area(first.row, last.row, first.col, last.col, first.row_relative, first.col_relative,
                          last.row_relative, last.col_relative);
        if (offsets) t.kind = PtgKind::AreaN;
        out.push_back(std::move(t));
        break;
      }
      case 0x26:
      case 0x27:
      case 0x28:
      case 0x29: {
        size = base == 0x29 ? 3 : 7;
        if (!need(size)) return out;
        Ptg t = Ptg::op(PtgKind::Mem);
        t.number = le16(base == 0x29 ? q : q + 4);
        out.push_back(std::move(t));
        break;
      }
      case 0x2A:
        size = 5;
        if (!need(size)) return out;
        out.push_back(Ptg::op(PtgKind::RefErr));
        break;
      case 0x2B:
        size = 9;
        if (!need(size)) return out;
        out.push_back(Ptg::op(PtgKind::AreaErr));
        break;
      case 0x39:
        size = 7;
        if (!need(size)) return out;
        out.push_back(Ptg::name_x(le16(q + 2), le16(q)));
        break;
      case 0x3A: {
        size = 7;
        if (!need(size)) return out;
        const CellLocation c = location(le16(q + 2), q[4], q[5], false);
        out.push_back(Ptg::ref_3d(c.row, le16(q), c.col, c.row_relative, c.col_relative));
        break;
      }
      case 0x3B: {
        size = 11;
        if (!need(size)) return out;
        const CellLocation first = location(le16(q + 2), q[6], q[7], false);
        const CellLocation last = location(le16(q + 4), q[8], q[9], false);
        out.push_back(Ptg::area_3d(first.row, last.row, le16(q), first.col, last.col, first.row_relative,
                                   first.col_relative, last.row_relative, last.col_relative));
        break;
      }
      case 0x3C:
        size = 7;
        if (!need(size)) return out;
        out.push_back(with_ixti(PtgKind::RefErr3d, le16(q)));
        break;
      case 0x3D:
        size = 11;
        if (!need(size)) return out;
        out.push_back(with_ixti(PtgKind::AreaErr3d, le16(q)));
        break;
      default:
        if (const auto kind = formula::operator_token_kind(base)) {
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

std::string biff8_formula_to_text(ByteView rgce, ByteView trailing, const formula::FormulaRenderContext& context) {
  if (rgce.empty()) return {};
  return formula::render_formula_tokens(decode_biff8_rgce(rgce, trailing), context);
}

}  // namespace tabvell::xls
