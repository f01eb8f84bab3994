#include "formula/syntax/biff_tokens.h"

#include "base/byte_cursor.h"

namespace tabvell::formula {

namespace {

struct Location {
  std::uint32_t row;
  std::uint16_t col;
  bool row_relative;
  bool col_relative;
};

// A row at `row_at` and a column word at `col_at`; with `offsets`, a
// relative row or column is sign-extended from its field's width (the row
// to 32 bits, the column to 16).
Location location(const std::uint8_t* row_at, const std::uint8_t* col_at, const TokenLayout& layout, bool offsets) {
  const std::uint32_t row = layout.row_bytes == 2 ? le16(row_at) : le32(row_at);
  const std::uint16_t word = le16(col_at);
  Location c{row, static_cast<std::uint16_t>(word & layout.column_mask), (word & 0x8000) != 0, (word & 0x4000) != 0};
  if (offsets) {
    if (c.row_relative && layout.row_bytes == 2) {
      c.row = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(row)));
    }
    const std::uint16_t sign = static_cast<std::uint16_t>(1u << (layout.column_bits - 1));
    if (c.col_relative && (c.col & sign)) c.col = static_cast<std::uint16_t>(c.col | (0xFFFFu << layout.column_bits));
  }
  return c;
}

Ptg with_ixti(PtgKind kind, std::uint16_t ixti) {
  Ptg p = Ptg::op(kind);
  p.ixti = ixti;
  return p;
}

}  // namespace

std::vector<Ptg> decode_binary_tokens(ByteView tokens, const TokenLayout& layout, ArrayConstants& arrays) {
  std::vector<Ptg> out;
  const std::uint8_t* d = tokens.data();
  const std::size_t n = tokens.size();
  const std::size_t row = layout.row_bytes;
  const std::size_t ref = row + 2;       // a row and a column word
  const std::size_t area = 2 * row + 4;  // two rows, two column words
  std::size_t p = 0;
  while (p < n) {
    const std::uint8_t b = d[p];
    const std::uint8_t key = b < 0x20 ? b : static_cast<std::uint8_t>((b & 0x1F) | 0x20);
    const std::size_t left = n - p;
    const std::uint8_t* q = d + p + 1;  // the operands
    std::size_t size = 0;
    auto fits = [&](std::size_t s) {
      size = s;
      return left >= s;
    };
    auto ref_at = [&](const std::uint8_t* at, bool offsets) { return location(at, at + row, layout, offsets); };
    auto area_of = [&](const std::uint8_t* at, bool offsets) {
      const Location first = location(at, at + 2 * row, layout, offsets);
      const Location last = location(at + row, at + 2 * row + 2, layout, offsets);
      return Ptg::area(first.row, last.row, first.col, last.col, first.row_relative, first.col_relative,
                       last.row_relative, last.col_relative);
    };
    switch (key) {
      case 0x01:
      case 0x02: {
        if (!fits(1 + ref)) return out;
        Ptg t = Ptg::op(key == 0x01 ? PtgKind::Exp : PtgKind::Table);
        t.row = row == 2 ? le16(q) : le32(q);
        t.col = le16(q + row);
        out.push_back(std::move(t));
        break;
      }
      case 0x17: {
        std::string text;
        size = layout.string_token(d + p, left, text);
        if (size == 0) return out;
        out.push_back(Ptg::str(std::move(text)));
        break;
      }
      case 0x18:
      case 0x38:  // of the tokens of key 0x18, structured references carry a class
        size = layout.extended_token ? layout.extended_token(d + p, left, out) : 0;
        if (size == 0) {
          out.push_back(Ptg::unknown(b));
          return out;
        }
        break;
      case 0x19:
        size = decode_attribute_token(d, n, p, out);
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
      case 0x20: {
        if (!fits(layout.array_token_bytes)) return out;
        std::optional<std::string> text = arrays.next();
        if (!text) {
          // The constant's data ran out: the formula cannot be read.
          out.push_back(Ptg::unknown(b));
          return out;
        }
        out.push_back(Ptg::array(std::move(*text)));
        break;
      }
      case 0x21:
        if (!fits(3)) return out;
        out.push_back(Ptg::func(le16(q)));
        break;
      case 0x22:
        if (!fits(4)) return out;
        out.push_back(Ptg::func_var(le16(q + 1), static_cast<std::uint8_t>(q[0] & layout.func_var_count_mask)));
        break;
      case 0x23:
        if (!fits(5)) return out;
        out.push_back(Ptg::name(layout.wide_name_index ? le32(q) : le16(q)));
        break;
      case 0x24:
      case 0x2C: {
        if (!fits(1 + ref)) return out;
        const Location c = ref_at(q, key == 0x2C);
        Ptg t = Ptg::ref(c.row, c.col, c.row_relative, c.col_relative);
        if (key == 0x2C) t.kind = PtgKind::RefN;
        out.push_back(std::move(t));
        break;
      }
      case 0x25:
      case 0x2D: {
        if (!fits(1 + area)) return out;
        Ptg t = area_of(q, key == 0x2D);
        if (key == 0x2D) t.kind = PtgKind::AreaN;
        out.push_back(std::move(t));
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
        if (!fits(1 + ref)) return out;
        out.push_back(Ptg::op(PtgKind::RefErr));
        break;
      case 0x2B:
        if (!fits(1 + area)) return out;
        out.push_back(Ptg::op(PtgKind::AreaErr));
        break;
      case 0x39:
        if (!fits(7)) return out;
        out.push_back(Ptg::name_x(layout.wide_name_index ? le32(q + 2) : le16(q + 2), le16(q)));
        break;
      case 0x3A: {
        if (!fits(3 + ref)) return out;
        const Location c = ref_at(q + 2, false);
        out.push_back(Ptg::ref_3d(c.row, le16(q), c.col, c.row_relative, c.col_relative));
        break;
      }
      case 0x3B: {
        if (!fits(3 + area)) return out;
        const Location first = location(q + 2, q + 2 + 2 * row, layout, false);
        const Location last = location(q + 2 + row, q + 4 + 2 * row, layout, false);
        out.push_back(Ptg::area_3d(first.row, last.row, le16(q), first.col, last.col, first.row_relative,
                                   first.col_relative, last.row_relative, last.col_relative));
        break;
      }
      case 0x3C:
        if (!fits(3 + ref)) return out;
        out.push_back(with_ixti(PtgKind::RefErr3d, le16(q)));
        break;
      case 0x3D:
        if (!fits(3 + area)) return out;
        out.push_back(with_ixti(PtgKind::AreaErr3d, le16(q)));
        break;
      default:
        if (const auto kind = operator_token_kind(key)) {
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

std::optional<PtgKind> operator_token_kind(std::uint8_t key) {
  if (key < 0x03 || key > 0x16) return std::nullopt;
  return static_cast<PtgKind>(key - 0x03);
}

std::size_t decode_attribute_token(const std::uint8_t* d, std::size_t n, std::size_t p, std::vector<Ptg>& out) {
  if (p > n || n - p < 4) return 0;
  const std::uint8_t flags = d[p + 1];
  const std::uint16_t data = le16(d + p + 2);
  if (flags & 0x40) {
    Ptg t = Ptg::op(PtgKind::AttrSpace);
    t.code = d[p + 2];
    t.count = d[p + 3];
    out.push_back(std::move(t));
  } else if (flags & 0x10) {
    out.push_back(Ptg::op(PtgKind::AttrSum));
  } else if (flags & 0x02) {
    Ptg t = Ptg::op(PtgKind::AttrIf);
    t.number = data;
    out.push_back(std::move(t));
  } else if (flags & 0x04) {
    Ptg t = Ptg::op(PtgKind::AttrChoose);
    t.count = data;
    const std::size_t want = std::size_t{data} + 1;
    std::size_t at = p + 4;
    while (t.offsets.size() < want && n - at >= 2) {
      t.offsets.push_back(le16(d + at));
      at += 2;
    }
    out.push_back(std::move(t));
    return at - p;
  } else if (flags & 0x08) {
    Ptg t = Ptg::op(PtgKind::AttrGoto);
    t.number = data;
    out.push_back(std::move(t));
  } else if (flags & 0x01) {
    out.push_back(Ptg::op(PtgKind::AttrVolatile));
  } else if (flags & 0x20) {
    out.push_back(Ptg::op(PtgKind::AttrBaxcel));
  }
  return 4;
}

const char* array_error_text(std::uint8_t code) { return code <= 0x2A ? ptg_error_text(code) : "#UNKNOWN!"; }

std::uint8_t error_token_code(CellError e) {
  switch (e) {
    case CellError::Null: return 0x00;
    case CellError::Div0: return 0x07;
    case CellError::Value: return 0x0F;
    case CellError::Ref: return 0x17;
    case CellError::Name: return 0x1D;
    case CellError::Num: return 0x24;
    case CellError::Na: return 0x2A;
    case CellError::GettingData: return 0x2B;
    case CellError::Calc: return 0x2C;
    case CellError::Spill: return 0x2D;
  }
  return 0x0F;
}

CellError cell_error_from_token_code(std::uint8_t code) {
  for (std::uint8_t e = 0; e <= static_cast<std::uint8_t>(CellError::Calc); ++e) {
    if (error_token_code(static_cast<CellError>(e)) == code) return static_cast<CellError>(e);
  }
  return CellError::Value;
}

std::uint8_t binary_operator_token(BinaryOperator op) {
  switch (op) {
    case BinaryOperator::Add: return 0x03;
    case BinaryOperator::Subtract: return 0x04;
    case BinaryOperator::Multiply: return 0x05;
    case BinaryOperator::Divide: return 0x06;
    case BinaryOperator::Power: return 0x07;
    case BinaryOperator::Concat: return 0x08;
    case BinaryOperator::LessThan: return 0x09;
    case BinaryOperator::LessEqual: return 0x0A;
    case BinaryOperator::Equal: return 0x0B;
    case BinaryOperator::GreaterEqual: return 0x0C;
    case BinaryOperator::GreaterThan: return 0x0D;
    case BinaryOperator::NotEqual: return 0x0E;
    case BinaryOperator::Intersect: return 0x0F;
    case BinaryOperator::Union: return 0x10;
    case BinaryOperator::Range: return 0x11;
  }
  return 0x03;
}

std::uint8_t unary_operator_token(UnaryOperator op) {
  switch (op) {
    case UnaryOperator::Negate: return 0x13;
    case UnaryOperator::Plus: return 0x12;
    case UnaryOperator::Percent: return 0x14;
    default: return 0x15;  // parentheses
  }
}

}  // namespace tabvell::formula
