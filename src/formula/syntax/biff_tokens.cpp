/*
 * Walks a formula's bytes once from front to back and turns them into a flat list of Ptg values.
 * decode_binary_tokens hands the bytes to a TokenReader, whose read loop picks a reading by the
 * token's key and moves on by the size it returns, so a wrong size would make the operands that
 * follow be taken for tokens. Sizes that differ between formats come from the TokenLayout, and
 * array contents come from an ArrayConstants that advances in step with the array tokens. The free
 * functions at the end map operator, attribute and error bytes, and hold no state.
 */
#include "formula/syntax/biff_tokens.h"

#include "base/byte_cursor.h"

namespace tabvell::formula {

namespace {

// One corner of a reference. Offsets are kept in the same unsigned fields in two's complement: a
// row offset of -1 is 0xFFFFFFFF and a column offset of -1 is 0xFFFF, so adding them to a base
// with wraparound gives the right cell.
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
      // Going through int16_t copies the sign upwards: 0xFFFE becomes 0xFFFFFFFE, that is -2. A
      // four-byte row already fills the field and needs no widening.
      c.row = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(row)));
    }
    // The top bit of the column field is its sign. With 8 column bits it is 0x80, so a column of
    // 0xFE gets the bits above the field set and becomes 0xFFFE, that is -2; 0x7F stays 127.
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

// Reads one token after another into `out`. Each reading takes the
// operands at `q` with `left` bytes from the token's key on, and returns
// the bytes the token takes, or 0 where the list ends (a token running
// past the end, left out; an unknown one, appended as Unknown).
class TokenReader {
 public:
  // ref_ and area_ are computed from row_, which works because members are initialised in the
  // order they are declared, so row_ must stay declared before them. Two-byte rows give 4 and 8
  // operand bytes, four-byte rows 6 and 12.
  TokenReader(const TokenLayout& layout, ArrayConstants& arrays, std::vector<Ptg>& out)
      : layout_(layout), arrays_(arrays), out_(out), row_(layout.row_bytes), ref_(row_ + 2), area_(2 * row_ + 4) {}

  void read(const std::uint8_t* d, std::size_t n) {
    std::size_t p = 0;
    while (p < n) {
      const std::uint8_t b = d[p];
      // From 0x20 on, the bits above the low five carry the operand class, so 0x24, 0x44 and 0x64
      // all fold to key 0x24. Below 0x20 there is no class and the byte is the key itself.
      const std::uint8_t key = b < 0x20 ? b : static_cast<std::uint8_t>((b & 0x1F) | 0x20);
      // Counts the key byte too, which is why the size checks in the readings below compare
      // against 1 plus the operand bytes.
      const std::size_t left = n - p;
      const std::uint8_t* q = d + p + 1;  // the operands
      std::size_t size = 0;
      switch (key) {
        case 0x01:
        case 0x02: size = formula_cell(q, left, key == 0x01 ? PtgKind::Exp : PtgKind::Table); break;
        case 0x17: size = string(d + p, left); break;
        case 0x18:
        case 0x38: size = extended(d + p, left); break;  // of these, structured references carry a class
        // Takes the whole buffer and a position rather than `q` and `left`, since a choose token
        // is followed by a table whose length is known only once its data is read.
        case 0x19: size = decode_attribute_token(d, n, p, out_); break;
        case 0x1C:
        case 0x1D: size = error_or_boolean(q, left, key == 0x1C); break;
        case 0x1E: size = integer(q, left); break;
        case 0x1F: size = number(q, left); break;
        case 0x20: size = array(b, left); break;
        case 0x21:
        case 0x22: size = function(q, left, key == 0x22); break;
        case 0x23:
        case 0x39: size = name(q, left, key == 0x39); break;
        case 0x24:
        case 0x2C: size = cell(q, left, key == 0x2C); break;
        case 0x25:
        case 0x2D: size = area(q, left, key == 0x2D); break;
        case 0x26:
        case 0x27:
        case 0x28:
        case 0x29: size = memory(q, left, key == 0x29); break;
        case 0x2A:
        case 0x2B:
        case 0x3C:
        case 0x3D: size = deleted(q, left, key); break;
        case 0x3A: size = cell_3d(q, left); break;
        case 0x3B: size = area_3d(q, left); break;
        default: size = operator_token(key, b); break;
      }
      // Zero has to stop the loop: p would not advance and the same token would be read again
      // without end.
      if (size == 0) return;
      p += size;
    }
  }

 private:
  // Returns 0 so that a caller can record the byte and end the list in one return statement.
  std::size_t unknown(std::uint8_t b) {
    out_.push_back(Ptg::unknown(b));
    return 0;
  }

  std::size_t operator_token(std::uint8_t key, std::uint8_t b) {
    const auto kind = operator_token_kind(key);
    // Reports the raw byte `b`, not the folded key, so the Unknown token shows what stood in the
    // data, class bits included.
    if (!kind) return unknown(b);
    out_.push_back(Ptg::op(*kind));
    return 1;
  }

  // The cell of a shared formula or a table the formula stands in.
  std::size_t formula_cell(const std::uint8_t* q, std::size_t left, PtgKind kind) {
    if (left < 1 + ref_) return 0;
    Ptg t = Ptg::op(kind);
    t.row = row_ == 2 ? le16(q) : le32(q);
    // The column word is taken whole here, with no relative flags split off, unlike the words that
    // go through location().
    t.col = le16(q + row_);
    out_.push_back(std::move(t));
    return 1 + ref_;
  }

  std::size_t string(const std::uint8_t* token, std::size_t left) {
    std::string text;
    const std::size_t size = layout_.string_token(token, left, text);
    if (size != 0) out_.push_back(Ptg::str(std::move(text)));
    return size;
  }

  std::size_t extended(const std::uint8_t* token, std::size_t left) {
    // A zero from the handler becomes an Unknown token even when the cause is a token running past
    // the end, because the two cases cannot be told apart here.
    const std::size_t size = layout_.extended_token ? layout_.extended_token(token, left, out_) : 0;
    return size == 0 ? unknown(token[0]) : size;
  }

  std::size_t error_or_boolean(const std::uint8_t* q, std::size_t left, bool error) {
    if (left < 2) return 0;
    out_.push_back(error ? Ptg::err(q[0]) : Ptg::boolean(q[0] != 0));
    return 2;
  }

  std::size_t integer(const std::uint8_t* q, std::size_t left) {
    if (left < 3) return 0;
    out_.push_back(Ptg::integer(le16(q)));
    return 3;
  }

  std::size_t number(const std::uint8_t* q, std::size_t left) {
    if (left < 9) return 0;
    out_.push_back(Ptg::num(le_f64(q)));
    return 9;
  }

  // The token has only its key and reserved bytes; the contents are the next entry of arrays_. The
  // length check comes first, so a token that is cut off uses up no constant, and skipping next()
  // for a complete one would shift the later arrays by one.
  std::size_t array(std::uint8_t b, std::size_t left) {
    if (left < layout_.array_token_bytes) return 0;
    std::optional<std::string> text = arrays_.next();
    // The constant's data ran out: the formula cannot be read.
    if (!text) return unknown(b);
    out_.push_back(Ptg::array(std::move(*text)));
    return layout_.array_token_bytes;
  }

  // A call of a fixed number of arguments, or of as many as it says.
  std::size_t function(const std::uint8_t* q, std::size_t left, bool variable) {
    if (!variable) {
      if (left < 3) return 0;
      out_.push_back(Ptg::func(le16(q)));
      return 3;
    }
    if (left < 4) return 0;
    // The count byte comes before the function number. The mask strips bits that are not part of
    // the count: with a mask of 0x7F, a byte of 0x83 means 3 arguments.
    out_.push_back(Ptg::func_var(le16(q + 1), static_cast<std::uint8_t>(q[0] & layout_.func_var_count_mask)));
    return 4;
  }

  // A defined name, or one through an extern-sheet entry.
  std::size_t name(const std::uint8_t* q, std::size_t left, bool external) {
    if (!external) {
      if (left < 5) return 0;
      // The index field takes four bytes in both layouts. With a narrow index the upper two are
      // passed over, so the token's size stays 5.
      out_.push_back(Ptg::name(layout_.wide_name_index ? le32(q) : le16(q)));
      return 5;
    }
    if (left < 7) return 0;
    out_.push_back(Ptg::name_x(layout_.wide_name_index ? le32(q + 2) : le16(q + 2), le16(q)));
    return 7;
  }

  // Both rows come first, then both column words: with two-byte rows the offsets are 0, 2, 4 and
  // 6, with four-byte rows 0, 4, 8 and 10. The corners keep their own flags and their stored
  // order; nothing is swapped when the last lies before the first.
  Ptg area_at(const std::uint8_t* at, bool offsets) const {
    const Location first = location(at, at + 2 * row_, layout_, offsets);
    const Location last = location(at + row_, at + 2 * row_ + 2, layout_, offsets);
    return Ptg::area(first.row, last.row, first.col, last.col, first.row_relative, first.col_relative,
                     last.row_relative, last.col_relative);
  }

  // A cell of the formula's own sheet, or its offsets from a base cell.
  std::size_t cell(const std::uint8_t* q, std::size_t left, bool offsets) {
    if (left < 1 + ref_) return 0;
    const Location c = location(q, q + row_, layout_, offsets);
    Ptg t = Ptg::ref(c.row, c.col, c.row_relative, c.col_relative);
    // The row and column fields look the same for an address and an offset, so the kind is what
    // tells a consumer that a base cell has to be added.
    if (offsets) t.kind = PtgKind::RefN;
    out_.push_back(std::move(t));
    return 1 + ref_;
  }

  std::size_t area(const std::uint8_t* q, std::size_t left, bool offsets) {
    if (left < 1 + area_) return 0;
    Ptg t = area_at(q, offsets);
    if (offsets) t.kind = PtgKind::AreaN;
    out_.push_back(std::move(t));
    return 1 + area_;
  }

  // The memory tokens before a sub-expression, which give its size.
  std::size_t memory(const std::uint8_t* q, std::size_t left, bool function) {
    // The function form is the key and a two-byte length; the others have four more bytes between
    // the two, which are skipped. The returned size covers only this token, so the sub-expression
    // behind it is read by the main loop as ordinary tokens.
    const std::size_t size = function ? 3 : 7;
    if (left < size) return 0;
    Ptg t = Ptg::op(PtgKind::Mem);
    t.number = le16(function ? q : q + 4);
    out_.push_back(std::move(t));
    return size;
  }

  // A deleted cell or area, of the formula's sheet or through an
  // extern-sheet entry.
  std::size_t deleted(const std::uint8_t* q, std::size_t left, std::uint8_t key) {
    const bool three_d = key >= 0x3C;
    const bool is_area = key == 0x2B || key == 0x3D;
    // The dead location still takes up its bytes and must be stepped over, though its contents are
    // not read. With two-byte rows the sizes are 5 for a cell, 9 for an area, and 7 and 11 with an
    // extern-sheet entry.
    const std::size_t size = 1 + (three_d ? 2 : 0) + (is_area ? area_ : ref_);
    if (left < size) return 0;
    if (!three_d) {
      out_.push_back(Ptg::op(is_area ? PtgKind::AreaErr : PtgKind::RefErr));
    } else {
      out_.push_back(with_ixti(is_area ? PtgKind::AreaErr3d : PtgKind::RefErr3d, le16(q)));
    }
    return size;
  }

  std::size_t cell_3d(const std::uint8_t* q, std::size_t left) {
    if (left < 3 + ref_) return 0;
    // The extern-sheet entry fills the first two operand bytes, so the location starts at q + 2.
    // No sign extension is asked for: row and column are passed on as stored, even when flagged
    // relative.
    const Location c = location(q + 2, q + 2 + row_, layout_, false);
    out_.push_back(Ptg::ref_3d(c.row, le16(q), c.col, c.row_relative, c.col_relative));
    return 3 + ref_;
  }

  std::size_t area_3d(const std::uint8_t* q, std::size_t left) {
    if (left < 3 + area_) return 0;
    Ptg t = area_at(q + 2, false);
    t.kind = PtgKind::Area3d;
    t.ixti = le16(q);
    out_.push_back(std::move(t));
    return 3 + area_;
  }

  const TokenLayout& layout_;
  ArrayConstants& arrays_;
  std::vector<Ptg>& out_;
  const std::size_t row_;
  const std::size_t ref_;   // a row and a column word
  const std::size_t area_;  // two rows, two column words
};

}  // namespace

std::vector<Ptg> decode_binary_tokens(ByteView tokens, const TokenLayout& layout, ArrayConstants& arrays) {
  std::vector<Ptg> out;
  TokenReader(layout, arrays, out).read(tokens.data(), tokens.size());
  return out;
}

std::optional<PtgKind> operator_token_kind(std::uint8_t key) {
  if (key < 0x03 || key > 0x16) return std::nullopt;
  // The cast relies on PtgKind beginning with the operators in key order, 0x03 as 0 up to 0x16 as
  // 19. Inserting or reordering enumerators there would silently change what is decoded.
  return static_cast<PtgKind>(key - 0x03);
}

std::size_t decode_attribute_token(const std::uint8_t* d, std::size_t n, std::size_t p, std::vector<Ptg>& out) {
  // Testing p > n first keeps the unsigned n - p from wrapping to a huge value.
  if (p > n || n - p < 4) return 0;
  const std::uint8_t flags = d[p + 1];
  const std::uint16_t data = le16(d + p + 2);
  // The order of the tests decides when several flags are set: 0x41 is read as a space attribute
  // and its volatile bit is not reported.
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
    // There is one offset more than the count, so a count of 3 wants 4 offsets and the token takes
    // 4 + 8 = 12 bytes. Widening before the addition keeps a count of 0xFFFF from wrapping to 0.
    // If the data ends early, `count` keeps the stored value, so loops over the offsets must go by
    // offsets.size().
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
  // Reached for unknown flags as well: nothing is appended, but the four bytes are skipped and the
  // list goes on.
  return 4;
}

// The cut at 0x2A applies to array elements only: 0x2B, which error_token_code gives for
// GettingData, reads as "#UNKNOWN!" here.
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

// Tries the errors in turn through error_token_code instead of keeping a second table, so a
// changed code needs editing in one place: 0x07 matches at Div0.
CellError cell_error_from_token_code(std::uint8_t code) {
  for (std::uint8_t e = 0; e <= static_cast<std::uint8_t>(CellError::Calc); ++e) {
    if (error_token_code(static_cast<CellError>(e)) == code) return static_cast<CellError>(e);
  }
  return CellError::Value;
}

// These bytes must stay in step with operator_token_kind, which turns them back into kinds by
// subtracting 0x03.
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
    // Takes in the operators without a token too, so a caller has to deal with those before asking
    // for a byte.
    default: return 0x15;  // parentheses
  }
}

}  // namespace tabvell::formula
