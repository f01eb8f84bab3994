// CoreError: the failures of the in-memory workbook model. Every core
// operation that can fail returns one of these as a value; its display text is
// the user-facing message (the Python layer raises it unchanged).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error_code.h"

namespace tabvell::core {

class CoreError {
 public:
  // The variant code is the enumerator's value.
  enum class Kind : std::uint8_t {
    InvalidAddress = 0,
    InvalidRange = 1,
    RowOutOfBounds = 2,
    ColumnOutOfBounds = 3,
    SheetOutOfBounds = 4,
    SheetNotFound = 5,
    InvalidSheetName = 6,
    DuplicateSheetName = 7,
    InvalidName = 8,
    InvalidStyleIndex = 9,
    InvalidValueType = 10,
    MergedCellConflict = 11,
    CircularReference = 12,
    FormulaParse = 13,
    Other = 14,
  };

  static CoreError InvalidAddress(std::string text) { return {Kind::InvalidAddress, std::move(text)}; }
  static CoreError InvalidRange(std::string text) { return {Kind::InvalidRange, std::move(text)}; }
  // Positions are carried in 64 bits so that a position given by a caller or
  // a file is reported as given, never wrapped to the stored width.
  static CoreError RowOutOfBounds(std::uint64_t row, std::uint64_t max) { return {Kind::RowOutOfBounds, row, max}; }
  static CoreError ColumnOutOfBounds(std::uint64_t col, std::uint64_t max) { return {Kind::ColumnOutOfBounds, col, max}; }
  static CoreError SheetOutOfBounds(std::uint64_t index, std::uint64_t count) { return {Kind::SheetOutOfBounds, index, count}; }
  static CoreError SheetNotFound(std::string name) { return {Kind::SheetNotFound, std::move(name)}; }
  static CoreError InvalidSheetName(std::string text) { return {Kind::InvalidSheetName, std::move(text)}; }
  static CoreError DuplicateSheetName(std::string name) { return {Kind::DuplicateSheetName, std::move(name)}; }
  static CoreError InvalidName(std::string text) { return {Kind::InvalidName, std::move(text)}; }
  static CoreError InvalidStyleIndex(std::uint32_t index) { return {Kind::InvalidStyleIndex, index, 0}; }
  static CoreError InvalidValueType(std::string expected, std::string actual) {
    CoreError e{Kind::InvalidValueType, std::move(expected)};
    e.second_text_ = std::move(actual);
    return e;
  }
  static CoreError MergedCellConflict(std::string cell) { return {Kind::MergedCellConflict, std::move(cell)}; }
  static CoreError CircularReference(std::string cell) { return {Kind::CircularReference, std::move(cell)}; }
  static CoreError FormulaParse(std::string text) { return {Kind::FormulaParse, std::move(text)}; }
  static CoreError Other(std::string text) { return {Kind::Other, std::move(text)}; }

  Kind kind() const { return kind_; }
  // What went wrong, whatever the words: a position, sheet or drawing that
  // does not exist is NotFound, a circular reference the model's, any other
  // refused value the caller's (InvalidArgument), unless the maker of an
  // Other said otherwise.
  ErrorCode code() const { return code_; }
  CoreError with_code(ErrorCode code) && {
    code_ = code;
    return std::move(*this);
  }

  // The text payload (for InvalidValueType: `expected`).
  const std::string& text() const { return text_; }
  const std::string& expected() const { return text_; }
  const std::string& actual() const { return second_text_; }
  // The numeric payload: row, column, sheet index or style index first; the
  // maximum or sheet count second.
  std::uint64_t first() const { return first_; }
  std::uint64_t second() const { return second_; }

  // The display text, e.g. "Row index 1048576 out of bounds (max: 1048575)".
  std::string display() const;
  // The debug form: variant name and payload, e.g. RowOutOfBounds(5, 4).
  std::string debug() const;

  friend bool operator==(const CoreError&, const CoreError&) = default;

 private:
  CoreError(Kind k, std::string text) : kind_(k), code_(code_of(k)), text_(std::move(text)) {}
  CoreError(Kind k, std::uint64_t a, std::uint64_t b) : kind_(k), code_(code_of(k)), first_(a), second_(b) {}
  static constexpr ErrorCode code_of(Kind k) {
    switch (k) {
      case Kind::RowOutOfBounds:
      case Kind::ColumnOutOfBounds:
      case Kind::SheetOutOfBounds:
      case Kind::SheetNotFound: return ErrorCode::NotFound;
      case Kind::CircularReference: return ErrorCode::Model;
      default: return ErrorCode::InvalidArgument;
    }
  }

  Kind kind_;
  ErrorCode code_;
  std::string text_;
  std::string second_text_;
  std::uint64_t first_ = 0;
  std::uint64_t second_ = 0;
};

// The display text of an error (same as `e.display()`).
inline std::string core_error_display(const CoreError& e) { return e.display(); }

}  // namespace tabvell::core
