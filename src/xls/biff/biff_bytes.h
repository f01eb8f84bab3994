// The little-endian cursor and byte helpers of the BIFF8 codecs (shared with
// the other binary formats, base/byte_cursor.h), and the hexadecimal texts
// their messages use.
#pragma once

#include <cstdint>
#include <string>

#include "base/byte_cursor.h"

namespace tabvell::xls {

using tabvell::ByteCursor;
using tabvell::Bytes;
using tabvell::ByteView;
using tabvell::le16;
using tabvell::le32;
using tabvell::le_f64;
using tabvell::put_bytes;
using tabvell::put_f64;
using tabvell::put_i32;
using tabvell::put_u16;
using tabvell::put_u32;
using tabvell::put_u8;
using tabvell::put_zeros;

// "0x" and four upper-case hexadecimal digits; the same in lower case.
std::string hex4_upper(std::uint16_t v);
std::string hex4_lower(std::uint16_t v);

}  // namespace tabvell::xls
