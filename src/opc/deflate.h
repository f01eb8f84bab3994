// Raw Deflate for the entries of a package being written: large inputs are
// cut into pieces of a fixed size that are compressed on several threads,
// each primed with the 32 KiB before it and ended on a byte boundary, so the
// pieces join into one stream that any inflater reads. The cut points
// depend only on the input's length, so the same input always gives the
// same bytes, however many threads ran.
#pragma once

#include <cstddef>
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

// Compresses at Deflate level 6 (zlib), a part of a megabyte or more at
// ISA-L's level 2 (nearly the same size in a fraction of the time); none
// when the compressor cannot (out of memory).
std::optional<DeflatedBytes> deflate_raw(std::string_view input);
// The same for input given as segments, compressed as if joined.
std::optional<DeflatedBytes> deflate_segments(std::span<const std::string_view> segments);

// Deflates input written in pieces as it comes, holding a few megabytes of
// it at a time: a part made in blocks (a sheet's million note boxes) is
// never held whole. The output is that of deflate_raw over the pieces
// joined.
class DeflateStream {
 public:
  void write(std::string_view bytes);
  // The stream; none when zlib could not (out of memory), then or before.
  std::optional<DeflatedBytes> finish();

 private:
  // Compresses the first `count` whole pieces of the pending input.
  void compress(std::size_t count, bool last);

  std::string buffer_;     // the window before the pending input, then that input
  std::size_t window_ = 0;  // bytes of buffer_ before the pending input
  DeflatedBytes out_;
  bool started_ = false;  // pieces have been compressed at the large-part level
  bool failed_ = false;
};

// CRC-32 of the input (the value zlib's crc32 gives).
std::uint32_t crc32_of(std::string_view input);

// The input as a zlib stream (a header, the Deflate data of `deflate_raw`
// and the Adler-32 checksum), the form in which the legacy workbook format
// stores compressed pictures; none when zlib cannot.
std::optional<std::string> deflate_zlib(std::string_view input);

}  // namespace tabvell::opc
