#include "opc/deflate.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <tbb/parallel_for.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "base/vector_state.h"

namespace tabvell::opc {
namespace {

// Level 6 (zlib's default) for the usual parts. A part of a megabyte or
// more (a large sheet, a drawing of many objects) goes to ISA-L's level 2,
// which on such markup compresses as well as zlib's level 3 (within a few
// percent, often better) in a fifth of its time: compressing is most of
// what saving a large package costs.
constexpr int kLevel = 6;
constexpr int kLargePartLevel = 2;  // ISA-L's
constexpr std::size_t kLargePartBytes = std::size_t{1} << 20;
// Big enough that priming and the empty block closing each piece cost
// nothing measurable, small enough that a part of a few megabytes spreads
// over the cores.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;
constexpr std::size_t kWindow = 32768;

// A run of input bytes compressed as one unit.
struct Piece {
  std::size_t segment = 0;
  std::size_t begin = 0;  // within the segment
  std::size_t end = 0;
  std::string out;
  std::uint32_t crc = 0;
  bool ok = false;
};

// The (at most) 32 KiB of input before a piece, which primes its window so
// matches reach back across the cut.
std::string_view dictionary_for(std::span<const std::string_view> segments, const Piece& p, std::string& scratch) {
  if (p.begin >= kWindow) return segments[p.segment].substr(p.begin - kWindow, kWindow);
  // Gathered from the segments before it.
  scratch.assign(segments[p.segment].substr(0, p.begin));
  for (std::size_t s = p.segment; s-- > 0 && scratch.size() < kWindow;) {
    const std::string_view seg = segments[s];
    const std::size_t take = std::min(seg.size(), kWindow - scratch.size());
    scratch.insert(0, seg.substr(seg.size() - take));
  }
  return scratch;
}

// Inputs up to this size that need no dictionary are compressed by a
// deflate state sized to them and kept by the thread from part to part:
// setting up a full one (a quarter of a megabyte, cleared) for each of a
// hundred thousand small parts, such as form controls' properties, costs
// more than compressing them.
constexpr int kSmallWindowBits = 14;
constexpr std::size_t kSmallInputBytes = std::size_t{1} << kSmallWindowBits;

// The smallest window, of 512 bytes to 16 KiB, that holds the input: with
// the input's length alone deciding it (and a state kept being reset to
// what a new one would be), the same input always gives the same bytes.
int small_window_bits(std::size_t size) {
  int bits = 9;
  while (bits < kSmallWindowBits && (std::size_t{1} << bits) < size) ++bits;
  return bits;
}

class SmallDeflaters {
 public:
  SmallDeflaters() = default;
  SmallDeflaters(const SmallDeflaters&) = delete;
  SmallDeflaters& operator=(const SmallDeflaters&) = delete;
  ~SmallDeflaters() {
    for (Slot& s : slots_) {
      if (s.ready) deflateEnd(&s.zs);
    }
  }

  // A state for `level` with a window of 2^bits bytes, as new; null when
  // zlib cannot make one.
  z_stream* get(int level, int bits) {
    Slot& s = slots_[static_cast<std::size_t>(bits - 9)];
    if (s.ready && s.level == level) {
      if (deflateReset(&s.zs) == Z_OK) return &s.zs;
      deflateEnd(&s.zs);
      s.ready = false;
    } else if (s.ready) {
      deflateEnd(&s.zs);
      s.ready = false;
    }
    s.zs = z_stream{};
    // The hash table no larger than the window it indexes.
    if (deflateInit2(&s.zs, level, Z_DEFLATED, -bits, std::max(1, bits - 7), Z_DEFAULT_STRATEGY) != Z_OK) {
      return nullptr;
    }
    s.ready = true;
    s.level = level;
    return &s.zs;
  }

 private:
  struct Slot {
    z_stream zs{};
    int level = 0;
    bool ready = false;
  };
  std::array<Slot, kSmallWindowBits - 8> slots_{};
};

// Room for a piece's output, kept by the thread: the output is gathered
// from it, so no piece pays for allocating and first touching room for the
// bound of its input (a megabyte) when it compresses to a few kilobytes.
constexpr std::size_t kRoomBytes = std::size_t{256} << 10;

std::uint8_t* output_room() {
  thread_local const std::unique_ptr<std::uint8_t[]> room(new std::uint8_t[kRoomBytes]);
  return room.get();
}

// What ISA-L's compressor needs at the large-part level (some 400 KiB),
// kept by the thread from piece to piece.
struct LargeDeflater {
  static constexpr std::size_t kLevelBytes = ISAL_DEF_LVL2_DEFAULT;
  isal_zstream stream{};
  std::unique_ptr<std::uint8_t[]> level_buffer{new std::uint8_t[kLevelBytes]};
};

bool compress_large(std::string_view input, std::string_view dictionary, bool last, std::string& out) {
  thread_local const std::unique_ptr<LargeDeflater> kept = std::make_unique<LargeDeflater>();
  LargeDeflater& deflater = *kept;
  isal_zstream& s = deflater.stream;
  isal_deflate_init(&s);
  s.level = kLargePartLevel;
  s.level_buf = deflater.level_buffer.get();
  s.level_buf_size = static_cast<std::uint32_t>(LargeDeflater::kLevelBytes);
  // A middle piece ends with an empty stored block: byte-aligned, not final.
  s.flush = SYNC_FLUSH;
  s.end_of_stream = last ? 1 : 0;
  auto* dict = reinterpret_cast<std::uint8_t*>(const_cast<char*>(dictionary.data()));
  bool ok = dictionary.empty() || isal_deflate_set_dict(&s, dict, static_cast<std::uint32_t>(dictionary.size())) == COMP_OK;
  s.next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(input.data()));
  s.avail_in = static_cast<std::uint32_t>(input.size());
  std::uint8_t* room = output_room();
  while (ok) {
    s.next_out = room;
    s.avail_out = static_cast<std::uint32_t>(kRoomBytes);
    ok = isal_deflate(&s) == COMP_OK;
    out.append(reinterpret_cast<const char*>(room), kRoomBytes - s.avail_out);
    // Room left over: the input is taken and flushed (and the stream ended).
    if (s.avail_out > 0) {
      ok = ok && s.avail_in == 0 && (!last || s.internal_state.state == ZSTATE_END);
      break;
    }
  }
  clear_upper_vector_state();
  return ok;
}

bool compress_small_or_usual(std::string_view input, std::string_view dictionary, bool last, std::string& out) {
  z_stream own{};
  z_stream* zs = nullptr;
  if (dictionary.empty() && input.size() <= kSmallInputBytes) {
    thread_local SmallDeflaters small;
    zs = small.get(kLevel, small_window_bits(input.size()));
    if (!zs) return false;
  } else {
    if (deflateInit2(&own, kLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    zs = &own;
  }
  struct End {
    z_stream* own;
    ~End() {
      if (own) deflateEnd(own);
    }
  } end{zs == &own ? &own : nullptr};
  if (!dictionary.empty()) {
    deflateSetDictionary(zs, reinterpret_cast<const Bytef*>(dictionary.data()), static_cast<uInt>(dictionary.size()));
  }
  // zlib takes lengths as unsigned int; pieces are far below that.
  zs->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  zs->avail_in = static_cast<uInt>(input.size());
  std::uint8_t* room = output_room();
  for (;;) {
    zs->next_out = room;
    zs->avail_out = static_cast<uInt>(kRoomBytes);
    // A middle piece ends with an empty stored block: byte-aligned, not final.
    const int status = deflate(zs, last ? Z_FINISH : Z_SYNC_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) return false;
    out.append(reinterpret_cast<const char*>(room), kRoomBytes - zs->avail_out);
    if (zs->avail_out > 0) return last ? status == Z_STREAM_END : zs->avail_in == 0;
  }
}

void compress_piece(std::span<const std::string_view> segments, bool large, bool last, Piece& piece) {
  const std::string_view input = segments[piece.segment].substr(piece.begin, piece.end - piece.begin);
  std::string scratch;
  const std::string_view dictionary = dictionary_for(segments, piece, scratch);
  const bool done = large ? compress_large(input, dictionary, last, piece.out)
                          : compress_small_or_usual(input, dictionary, last, piece.out);
  if (!done) return;
  piece.crc = crc32_of(input);
  piece.ok = true;
}

}  // namespace

std::optional<DeflatedBytes> deflate_segments(std::span<const std::string_view> segments) {
  std::vector<Piece> pieces;
  std::size_t input_size = 0;
  for (const std::string_view segment : segments) input_size += segment.size();
  const bool large = input_size >= kLargePartBytes;
  for (std::size_t s = 0; s < segments.size(); ++s) {
    for (std::size_t b = 0; b < segments[s].size(); b += kPieceBytes) {
      pieces.push_back(Piece{s, b, std::min(segments[s].size(), b + kPieceBytes), {}, 0, false});
    }
  }
  const std::string_view none;
  if (pieces.empty()) {
    segments = std::span<const std::string_view>(&none, 1);
    pieces.push_back(Piece{});
  }
  const std::size_t n = pieces.size();
  auto run = [&](std::size_t i) { compress_piece(segments, large, i + 1 == n, pieces[i]); };
  if (n == 1) {
    run(0);
  } else {
    tbb::parallel_for(std::size_t{0}, n, run);
  }
  DeflatedBytes out;
  std::size_t total = 0;
  for (const Piece& p : pieces) {
    if (!p.ok) return std::nullopt;
    total += p.out.size();
  }
  out.data.reserve(total);
  uLong crc = crc32(0, nullptr, 0);
  for (const Piece& p : pieces) {
    out.data += p.out;
    crc = crc32_combine(crc, p.crc, static_cast<z_off_t>(p.end - p.begin));
    out.size += p.end - p.begin;
  }
  out.crc = static_cast<std::uint32_t>(crc);
  return out;
}

namespace {

// Pieces compressed together while a stream is written: enough to keep the
// cores busy, few enough that little input is held.
constexpr std::size_t kStreamBatchPieces = 8;

}  // namespace

void DeflateStream::write(std::string_view bytes) {
  if (failed_) return;
  buffer_.append(bytes);
  // Whole pieces are compressed once more input follows them (the last
  // piece ends the stream); a piece is cut where deflate_raw cuts it.
  while (buffer_.size() - window_ > kStreamBatchPieces * kPieceBytes) compress(kStreamBatchPieces, false);
}

void DeflateStream::compress(std::size_t count, bool last) {
  const std::string_view whole = buffer_;
  std::vector<Piece> pieces;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t begin = window_ + i * kPieceBytes;
    pieces.push_back(Piece{0, begin, std::min(buffer_.size(), begin + kPieceBytes), {}, 0, false});
  }
  // The level of deflate_raw: the large part's once the input reaches a
  // piece's size.
  const bool large = started_ || buffer_.size() - window_ >= kLargePartBytes;
  started_ = true;
  const auto run = [&](std::size_t i) {
    compress_piece(std::span<const std::string_view>(&whole, 1), large, last && i + 1 == count, pieces[i]);
  };
  if (count == 1) {
    run(0);
  } else {
    tbb::parallel_for(std::size_t{0}, count, run);
  }
  for (const Piece& p : pieces) {
    if (!p.ok) {
      failed_ = true;
      return;
    }
    out_.data += p.out;
    out_.crc = static_cast<std::uint32_t>(crc32_combine(out_.crc, p.crc, static_cast<z_off_t>(p.end - p.begin)));
    out_.size += p.end - p.begin;
  }
  // Keep the window the next piece is primed with.
  const std::size_t end = pieces.back().end;
  const std::size_t keep = std::min(end, kWindow);
  buffer_.erase(0, end - keep);
  window_ = keep;
}

std::optional<DeflatedBytes> DeflateStream::finish() {
  if (!failed_) {
    const std::size_t pending = buffer_.size() - window_;
    // An empty input is one empty final piece.
    compress(pending == 0 ? 1 : (pending + kPieceBytes - 1) / kPieceBytes, true);
  }
  if (failed_) return std::nullopt;
  return std::move(out_);
}

// By ISA-L: several times faster than zlib's.
std::uint32_t crc32_of(std::string_view input) {
  const std::uint32_t crc = crc32_gzip_refl(0, reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
  clear_upper_vector_state();  // ISA-L returns with the AVX state dirty
  return crc;
}

std::optional<DeflatedBytes> deflate_raw(std::string_view input) {
  return deflate_segments(std::span<const std::string_view>(&input, 1));
}

std::optional<std::string> deflate_zlib(std::string_view input) {
  std::optional<DeflatedBytes> raw = deflate_raw(input);
  if (!raw) return std::nullopt;
  // Deflate with a 32 KiB window, default level; the checksum big-endian.
  std::string out = "\x78\x9C";
  out.reserve(raw->data.size() + 6);
  out += raw->data;
  uLong sum = adler32(0, nullptr, 0);
  for (std::size_t at = 0; at < input.size();) {
    const uInt n = static_cast<uInt>(std::min<std::size_t>(input.size() - at, 1u << 30));
    sum = adler32(sum, reinterpret_cast<const Bytef*>(input.data() + at), n);
    at += n;
  }
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((sum >> shift) & 0xFF));
  return out;
}

}  // namespace tabvell::opc
