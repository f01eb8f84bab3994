// The signature of a worksheet function: the kind of each of its arguments,
// which tells the dispatcher how to evaluate and convert it before the
// routine runs. Spelled as letters in the catalogue rows.
//
// Argument kinds (one letter each in the signature):
//   n  number: a number; TRUE/FALSE as 1/0; numeric text as its number;
//      Empty as 0; other text #VALUE!
//   i  integer: a number truncated toward zero; not finite or beyond 2^63
//      gives #NUM!
//   t  text: a text; numbers as their text; TRUE/FALSE; Empty as ""
//   b  logical: numbers (not 0 is TRUE), booleans, the texts TRUE/FALSE,
//      Empty as FALSE; other text #VALUE!
//   v  any single value as it is (error values included)
//   r  the reference written (its rectangles), or the value when the
//      argument is no reference (evaluated when asked for)
//   a  a range (read in place), an array or a single value, taken whole
//   e  one value given as a range or array too, taken whole like a (the
//      routine reads its first element), except that in a legacy formula a
//      range stands for the cell the implicit intersection picks
//   z  lazy: evaluated only when the routine asks (a.eval(i))
// For n, i, t and b an error value, and for n, i, b a value of the wrong
// kind, decides the call's result without running the routine; arguments
// are checked left to right. When an argument of kind n, i, t, b or v is an
// array (or a range of several cells), the call is lifted: the routine runs
// once per element, arrays of different shapes broadcast (a single row,
// column or element repeats; positions outside an array read #N/A), and
// the results form an array. Arguments of kinds r and a stay whole, and
// lazy ones are evaluated and take part element by element.
//
// The signature lists the kinds in argument order; a group in brackets
// repeats for the rest of the arguments: "n" one number, "nn[a]" two
// numbers then any number of ranges, "[zz]" pairs of lazy arguments.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tabvell::formula {

// What the dispatcher makes of one argument; the letters of the signatures
// above.
enum class ArgKind : std::uint8_t { kNumber, kInteger, kText, kLogical, kScalar, kReference, kRange, kElement, kLazy };

// Whether arguments of the kind are read one element at a time (and so
// lift the call over an array).
constexpr bool is_scalar_kind(ArgKind k) { return k <= ArgKind::kScalar; }

// The kinds of a routine's arguments: a fixed prefix, then a group that
// repeats for any further arguments.
struct Signature {
  static constexpr std::size_t kMaxKinds = 12;
  std::array<ArgKind, kMaxKinds> kinds{};
  std::uint8_t fixed = 0;  // kinds[0, fixed)
  std::uint8_t group = 0;  // kinds[fixed, fixed + group) repeating

  constexpr ArgKind kind(std::size_t i) const {
    if (i < fixed) return kinds[i];
    if (group == 0) return ArgKind::kLazy;  // beyond the signature: left alone
    return kinds[fixed + (i - fixed) % group];
  }
  constexpr bool any(ArgKind k) const {
    for (std::size_t i = 0; i < std::size_t{fixed} + group; ++i) {
      if (kinds[i] == k) return true;
    }
    return false;
  }
};

// The signature spelled as in the table rows; a bad spelling does not
// compile.
consteval Signature sig(std::string_view pattern) {
  Signature s;
  std::size_t n = 0;
  bool in_group = false, had_group = false;
  for (char c : pattern) {
    if (c == '[') {
      if (in_group || had_group) throw "one bracketed group, at the end";
      in_group = true;
      s.fixed = static_cast<std::uint8_t>(n);
      continue;
    }
    if (c == ']') {
      if (!in_group || n == s.fixed) throw "an empty or unopened group";
      in_group = false;
      had_group = true;
      s.group = static_cast<std::uint8_t>(n - s.fixed);
      continue;
    }
    if (had_group) throw "nothing may follow the group";
    if (n == Signature::kMaxKinds) throw "too many kinds";
    ArgKind k{};
    switch (c) {
      case 'n': k = ArgKind::kNumber; break;
      case 'i': k = ArgKind::kInteger; break;
      case 't': k = ArgKind::kText; break;
      case 'b': k = ArgKind::kLogical; break;
      case 'v': k = ArgKind::kScalar; break;
      case 'r': k = ArgKind::kReference; break;
      case 'a': k = ArgKind::kRange; break;
      case 'e': k = ArgKind::kElement; break;
      case 'z': k = ArgKind::kLazy; break;
      default: throw "unknown kind letter";
    }
    s.kinds[n++] = k;
  }
  if (in_group) throw "unclosed group";
  if (!had_group) s.fixed = static_cast<std::uint8_t>(n);
  return s;
}

}  // namespace tabvell::formula
