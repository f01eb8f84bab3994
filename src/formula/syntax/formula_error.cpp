/*
 * Builds the two formula failures that take more than one input, and turns a failure into its
 * display text from the details held behind d_.
 */
#include "formula/syntax/formula_error.h"

namespace tabvell::formula {

FormulaError FormulaError::external_function_unresolved(std::string_view book,
                                                        std::string_view name) {
  std::string text;
  // The 3 covers "[" and "]!": a 4-byte book and a 5-byte name give 12 bytes, allocated at most
  // once.
  text.reserve(book.size() + name.size() + 3);
  text += '[';
  text += book;
  text += "]!";
  text += name;
  return {Kind::ExternalFunctionUnresolved, std::move(text)};
}

FormulaError FormulaError::wrong_argument_count(std::string name, std::string expected,
                                                std::size_t got) {
  FormulaError e(Kind::WrongArgumentCount, std::move(name));
  e.d_->expected = std::move(expected);
  e.d_->got = got;
  return e;
}

// Needs a live d_: an error that has been moved from holds null there.
std::string FormulaError::message() const {
  const std::string& t = d_->text;
  switch (d_->kind) {
    case Kind::Parse: return "Parse error: " + t;
    case Kind::Evaluation: return "Evaluation error: " + t;
    case Kind::InvalidArgument: return "Invalid argument: " + t;
    case Kind::UnknownFunction: return "Unknown function: " + t;
    case Kind::ExternalFunctionUnresolved: return "External function unresolved: " + t;
    case Kind::WrongArgumentCount:
      return "Wrong number of arguments for " + t + ": expected " + d_->expected + ", got " +
             std::to_string(d_->got);
    case Kind::CircularReference: return "Circular reference detected";
    case Kind::InvalidReference: return "Invalid reference: " + t;
  }
  // Reached only if the kind matches no enumerator, since each case above returns.
  return {};
}

}  // namespace tabvell::formula
