// Inflating a zlib stream (a header, Deflate data and an Adler-32 checksum)
// held in memory, with the inflater the package reader uses. The output
// grows as the bytes come, never sized from a size the data declares, and
// stops at a limit the caller gives: a few bytes of input cannot make a
// large allocation or a long run, however much they claim to hold.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_cursor.h"

namespace tabvell::opc {

struct Inflated {
  enum class End : std::uint8_t {
    kComplete,   // the stream ended within the limit and its checksum matched
    kPastLimit,  // the stream holds more than the limit: `bytes` holds the first `limit` bytes
    kCutShort,   // the input ended inside the stream
    kDamaged,    // not a valid stream
  };
  Bytes bytes;
  End end = End::kDamaged;
};

Inflated inflate_zlib(ByteView input, std::size_t limit);

}  // namespace tabvell::opc
