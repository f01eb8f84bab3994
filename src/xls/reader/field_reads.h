// Little-endian field reads of the XLS reader's record handlers, each
// failing with the Parse error that names where the data ran out
// ("unexpected end of data at offset 6, need 8 bytes").
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"
#include "xls/biff/biff_bytes.h"
#include "xls/xls_error.h"

namespace tabvell::xls {

inline XlsError data_ran_out(std::size_t offset, std::size_t need) {
  return XlsError::Parse("unexpected end of data at offset " + std::to_string(offset) + ", need " +
                         std::to_string(need) + (need == 1 ? " byte" : " bytes"));
}

inline Result<std::uint8_t, XlsError> read_u8(ByteCursor& c) {
  if (!c.has(1)) return Err(data_ran_out(c.pos(), 1));
  return *c.u8();
}
inline Result<std::uint16_t, XlsError> read_u16(ByteCursor& c) {
  if (!c.has(2)) return Err(data_ran_out(c.pos(), 2));
  return *c.u16();
}
inline Result<std::uint32_t, XlsError> read_u32(ByteCursor& c) {
  if (!c.has(4)) return Err(data_ran_out(c.pos(), 4));
  return *c.u32();
}

}  // namespace tabvell::xls
