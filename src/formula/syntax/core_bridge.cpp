/*
 * Names error values and turns A1 text into zero-based addresses for the formula code. Address
 * text first goes through a strict one-pass reader, and what that rejects goes on to the core
 * parser, which may still accept it or supplies the failure text.
 */
#include "formula/syntax/core_bridge.h"

namespace tabvell::formula {

std::string_view cell_error_name(CellError error) {
  static constexpr std::string_view kNames[] = {"Null", "Div0", "Value",       "Ref",   "Name",
                                                "Num",  "Na",   "GettingData", "Spill", "Calc"};
  const auto i = static_cast<std::size_t>(error);
  return i < std::size(kNames) ? kNames[i] : std::string_view("Unknown");
}

std::optional<CellAddress> parse_plain_cell_address(std::string_view text) {
  std::size_t i = 0;
  CellAddress a;
  if (i < text.size() && text[i] == '$') {
    a.col_absolute = true;
    ++i;
  }
  unsigned col = 0;
  const std::size_t letters = i;
  // Up to four letters are read so that a fourth is seen and rejected below. XFD gives 24*676 +
  // 6*26 + 4 = 16384, the last column allowed.
  while (i < text.size() && i - letters < 4) {
    const char c = static_cast<char>(text[i] | 0x20);
    if (c < 'a' || c > 'z') break;
    col = col * 26 + static_cast<unsigned>(c - 'a' + 1);
    ++i;
  }
  if (i == letters || i - letters > 3 || col > 16384) return std::nullopt;
  if (i < text.size() && text[i] == '$') {
    a.row_absolute = true;
    ++i;
  }
  std::uint32_t row = 0;
  const std::size_t digits = i;
  // Eight digits at most keep row within 32 bits; a ninth stays unread and fails the end-of-text
  // test.
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - digits < 8) {
    row = row * 10 + static_cast<std::uint32_t>(text[i] - '0');
    ++i;
  }
  if (i != text.size() || i == digits || row < 1 || row > 1048576) return std::nullopt;
  a.col = static_cast<std::uint16_t>(col - 1);
  a.row = row - 1;
  return a;
}

Result<CellAddress, std::string> parse_cell_address(std::string_view text) {
  if (std::optional<CellAddress> plain = parse_plain_cell_address(text)) return *plain;
  auto address = core::parse_cell_address(text);
  if (!address) return Err(address.error().display());
  return *address;
}

}  // namespace tabvell::formula
