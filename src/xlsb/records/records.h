// BIFF12 records: the framing of every record part of an XLSB package (the
// workbook, styles, shared strings, worksheet, table and comments parts),
// the reader that loops over a part record by record, and the readers of the
// two string forms inside payloads (XLWideString, XLNullableWideString).
//
// A record is a type (1 or 2 bytes of 7-bit groups, least significant
// first), a size (1 to 4 bytes of 7-bit groups) and that many payload bytes.
// The reader never trusts the size: a payload is gathered as its bytes
// arrive, so a header that claims more than the part holds costs no more
// memory than the part itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/byte_cursor.h"
#include "xlsb/xlsb_error.h"

namespace tabvell::opc {
class PartStream;
}

namespace tabvell::xlsb {

struct Biff12Record {
  std::uint16_t type = 0;
  std::uint32_t size = 0;
};

// Reads the records of one part, from bytes in memory or from a part's
// stream. The payload of the last record read is valid until the next read.
// At the end of the part (or between the two bytes of a type) a read fails
// with Parse kEndOfStreamText; a part that ends inside a header's size or a
// payload fails with Io; after any failure the reader reads no further.
class RecordReader {
 public:
  explicit RecordReader(ByteView bytes);
  explicit RecordReader(opc::PartStream stream);
  RecordReader(RecordReader&&) noexcept;
  RecordReader& operator=(RecordReader&&) noexcept;
  ~RecordReader();

  XlsbResult<Biff12Record> next();
  ByteView payload() const { return {payload_, size_}; }
  // Bytes of the part read so far.
  std::uint64_t bytes_read() const { return consumed_ + pos_; }
  // Tell the part's stream what the records read made (see
  // opc::PartStream); nothing for bytes in memory.
  void credit(std::uint64_t bytes);
  // False once the work charged is refused: the reader then reads no
  // further, the next read failing with the refusal, which names the part.
  bool charge(std::uint64_t bytes);
  // The rest of the part is passed over (it could not be read): neither
  // the bytes it inflated nor what its records made count against the
  // package any longer, so that the parts read after it are not refused
  // for them.
  void pass_over();

  // For a caller that frames records of its own from here on (a sheet's
  // data read in blocks side by side): up to `size` of the part's next bytes
  // as they stand, straight from the stream once what the reader holds is
  // taken; 0 at the end of the part or after a failure of its stream, which
  // the next record read reports.
  std::size_t take_raw(std::uint8_t* out, std::size_t size);
  // Bytes taken with take_raw and not used, the last ones taken: records
  // are read from them again, then from the part where it stands, and the
  // bytes read count as if they had never been taken.
  void hand_back(ByteView bytes);

 private:
  bool refill();
  bool byte(std::uint8_t& out);
  XlsbResult<Biff12Record> payload(const Biff12Record& header);
  XlsbResult<Biff12Record> gather(const Biff12Record& header);

  std::unique_ptr<opc::PartStream> stream_;
  std::vector<std::uint8_t> chunk_;   // the stream's bytes not yet taken
  const std::uint8_t* data_ = nullptr;
  std::size_t pos_ = 0, end_ = 0;
  std::uint64_t consumed_ = 0;        // bytes of chunks before the current one
  std::vector<std::uint8_t> gather_;  // a payload that crosses chunks
  const std::uint8_t* payload_ = nullptr;
  std::uint32_t size_ = 0;
  std::optional<XlsbError> stream_error_;
  bool refused_ = false;  // the work charged was refused
  bool failed_ = false;
};

// A block whose records a seek passes over whole: from `begin` through the
// next record of type `end`.
struct SkippedBlock {
  std::uint16_t begin = 0;
  std::uint16_t end = 0;
};

// Reads records up to and including the first of type `wanted` (its payload
// is then the reader's), passing over the blocks listed; returns its size.
XlsbResult<std::uint32_t> skip_to_record(RecordReader& reader, std::uint16_t wanted,
                                         std::span<const SkippedBlock> blocks);

// One XLWideString at `offset` of `bytes`: a 32-bit count of UTF-16 units,
// then the units. Returns the text (ill-formed UTF-16 repaired to U+FFFD,
// with one warning) and the bytes it took, 4 + 2 x count.
XlsbResult<std::pair<std::string, std::size_t>> read_wide_string(ByteView bytes, std::size_t offset);

// `count` XLNullableWideStrings from `position`, which moves past what was
// read. An entry is absent when it is null (0xFFFFFFFF), empty, or cannot
// be read (the position then stays); never fails.
std::vector<std::optional<std::string>> read_nullable_wide_strings(ByteView bytes, std::size_t& position,
                                                                   std::size_t count);
// One XLNullableWideString, as an entry of the run above.
std::optional<std::string> read_nullable_wide_string(ByteView bytes, std::size_t& position);

// UTF-16LE units to UTF-8, each unpaired surrogate becoming U+FFFD; sets
// `repaired` when one was replaced.
std::string utf16le_text(const std::uint8_t* units, std::size_t count, bool& repaired);

// The log target of string decoding.
inline constexpr std::string_view kParserLogTarget = "tabvell_xlsb::biff12::parser";

}  // namespace tabvell::xlsb
