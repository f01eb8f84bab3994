// How parsing or evaluating a formula fails as a whole (FormulaError), as
// opposed to an error value, which is an ordinary result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/error_code.h"

namespace tabvell::formula {

// A failure that aborts parsing or evaluation of the whole formula. Held
// behind one pointer, so that results that may carry one stay small.
class FormulaError {
 public:
  enum class Kind : std::uint8_t {
    Parse,
    Evaluation,
    InvalidArgument,
    UnknownFunction,
    ExternalFunctionUnresolved,
    WrongArgumentCount,
    CircularReference,
    InvalidReference,
  };

  static FormulaError parse(std::string text) { return {Kind::Parse, std::move(text)}; }
  static FormulaError evaluation(std::string text) { return {Kind::Evaluation, std::move(text)}; }
  static FormulaError invalid_argument(std::string text) {
    return {Kind::InvalidArgument, std::move(text)};
  }
  static FormulaError unknown_function(std::string name) {
    return {Kind::UnknownFunction, std::move(name)};
  }
  // `book` and `name` are joined as "[book]!name".
  static FormulaError external_function_unresolved(std::string_view book, std::string_view name);
  // `expected` is "at least {}" or "at most {}" with a count.
  static FormulaError wrong_argument_count(std::string name, std::string expected,
                                           std::size_t got);
  static FormulaError circular_reference() { return {Kind::CircularReference, {}}; }
  static FormulaError invalid_reference(std::string text) {
    return {Kind::InvalidReference, std::move(text)};
  }

  FormulaError(const FormulaError& o) : d_(std::make_unique<Detail>(*o.d_)) {}
  FormulaError(FormulaError&&) noexcept = default;
  FormulaError& operator=(const FormulaError& o) {
    if (this != &o) d_ = std::make_unique<Detail>(*o.d_);
    return *this;
  }
  FormulaError& operator=(FormulaError&&) noexcept = default;
  ~FormulaError() = default;

  Kind kind() const noexcept { return d_->kind; }
  // What went wrong: a formula the caller wrote that cannot be what it
  // says (its text, a function, a reference, the arguments), or one that
  // could not be worked out (an evaluation, an unresolved external function,
  // a circular reference).
  ErrorCode code() const noexcept {
    switch (d_->kind) {
      case Kind::Evaluation:
      case Kind::ExternalFunctionUnresolved:
      case Kind::CircularReference: return ErrorCode::Model;
      default: return ErrorCode::InvalidArgument;
    }
  }
  // The text payload; for WrongArgumentCount the function name.
  const std::string& text() const noexcept { return d_->text; }
  const std::string& expected() const noexcept { return d_->expected; }
  std::size_t got() const noexcept { return d_->got; }
  // The function whose call failed, when a routine failed (for the log of
  // a calculation); empty otherwise. No part of the display text.
  const std::string& function() const noexcept { return d_->function; }
  FormulaError&& in_function(std::string_view name) && {
    if (d_->function.empty()) d_->function = name;
    return std::move(*this);
  }

  // The display text ("Parse error: ...").
  std::string message() const;

  bool operator==(const FormulaError& o) const {
    return kind() == o.kind() && text() == o.text() && expected() == o.expected() && got() == o.got();
  }

 private:
  struct Detail {
    Kind kind;
    std::string text;
    std::string expected;
    std::size_t got = 0;
    std::string function;
  };
  FormulaError(Kind kind, std::string text) : d_(std::make_unique<Detail>(Detail{kind, std::move(text), {}, 0, {}})) {}

  std::unique_ptr<Detail> d_;
};

}  // namespace tabvell::formula
