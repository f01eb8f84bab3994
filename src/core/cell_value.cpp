/*
 * Converts cell values to and from text and compares them. Each switch looks at the kind before
 * reading a payload, because the payloads share one union and only the one matching the kind is
 * valid. Text output has a single path: cell_value_to_text hands a fresh string to
 * append_cell_value_text, which takes error names from cell_error_display and joined runs from
 * rich_text_plain. Error names go both ways through one table, so parsing and display cannot drift
 * apart.
 */
#include "core/cell_value.h"

#include <array>
#include <cmath>

#include "base/number_text.h"
#include "base/unicode.h"

namespace tabvell::core {
namespace {

// The position in this table is the numeric value of the CellError, in both directions, so entries
// must keep the order of that enum.
constexpr std::array<std::string_view, 10> kErrorLiterals = {
    "#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A", "#GETTING_DATA", "#SPILL!", "#CALC!",
};

}  // namespace

std::string_view cell_error_display(CellError e) {
  auto i = static_cast<std::size_t>(e);
  // A code past the table's end shows as "#VALUE!" instead of reading out of bounds.
  return i < kErrorLiterals.size() ? kErrorLiterals[i] : std::string_view("#VALUE!");
}

std::optional<CellError> parse_error_literal(std::string_view text) {
  // Quick reject before case mapping: every literal starts with "#" and is at
  // most 13 bytes; upper-casing may grow a text ("ß" -> "SS") but never
  // shrink one below half its bytes, so longer texts cannot match.
  if (text.empty() || text[0] != '#' || text.size() > 2 * 13) return std::nullopt;
  // Matching ignores case but needs the whole text: "#n/a" becomes "#N/A" and gives the error with
  // value 6, while "#N/A " with a trailing space gives nothing.
  const std::string upper = tabvell::to_upper(text);
  for (std::size_t i = 0; i < kErrorLiterals.size(); ++i) {
    if (upper == kErrorLiterals[i]) return static_cast<CellError>(i);
  }
  return std::nullopt;
}

std::string rich_text_plain(const std::vector<RichTextRun>& runs) {
  std::size_t total = 0;
  for (const auto& r : runs) total += r.text.size();
  std::string out;
  out.reserve(total);
  for (const auto& r : runs) out += r.text;
  return out;
}

bool operator==(const CellValue& x, const CellValue& y) {
  if (x.kind() != y.kind()) return false;
  switch (x.kind()) {
    case CellValue::Kind::Empty: return true;
    case CellValue::Kind::Boolean: return x.as_boolean() == y.as_boolean();
    // Plain double comparison: 0.0 equals -0.0, and a NaN value is not equal even to itself.
    case CellValue::Kind::Number: return x.as_number() == y.as_number();
    case CellValue::Kind::Text: return x.text_view() == y.text_view();
    case CellValue::Kind::Error: return x.as_error() == y.as_error();
    case CellValue::Kind::SpillTarget: return x.as_spill_target() == y.as_spill_target();
    // Runs are compared one by one, so "ab" as one run differs from "a" followed by "b", though
    // both give the same plain text.
    case CellValue::Kind::RichText: return x.rich_runs() == y.rich_runs();
  }
  return false;
}

void append_cell_value_text(std::string& out, const CellValue& v) {
  switch (v.kind()) {
    case CellValue::Kind::Empty:
    case CellValue::Kind::SpillTarget: return;
    case CellValue::Kind::Boolean: out += v.as_boolean() ? "TRUE" : "FALSE"; return;
    case CellValue::Kind::Number: append_double(out, v.as_number()); return;
    case CellValue::Kind::Text: out += v.text_view(); return;
    case CellValue::Kind::Error: out += cell_error_display(v.as_error()); return;
    case CellValue::Kind::RichText: out += rich_text_plain(v.rich_runs()); return;
  }
}

Result<CellValue, std::string> number_input(double value) {
  // The check has to sit here because CellValue::number stores whatever double it is given.
  if (!std::isfinite(value)) {
    return Err(std::string("Cell value must be a finite number (NaN and infinity cannot be stored)"));
  }
  return CellValue::number(value);
}

std::string cell_value_to_text(const CellValue& v) {
  std::string out;
  append_cell_value_text(out, v);
  return out;
}

bool cell_value_is_blank(const CellValue& v) {
  switch (v.kind()) {
    case CellValue::Kind::Empty: return true;
    case CellValue::Kind::Text: return v.text_view().empty();
    case CellValue::Kind::RichText:
      for (const auto& r : v.rich_runs()) {
        if (!r.text.empty()) return false;
      }
      return true;
    // A SpillTarget lands here and is not blank, although its text is empty.
    default: return false;
  }
}

}  // namespace tabvell::core
