#include "base/os_error.h"

#include <cstring>

#include "base/number_text.h"

namespace tabvell {

std::string os_error_text(int error_number) {
  char buf[256];
  // The GNU strerror_r may return a static string instead of filling buf.
  const char* text = strerror_r(error_number, buf, sizeof buf);
  std::string out = text ? text : "Unknown error";
  out += " (os error ";
  append_int(out, error_number);
  out += ')';
  return out;
}

int os_error_number(std::string_view message) {
  constexpr std::string_view kMarker = " (os error ";
  if (!message.ends_with(')')) return 0;
  const std::size_t at = message.rfind(kMarker);
  if (at == std::string_view::npos) return 0;
  const std::string_view digits = message.substr(at + kMarker.size(), message.size() - 1 - at - kMarker.size());
  if (digits.empty() || digits.size() > 4) return 0;
  int number = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return 0;
    number = number * 10 + (c - '0');
  }
  // The system's description must lead the number, so that a text which
  // merely ends in the same marker does not count.
  return number != 0 && message.ends_with(os_error_text(number)) ? number : 0;
}

}  // namespace tabvell
