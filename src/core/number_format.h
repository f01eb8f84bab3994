// NumberFormat: the number format of a style: General, a built-in format by
// id, or a custom format code; with the built-in code table and the test
// whether a format shows a date or a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/enum_names.h"

namespace tabvell::core {

struct NumberFormat {
  enum class Type : std::uint8_t { General = 0, BuiltIn = 1, Custom = 2 };

  Type type = Type::General;
  std::uint32_t id = 0;         // BuiltIn
  std::string format_string;    // Custom

  static NumberFormat general() { return {}; }
  static NumberFormat built_in(std::uint32_t id) { return {Type::BuiltIn, id, {}}; }
  static NumberFormat custom(std::string code) { return {Type::Custom, 0, std::move(code)}; }

  // Same variant; same id for built-in, same code bytes for custom.
  friend bool operator==(const NumberFormat& x, const NumberFormat& y) {
    if (x.type != y.type) return false;
    if (x.type == Type::BuiltIn) return x.id == y.id;
    if (x.type == Type::Custom) return x.format_string == y.format_string;
    return true;
  }
};

template <>
inline constexpr std::string_view kEnumNames<NumberFormat::Type>[] = {"general", "builtin", "custom"};

// The code text: "General", the built-in table entry ("General" for ids
// without a code of their own), or the custom code.
std::string_view number_format_code(const NumberFormat& format);
// Whether the format shows dates or times (built-in 14-22 and 45-47, or a
// custom code with a date or time token outside quotes and brackets).
bool is_date_number_format(const NumberFormat& format);

}  // namespace tabvell::core
