/*
 * Decodes BIFF12 records from a part's bytes, and the UTF-16 strings inside their payloads. The
 * reader works on a window, data_ from pos_ to end_, which is either the caller's memory or a
 * chunk refilled from the stream. next() decodes a header there and passes it to payload(), which
 * turns to gather() when the payload runs past the window. Failures stick: stream_error_ ends
 * reads from the stream, failed_ ends next() and take_raw(). The string functions keep no state
 * between calls.
 */
#include "xlsb/records/records.h"

#include <algorithm>
#include <cstring>

#include "base/log.h"
#include "base/utf.h"
#include "opc/zip.h"

namespace tabvell::xlsb {
namespace {

// How much of a part's stream is taken at a time. Payloads that lie inside
// one chunk are read in place; the rest are gathered.
constexpr std::size_t kChunkBytes = 64 * 1024;

// A part that ends inside a record is damaged, though worded as the
// stream's end of data.
XlsbError end_of_data() {
  return XlsbError::Io("unexpected end of data inside a BIFF12 record").with_code(ErrorCode::Corrupt);
}

}  // namespace

// The bytes are not copied: they must outlive the reader and the payload views taken from it.
RecordReader::RecordReader(ByteView bytes) : data_(bytes.data()), end_(bytes.size()) {}

RecordReader::RecordReader(opc::PartStream stream)
    : stream_(std::make_unique<opc::PartStream>(std::move(stream))), chunk_(kChunkBytes) {
  // pos_ and end_ are both 0 here, so the first byte asked for triggers the first refill.
  data_ = chunk_.data();
}

// Defaulted here, where opc::PartStream is a complete type, as the unique_ptr needs. A move hands
// over the vectors' heap buffers, so data_ and payload_ still point at the right bytes in the new
// reader; the one moved from keeps stale pointers.
RecordReader::RecordReader(RecordReader&&) noexcept = default;
RecordReader& RecordReader::operator=(RecordReader&&) noexcept = default;
RecordReader::~RecordReader() = default;

void RecordReader::credit(std::uint64_t bytes) {
  if (stream_) stream_->credit(bytes);
}

void RecordReader::pass_over() {
  if (stream_) stream_->pass_over();
}

// Bytes in memory have no budget, so the answer is then true. A stream that has already failed
// gives false without being charged again.
bool RecordReader::charge(std::uint64_t bytes) {
  if (!stream_ || stream_error_) return !stream_error_;
  auto charged = stream_->charge(bytes);
  if (charged) return true;
  const opc::PackageError& e = charged.error();
  stream_error_ = XlsbError::Io(e.kind() == opc::PackageError::Kind::Io ? e.text() : e.display()).with_code(e.code());
  // stream_error_ alone only stops new chunks; this flag also keeps next() from the records still
  // waiting in the current chunk.
  refused_ = true;
  return false;
}

bool RecordReader::refill() {
  if (!stream_ || stream_error_) return false;
  // The old chunk is counted and the window emptied before the read, so a failed read leaves
  // nothing to take and bytes_read() unchanged.
  consumed_ += end_;
  pos_ = end_ = 0;
  // A chunk of bytes handed back is of their size: reads go on in whole chunks.
  if (chunk_.size() != kChunkBytes) {
    chunk_.assign(kChunkBytes, 0);
    chunk_.shrink_to_fit();
    // Both calls above may move the buffer, so data_ is taken after them.
    data_ = chunk_.data();
  }
  auto n = stream_->read(reinterpret_cast<char*>(chunk_.data()), chunk_.size());
  if (!n) {
    const opc::PackageError& e = n.error();
    stream_error_ =
        XlsbError::Io(e.kind() == opc::PackageError::Kind::Io ? e.text() : e.display()).with_code(e.code());
    return false;
  }
  // A read may fill only part of the chunk; bytes past end_ are left from earlier and must not be
  // used. Zero bytes means the end of the part.
  end_ = *n;
  return end_ != 0;
}

std::size_t RecordReader::take_raw(std::uint8_t* out, std::size_t size) {
  if (failed_ || size == 0) return 0;
  // One call serves either the rest of the window or one stream read, never both, so fewer bytes
  // than asked for does not mean the end: callers go on until 0.
  if (pos_ < end_) {
    const std::size_t n = std::min(size, end_ - pos_);
    std::memcpy(out, data_ + pos_, n);
    pos_ += n;
    return n;
  }
  if (!stream_ || stream_error_) return 0;
  // Straight into the caller's buffer: counted as a chunk read and taken whole.
  auto n = stream_->read(reinterpret_cast<char*>(out), size);
  if (!n) {
    const opc::PackageError& e = n.error();
    stream_error_ = XlsbError::Io(e.kind() == opc::PackageError::Kind::Io ? e.text() : e.display());
    return 0;
  }
  // The window was used up (pos_ equal to end_), so moving end_ into consumed_ and zeroing both
  // raises bytes_read() by exactly *n.
  consumed_ += end_ + *n;
  pos_ = end_ = 0;
  return *n;
}

void RecordReader::hand_back(ByteView bytes) {
  if (bytes.empty()) return;
  // What is left of the current chunk follows the bytes handed back.
  std::vector<std::uint8_t> chunk;
  chunk.reserve(bytes.size() + (end_ - pos_));
  chunk.insert(chunk.end(), bytes.begin(), bytes.end());
  chunk.insert(chunk.end(), data_ + pos_, data_ + end_);
  // Keeps consumed_ + pos_ right once pos_ is 0: with consumed_ 1000, pos_ 0 and 300 bytes handed
  // back, it becomes 700.
  consumed_ = consumed_ + pos_ - bytes.size();
  // Frees the old chunk, so a payload view that pointed into it is no longer valid. The new one
  // was filled first, since it copies from the old.
  chunk_ = std::move(chunk);
  data_ = chunk_.data();
  pos_ = 0;
  end_ = chunk_.size();
}

bool RecordReader::byte(std::uint8_t& out) {
  if (pos_ == end_ && !refill()) return false;
  out = data_[pos_++];
  return true;
}

XlsbResult<Biff12Record> RecordReader::next() {
  payload_ = nullptr;
  size_ = 0;
  // Every call after a failure gives the end-of-stream text, whatever went wrong first, so a
  // caller must keep the first error to tell damage from a normal end.
  if (failed_) return Err(XlsbError::Parse(std::string(kEndOfStreamText)));
  auto fail = [&](XlsbError e) -> XlsbResult<Biff12Record> {
    failed_ = true;
    if (stream_error_) return Err(*stream_error_);
    return Err(std::move(e));
  };
  // What the records made was refused: no record is read past that.
  if (refused_) return fail(*stream_error_);
  Biff12Record r;
  // Most headers lie whole in the chunk: read them without the checks.
  if (end_ - pos_ >= 6) {
    const std::uint8_t* h = data_ + pos_;
    std::size_t n = 1;
    r.type = h[0];
    // The low seven bits come first: 0x81 0x01 gives 1 + (1 << 7) = 129.
    if (h[0] & 0x80) r.type = static_cast<std::uint16_t>((h[0] & 0x7F) | ((h[n++] & 0x7F) << 7));
    std::uint32_t size = 0;
    // Four groups of seven bits give at most 2^28 - 1, and the fourth byte ends the size even if
    // its high bit is set. Bytes 0x90 0x03 give 16 + (3 << 7) = 400.
    for (int i = 0; i < 4; ++i) {
      const std::uint8_t c = h[n++];
      size |= static_cast<std::uint32_t>(c & 0x7F) << (7 * i);
      if (!(c & 0x80)) break;
    }
    pos_ += n;
    r.size = size;
    return payload(r);
  }
  std::uint8_t b = 0;
  if (!byte(b)) return fail(XlsbError::Parse(std::string(kEndOfStreamText)));
  r.type = b;
  if (b & 0x80) {
    std::uint8_t b1 = 0;
    if (!byte(b1)) return fail(XlsbError::Parse(std::string(kEndOfStreamText)));
    r.type = static_cast<std::uint16_t>((b & 0x7F) | ((b1 & 0x7F) << 7));
  }
  std::uint32_t size = 0;
  for (int i = 0; i < 4; ++i) {
    if (!byte(b)) return fail(end_of_data());
    size |= static_cast<std::uint32_t>(b & 0x7F) << (7 * i);
    if (!(b & 0x80)) break;
  }
  r.size = size;
  // The payload stays the empty view set at the top, and no refill is tried for a record that may
  // be the part's last.
  if (size == 0) return r;
  return payload(r);
}

XlsbResult<Biff12Record> RecordReader::payload(const Biff12Record& r) {
  // Read in place when the chunk holds the whole payload.
  if (end_ - pos_ >= r.size) {
    payload_ = data_ + pos_;
    pos_ += r.size;
    size_ = r.size;
    return r;
  }
  return gather(r);
}

XlsbResult<Biff12Record> RecordReader::gather(const Biff12Record& r) {
  // The payload crosses the end of the chunk: gather it as its bytes come,
  // never sizing the buffer beyond what has arrived.
  gather_.clear();
  // With 40 bytes left of a 100-byte payload, the first turn copies 40, the next refills and
  // copies 60. The copy must come before the refill, which overwrites the chunk.
  while (gather_.size() < r.size) {
    if (pos_ == end_ && !refill()) {
      failed_ = true;
      if (stream_error_) return Err(*stream_error_);
      return Err(end_of_data());
    }
    const std::size_t take = std::min<std::size_t>(end_ - pos_, r.size - gather_.size());
    gather_.insert(gather_.end(), data_ + pos_, data_ + pos_ + take);
    pos_ += take;
  }
  payload_ = gather_.data();
  size_ = r.size;
  return r;
}

// A record of type `wanted` inside a listed block is passed over. Blocks do not nest: the first
// record of type `end` closes one. If the type never comes, the reader's own error at the end of
// the part is returned.
XlsbResult<std::uint32_t> skip_to_record(RecordReader& reader, std::uint16_t wanted,
                                         std::span<const SkippedBlock> blocks) {
  while (true) {
    TABVELL_TRY(r, reader.next());
    if (r.type == wanted) return r.size;
    for (const SkippedBlock& block : blocks) {
      if (block.begin != r.type) continue;
      while (true) {
        TABVELL_TRY(inner, reader.next());
        if (inner.type == block.end) break;
      }
      break;
    }
  }
}

// The caller must have checked that 2 x count bytes are there. `repaired` is only ever set, so it
// has to start out false.
std::string utf16le_text(const std::uint8_t* p, std::size_t count, bool& repaired) {
  std::string out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const char32_t u = le16(p + 2 * i);
    if (u < 0x80) {
      out.push_back(static_cast<char>(u));
    } else if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count) {
      const char32_t v = le16(p + 2 * (i + 1));
      if (v >= 0xDC00 && v <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; the extra ++i steps over the
        // second unit.
        append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
        ++i;
      } else {
        // Only the first unit is replaced; the one after it is decoded by itself on the next turn.
        append_utf8(out, kReplacementChar);
        repaired = true;
      }
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      append_utf8(out, kReplacementChar);
      repaired = true;
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

XlsbResult<std::pair<std::string, std::size_t>> read_wide_string(ByteView bytes, std::size_t offset) {
  // The offset is compared first because the unsigned subtraction would wrap if it lay past the
  // end.
  if (offset > bytes.size() || bytes.size() - offset < 4) {
    return Err(XlsbError::Parse("wide_str: buffer too short for length"));
  }
  const std::uint64_t count = le32(bytes.data() + offset);
  // Doubled in 64 bits, so a huge count cannot wrap round and pass the length check.
  const std::uint64_t length = 2 * count;
  const std::size_t available = bytes.size() - offset - 4;
  if (length > available) {
    return Err(XlsbError::Parse("wide_str: need " + std::to_string(length) + " bytes but only " +
                                std::to_string(available) + " available"));
  }
  bool repaired = false;
  std::string text = utf16le_text(bytes.data() + offset + 4, static_cast<std::size_t>(count), repaired);
  if (repaired) TABVELL_LOG(LogLevel::kWarn, kParserLogTarget, "wide_str: UTF-16LE decoding had errors");
  return std::pair{std::move(text), static_cast<std::size_t>(4 + length)};
}

std::optional<std::string> read_nullable_wide_string(ByteView bytes, std::size_t& position) {
  if (position > bytes.size() || bytes.size() - position < 4) return std::nullopt;
  // Tested before the general read, which would take the null marker for a count and fail without
  // moving the position.
  if (le32(bytes.data() + position) == 0xFFFFFFFFu) {
    position += 4;
    return std::nullopt;
  }
  auto read = read_wide_string(bytes, position);
  if (!read) return std::nullopt;
  position += read->second;
  if (read->first.empty()) return std::nullopt;
  return std::move(read->first);
}

std::vector<std::optional<std::string>> read_nullable_wide_strings(ByteView bytes, std::size_t& position,
                                                                   std::size_t count) {
  std::vector<std::optional<std::string>> out;
  out.reserve(std::min<std::size_t>(count, 16));
  // After an entry that cannot be read the position stands still, so all later ones come out
  // absent too; the result still has `count` entries.
  for (std::size_t i = 0; i < count; ++i) out.push_back(read_nullable_wide_string(bytes, position));
  return out;
}

}  // namespace tabvell::xlsb
