#include "formula/syntax/biff_tokens.h"

#include "base/byte_cursor.h"

namespace tabvell::formula {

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
