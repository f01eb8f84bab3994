/*
 * Formats 16-bit values as zero-padded hexadecimal text; six characters and the terminator fit
 * each eight-byte buffer.
 */
#include "xls/biff/biff_bytes.h"

#include <cstdio>

namespace tabvell::xls {

std::string hex4_upper(std::uint16_t v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%04X", v);
  return buf;
}

std::string hex4_lower(std::uint16_t v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%04x", v);
  return buf;
}

}  // namespace tabvell::xls
