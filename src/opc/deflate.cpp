#include "opc/deflate.h"

#include <tbb/parallel_for.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <vector>

namespace tabvell::opc {
namespace {

// Level 6 (zlib's default) for the usual parts; a part of a megabyte or
// more (a large sheet) at level 3, which on such markup gives output a few
// percent larger in a third of the time.
constexpr int kLevel = 6;
constexpr int kLargePartLevel = 3;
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

void compress_piece(std::span<const std::string_view> segments, int level, bool last, Piece& piece) {
  const std::string_view input = segments[piece.segment].substr(piece.begin, piece.end - piece.begin);
  std::string scratch;
  const std::string_view dictionary = dictionary_for(segments, piece, scratch);
  z_stream own{};
  z_stream* zs = nullptr;
  if (dictionary.empty() && input.size() <= kSmallInputBytes) {
    thread_local SmallDeflaters small;
    zs = small.get(level, small_window_bits(input.size()));
    if (!zs) return;
  } else {
    if (deflateInit2(&own, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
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
  // The bound plus the few bytes of the block that ends a piece. zlib takes
  // lengths as unsigned int; pieces are far below that.
  piece.out.resize(deflateBound(zs, static_cast<uLong>(input.size())) + 16);
  zs->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  zs->avail_in = static_cast<uInt>(input.size());
  zs->next_out = reinterpret_cast<Bytef*>(piece.out.data());
  zs->avail_out = static_cast<uInt>(piece.out.size());
  // A middle piece ends with an empty stored block: byte-aligned, not final.
  const int status = deflate(zs, last ? Z_FINISH : Z_SYNC_FLUSH);
  const bool done = last ? status == Z_STREAM_END : status == Z_OK && zs->avail_in == 0;
  piece.out.resize(zs->total_out);
  if (!done) return;
  piece.crc = static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(input.data()), static_cast<uInt>(input.size())));
  piece.ok = true;
}

}  // namespace

std::optional<DeflatedBytes> deflate_segments(std::span<const std::string_view> segments) {
  std::vector<Piece> pieces;
  std::size_t input_size = 0;
  for (const std::string_view segment : segments) input_size += segment.size();
  const int level = input_size >= kLargePartBytes ? kLargePartLevel : kLevel;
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
  auto run = [&](std::size_t i) { compress_piece(segments, level, i + 1 == n, pieces[i]); };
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
  const int level = started_ || buffer_.size() - window_ >= kLargePartBytes ? kLargePartLevel : kLevel;
  started_ = true;
  const auto run = [&](std::size_t i) {
    compress_piece(std::span<const std::string_view>(&whole, 1), level, last && i + 1 == count, pieces[i]);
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
