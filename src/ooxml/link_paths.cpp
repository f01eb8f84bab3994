#include "ooxml/link_paths.h"

#include "base/unicode.h"

namespace tabvell::ooxml {
namespace {

bool is_drive(std::string_view text) {
  return text.size() >= 2 && text[1] == ':' && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string book_path_of_target(std::string_view target) {
  // Escapes of the URI form ("%20") read as the characters they stand for.
  std::string text;
  for (std::size_t i = 0; i < target.size(); ++i) {
    if (target[i] == '%' && i + 2 < target.size() && hex_digit(target[i + 1]) >= 0 && hex_digit(target[i + 2]) >= 0) {
      text += static_cast<char>(hex_digit(target[i + 1]) * 16 + hex_digit(target[i + 2]));
      i += 2;
    } else {
      text += target[i];
    }
  }
  std::string_view rest = text;
  std::string out;
  if (rest.size() >= 5 && ascii_equal_ignore_case(rest.substr(0, 5), "file:")) {
    rest.remove_prefix(5);
    if (rest.starts_with("///")) {
      rest.remove_prefix(3);
      // "file:///C:..." and "file:///\\server\..." hold a Windows path; any
      // other is a path from the root.
      if (!is_drive(rest) && !rest.starts_with("\\\\") && !rest.starts_with("//")) out = "\\";
    } else if (rest.starts_with("//")) {
      // "file://server/share/a.xls": a share of another machine.
      out = "\\\\";
      rest.remove_prefix(2);
    }
  } else if (rest.size() > 2 && rest[0] == '/' && is_drive(rest.substr(1))) {
    rest.remove_prefix(1);
  }
  for (const char c : rest) out += c == '/' ? '\\' : c;
  return out;
}

std::string target_of_book_path(std::string_view path) {
  // Paths on a drive or a share as spreadsheet programs write them: a file
  // URI holding the Windows path; others (relative to the workbook's
  // folder) as a relative reference. What a URI cannot hold as it is
  // (blanks, "%", "#", "<", ...) is escaped either way.
  static constexpr std::string_view kEscaped = " %#<>\"{}|^`";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  const bool absolute = is_drive(path) || path.starts_with("\\\\");
  if (absolute) out = "file:///";
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || kEscaped.find(c) != std::string_view::npos) {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c == '\\' && !absolute ? '/' : c;
    }
  }
  return out;
}

}  // namespace tabvell::ooxml
