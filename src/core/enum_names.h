// Enumeration names: each enumerated setting of the model has one typed enum
// whose codes count from 0 and one table of the names spreadsheets use for
// its values (in code order). File readers parse those names, writers and
// the Python layer print them, all through the two functions below.
//
// A table is declared beside its enum:
//   template <> inline constexpr std::string_view kEnumNames<PatternType>[] = {"none", "solid", ...};
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

namespace tabvell::core {

// Specialised for every named enum; the primary template has no names.
template <class E>
inline constexpr std::string_view kEnumNames[] = {std::string_view()};

template <class E>
constexpr std::span<const std::string_view> enum_names() {
  return kEnumNames<E>;
}

// An enum with a name table.
template <class E>
concept NamedEnum = std::is_enum_v<E> && !enum_names<E>().front().empty();

// The name of a value. A code past the table (which no value of the model
// holds) reads as the first name rather than out of bounds.
template <class E>
constexpr std::string_view enum_name(E value) {
  const auto names = enum_names<E>();
  const auto code = static_cast<std::size_t>(value);
  return code < names.size() ? names[code] : names[0];
}

// The value of a name, matched byte for byte (names are case-sensitive);
// none for any other text.
template <class E>
constexpr std::optional<E> parse_enum(std::string_view name) {
  const auto names = enum_names<E>();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<E>(i);
  }
  return std::nullopt;
}

}  // namespace tabvell::core
