#include "base/os_error.h"

#include <cstring>

#include "base/number_text.h"

namespace tabvell {

std::string os_error_reason(int error_number) {
  char buf[256];
  // The GNU strerror_r may return a static string instead of filling buf.
  const char* text = strerror_r(error_number, buf, sizeof buf);
  return text ? text : "Unknown error";
}

std::string os_error_text(int error_number) {
  std::string out = os_error_reason(error_number);
  out += " (os error ";
  append_int(out, error_number);
  out += ')';
  return out;
}

}  // namespace tabvell
