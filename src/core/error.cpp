/*
 * Renders a CoreError as text in two forms: a sentence for users and a compact
 * variant-with-payload form for debugging. Both switch on the kind to decide which payload fields
 * hold meaning, the texts or the two numbers. Neither prints the error code, so two errors that
 * differ only through with_code read the same yet compare unequal.
 */
#include "core/error.h"

#include <array>

namespace tabvell::core {
namespace {

// Indexed by the numeric value of Kind, so the order must follow the enumerators and a new kind
// needs its name at the same position.
constexpr std::array<std::string_view, 15> kVariantNames = {
    "InvalidAddress",     "InvalidRange",      "RowOutOfBounds",    "ColumnOutOfBounds",
    "SheetOutOfBounds",   "SheetNotFound",     "InvalidSheetName",  "DuplicateSheetName",
    "InvalidName",        "InvalidStyleIndex", "InvalidValueType",  "MergedCellConflict",
    "CircularReference",  "FormulaParse",      "Other",
};

// Quoted, with backslash escapes for quotes, backslashes and control bytes.
void append_quoted(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  // Read as unsigned, because where char is signed a byte from 0x80 up would be negative and pass
  // the c < 0x20 test below.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += "\\u{";
          if (c >= 0x10) out += kHex[c >> 4];
          out += kHex[c & 15];
          out += '}';
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

}  // namespace

std::string CoreError::display() const {
  auto num = [](std::uint64_t v) { return std::to_string(v); };
  switch (kind_) {
    case Kind::InvalidAddress: return "Invalid cell address: " + text_;
    case Kind::InvalidRange: return "Invalid cell range: " + text_;
    case Kind::RowOutOfBounds: return "Row index " + num(first_) + " out of bounds (max: " + num(second_) + ")";
    case Kind::ColumnOutOfBounds:
      return "Column index " + num(first_) + " out of bounds (max: " + num(second_) + ")";
    case Kind::SheetOutOfBounds:
      return "Sheet index " + num(first_) + " out of bounds (count: " + num(second_) + ")";
    case Kind::SheetNotFound: return "Sheet not found: " + text_;
    case Kind::InvalidSheetName: return "Invalid sheet name: " + text_;
    case Kind::DuplicateSheetName: return "Sheet name already exists: " + text_;
    case Kind::InvalidName: return "Invalid named range: " + text_;
    case Kind::InvalidStyleIndex: return "Invalid style index: " + num(first_);
    case Kind::InvalidValueType: return "Invalid value type: expected " + text_ + ", got " + second_text_;
    case Kind::MergedCellConflict: return "Cell " + text_ + " is part of a merged region";
    case Kind::CircularReference: return "Circular reference detected involving cell " + text_;
    case Kind::FormulaParse: return "Formula parse error: " + text_;
    case Kind::Other: return text_;
  }
  // Reached only if kind_ holds a value outside the enumerators, as each case above returns.
  return text_;
}

std::string CoreError::debug() const {
  std::string out(kVariantNames[static_cast<std::size_t>(kind_)]);
  switch (kind_) {
    case Kind::RowOutOfBounds:
    case Kind::ColumnOutOfBounds:
    case Kind::SheetOutOfBounds:
      out += '(' + std::to_string(first_) + ", " + std::to_string(second_) + ')';
      break;
    case Kind::InvalidStyleIndex:
      out += '(' + std::to_string(first_) + ')';
      break;
    case Kind::InvalidValueType:
      out += " { expected: ";
      append_quoted(out, text_);
      out += ", actual: ";
      append_quoted(out, second_text_);
      out += " }";
      break;
    // The remaining kinds carry a single text, giving for example SheetNotFound("Data"). A new
    // kind with a numeric payload needs its own case, or it would print an empty text here.
    default:
      out += '(';
      append_quoted(out, text_);
      out += ')';
  }
  return out;
}

}  // namespace tabvell::core
