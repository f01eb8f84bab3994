// Raw Deflate for the entries of a package being written: large inputs are
// cut into pieces of a fixed size that are compressed on several threads,
// each primed with the 32 KiB before it and ended on a byte boundary, so the
// pieces join into one stream that any inflater reads. The cut points
// depend only on the input's length, so the same input always gives the
// same bytes, however many threads ran.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tabvell::opc {

struct DeflatedBytes {
  std::string data;        // the raw Deflate stream (no zlib or gzip header)
  std::uint32_t crc = 0;   // CRC-32 of the input
  std::uint64_t size = 0;  // length of the input
};

// Compresses at Deflate level 6, a part of a megabyte or more at level 3
// (nearly the same size in a third of the time); none when zlib cannot
// (out of memory).
std::optional<DeflatedBytes> deflate_raw(std::string_view input);
// The same for input given as segments, compressed as if joined.
std::optional<DeflatedBytes> deflate_segments(std::span<const std::string_view> segments);
// The input as a zlib stream (a header, the Deflate data of `deflate_raw`
// and the Adler-32 checksum), the form in which the legacy workbook format
// stores compressed pictures; none when zlib cannot.
std::optional<std::string> deflate_zlib(std::string_view input);

}  // namespace tabvell::opc
