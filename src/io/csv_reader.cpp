#include "io/csv_reader.h"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/number_text.h"
#include "base/utf.h"

namespace tabvell::io {
namespace {

constexpr std::size_t kChunk = 64 * 1024;
// What plain_fields gives for a record it read whole.
constexpr std::size_t kRecordRead = static_cast<std::size_t>(-1);

// Finds the first of three bytes. Fields are short and most bytes are none
// of the three: sixteen bytes are compared at once (SSE2, which every x86-64
// has), then eight in a word, then one by one.
class ByteFinder {
 public:
  ByteFinder(char a, char b, char c)
      : a_(a),
        b_(b),
        c_(c),
        ma_(kOnes * static_cast<unsigned char>(a)),
        mb_(kOnes * static_cast<unsigned char>(b)),
        mc_(kOnes * static_cast<unsigned char>(c)) {
#if defined(__SSE2__)
    va_ = _mm_set1_epi8(a);
    vb_ = _mm_set1_epi8(b);
    vc_ = _mm_set1_epi8(c);
#endif
  }

  // The first byte in [p, end) equal to one of the three, or end.
  const char* find(const char* p, const char* end) const {
#if defined(__SSE2__)
    while (end - p >= 16) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i hit =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, va_), _mm_cmpeq_epi8(x, vb_)), _mm_cmpeq_epi8(x, vc_));
      if (const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit))) return p + std::countr_zero(mask);
      p += 16;
    }
#endif
    // A byte of the word equal to the byte repeated in m leaves a zero byte
    // in w ^ m; the lowest such byte is found exactly (a false mark can only
    // stand above a true one).
    while (end - p >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      if constexpr (std::endian::native == std::endian::little) {
        if (const std::uint64_t hit = zero_bytes(w ^ ma_) | zero_bytes(w ^ mb_) | zero_bytes(w ^ mc_)) {
          return p + std::countr_zero(hit) / 8;
        }
      } else if (zero_bytes(w ^ ma_) | zero_bytes(w ^ mb_) | zero_bytes(w ^ mc_)) {
        break;
      }
      p += 8;
    }
    while (p < end && *p != a_ && *p != b_ && *p != c_) ++p;
    return p;
  }

 private:
  static constexpr std::uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
  static std::uint64_t zero_bytes(std::uint64_t v) { return (v - kOnes) & ~v & kHighs; }

  char a_, b_, c_;
  std::uint64_t ma_, mb_, mc_;
#if defined(__SSE2__)
  __m128i va_, vb_, vc_;
#endif
};

// Whether every byte of [p, end) is ASCII, eight at a time.
bool all_ascii(const char* p, const char* end) {
  std::uint64_t any = 0;
  for (; end - p >= 8; p += 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    any |= w;
  }
  for (; p < end; ++p) any |= static_cast<unsigned char>(*p);
  return (any & 0x8080808080808080u) == 0;
}

void append_position(std::string& out, std::uint64_t v) { append_uint(out, v); }

}  // namespace

CsvRecordReader::CsvRecordReader(ByteSource& source, char delimiter, char quote, bool at_input_start)
    : source_(source),
      delimiter_(delimiter),
      quote_(quote),
      buf_(kChunk + kReadableAfter),
      first_chunk_(at_input_start),
      plain_scan_(delimiter != quote && delimiter != '\n' && delimiter != '\r' && quote != '\n' && quote != '\r') {}

bool CsvRecordReader::refill(std::size_t& at, std::size_t& write) {
  if (at_end_) return false;
  if (const std::size_t keep = record_start_; keep > 0) {
    std::memmove(buf_.data(), buf_.data() + keep, buf_len_ - keep);
    buf_len_ -= keep;
    at -= keep;
    write -= keep;
    for (auto& [begin, end] : fields_) begin -= keep, end -= keep;
    record_start_ = 0;
    base_ += keep;
  }
  // A record longer than the buffer grows it.
  std::size_t room = buf_.size() - kReadableAfter;
  if (room - buf_len_ < kChunk / 4) {
    room *= 2;
    buf_.resize(room + kReadableAfter);
  }
  auto got = source_.read(buf_.data() + buf_len_, room - buf_len_);
  if (!got) {
    io_error_ = got.error();
    at_end_ = true;
    return false;
  }
  if (*got == 0) {
    at_end_ = true;
    return false;
  }
  if (first_chunk_) {
    first_chunk_ = false;
    // A UTF-8 byte-order mark at the very start is not part of the text.
    // (A mark split over two reads cannot happen: reads give at least three
    // bytes unless the input is shorter.)
    const auto* u = reinterpret_cast<const unsigned char*>(buf_.data());
    if (buf_len_ == 0 && *got >= 3 && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF) at += 3;
  }
  buf_len_ += *got;
  return true;
}

Result<bool, std::string> CsvRecordReader::finish_record() {
  const std::uint64_t index = record_index_++;
  if (!have_expected_) {
    have_expected_ = true;
    expected_fields_ = fields_.size();
  } else if (fields_.size() != expected_fields_) {
    std::string t = "record ";
    append_position(t, index);
    t += " (line: ";
    append_position(t, record_line_);
    t += ", byte: ";
    append_position(t, record_byte_);
    t += "): found record with ";
    append_position(t, fields_.size());
    t += " fields, but the previous record has ";
    append_position(t, expected_fields_);
    t += " fields";
    return Err(std::move(t));
  }
  // Fields must be text: report the first one that is not valid UTF-8 (a
  // record all ASCII, the most common, is found so at once).
  if (record_ascii_ || all_ascii(buf_.data() + record_start_, buf_.data() + pos_)) return true;
  for (std::size_t f = 0; f < fields_.size(); ++f) {
    const std::size_t bad = find_invalid_utf8(field(f));
    if (bad == std::string_view::npos) continue;
    std::string t = "record ";
    append_position(t, index);
    t += " (line ";
    append_position(t, record_line_);
    t += ", field: ";
    append_position(t, f);
    t += ", byte: ";
    append_position(t, record_byte_);
    t += "): invalid UTF-8 in field ";
    append_position(t, f);
    t += " near byte index ";
    append_position(t, bad);
    return Err(std::move(t));
  }
  return true;
}

std::size_t CsvRecordReader::plain_fields(std::size_t at) {
#if defined(__SSE2__)
  // Each sixteen bytes give masks of their delimiters, quotes and line
  // ends; the fields are the runs between the delimiters before the first
  // line end, found bit by bit, with no look at the bytes between.
  const char* const b = buf_.data();
  const std::size_t len = buf_len_;
  const __m128i delimiter = _mm_set1_epi8(delimiter_), quote = _mm_set1_epi8(quote_);
  const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
  std::size_t field = at;  // where the field being read starts
  unsigned high = 0;       // the record's bytes above 0x7F met
  for (std::size_t chunk = at; chunk < len; chunk += 16) {
    // (Past the buffer's bytes are the kReadableAfter ones, not looked at.)
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + chunk));
    const unsigned in_buffer = len - chunk >= 16 ? 0xFFFFu : (1u << (len - chunk)) - 1;
    const auto mask = [&](__m128i hits) { return static_cast<unsigned>(_mm_movemask_epi8(hits)) & in_buffer; };
    const unsigned ends = mask(_mm_or_si128(_mm_cmpeq_epi8(x, lf), _mm_cmpeq_epi8(x, cr)));
    // The bytes of the record in this chunk: those before its end.
    const unsigned mine = ends != 0 ? (ends & (0u - ends)) - 1 : in_buffer;
    unsigned delimiters = mask(_mm_cmpeq_epi8(x, delimiter)) & mine;
    const unsigned quotes = mask(_mm_cmpeq_epi8(x, quote)) & mine;
    if (quotes != 0) delimiters &= (quotes & (0u - quotes)) - 1;
    for (; delimiters != 0; delimiters &= delimiters - 1) {
      const std::size_t d = chunk + static_cast<std::size_t>(std::countr_zero(delimiters));
      fields_.emplace_back(field, d);
      field = d + 1;
    }
    if (quotes != 0) return field;  // the field holding the quote and those after it, one by one
    high |= mask(x) & mine;
    if (ends != 0) {
      const std::size_t end = chunk + static_cast<std::size_t>(std::countr_zero(ends));
      fields_.emplace_back(field, end);
      ++line_;
      pending_lf_ = b[end] == '\r';
      pos_ = end + 1;
      record_ascii_ = high == 0;
      return kRecordRead;
    }
  }
  return field;
#else
  return at;
#endif
}

// (The LF of a CR LF is taken only with the record after it.)
std::size_t CsvRecordReader::next_record_at() const {
  return pos_ + (pending_lf_ && pos_ < buf_len_ && buf_[pos_] == '\n' ? 1 : 0);
}

const char* CsvRecordReader::plain_record_start() {
  const std::size_t at = next_record_at();
  if (at == buf_len_ || buf_[at] == '\n' || buf_[at] == '\r') return nullptr;
  return buf_.data() + at;
}

bool CsvRecordReader::take_plain_record(const char* end, std::size_t fields) {
  if (!have_expected_ || fields != expected_fields_) return false;
  const std::size_t at = next_record_at();
  record_start_ = at;
  record_byte_ = base_ + at;
  record_line_ = line_;
  ++record_index_;
  fields_.clear();
  ++line_;
  pending_lf_ = *end == '\r';
  pos_ = static_cast<std::size_t>(end - buf_.data()) + 1;
  return true;
}

Result<bool, std::string> CsvRecordReader::next() {
  fields_.clear();
  std::size_t at = pos_, write = pos_;
  // Between records: the line ends of blank lines, and the LF of a CR LF
  // that ended the record before, make no record.
  for (;;) {
    if (at == buf_len_) {
      record_start_ = at;  // nothing to keep
      write = at;
      if (!refill(at, write)) {
        pos_ = at;
        if (!io_error_.empty()) return Err(io_error_);
        return false;
      }
    }
    const char c = buf_[at];
    if (c == '\n') {
      if (!pending_lf_) ++line_;
      pending_lf_ = false;
      ++at;
      continue;
    }
    pending_lf_ = false;
    if (c == '\r') {
      ++line_;
      pending_lf_ = true;
      ++at;
      continue;
    }
    break;
  }
  record_start_ = at;
  record_byte_ = base_ + at;
  record_line_ = line_;
  record_ascii_ = false;
  if (plain_scan_) {
    at = plain_fields(at);
    if (at == kRecordRead) return finish_record();
  }

  // Each field's text is written in place from its first byte on (`write`):
  // a field without quotes is where it stands; quotes are taken out of a
  // quoted field by moving what follows them back. The buffer, its length
  // and the delimiter are kept at hand (the byte writes would make the
  // compiler read the members again and again).
  const char delimiter = delimiter_, quote = quote_;
  const ByteFinder plain(delimiter, '\n', '\r');
  const ByteFinder quoted(quote, '\n', quote);
  char* b = buf_.data();
  std::size_t len = buf_len_;
  std::size_t field = at;  // where the field's text starts
  // Refills keeping the record (which moves to the front of the buffer,
  // `field` and the fields read with it).
  const auto more = [&] {
    const std::size_t shift = record_start_;
    const bool got = refill(at, write);
    field -= shift - record_start_;
    b = buf_.data();
    len = buf_len_;
    return got;
  };
  // The input ended inside the record: its last field ends there.
  const auto input_ended = [&]() -> Result<bool, std::string> {
    if (!io_error_.empty()) return Err(io_error_);
    ended_inside_record_ = true;
    fields_.emplace_back(field, write);
    pos_ = buf_len_;
    return finish_record();
  };
  for (;;) {
    // At a field's first byte.
    field = write = at;
    if (at == len && !more()) return input_ended();
    if (b[at] != quote) {
      // The common case: run to the next delimiter or line end.
      at = write = static_cast<std::size_t>(plain.find(b + at, b + len) - b);
      if (at == len) {
        // The buffer ends inside the field: on with the input that follows.
        if (!more()) return input_ended();
        at = write = static_cast<std::size_t>(plain.find(b + at, b + len) - b);
        while (at == len) {
          if (!more()) return input_ended();
          at = write = static_cast<std::size_t>(plain.find(b + at, b + len) - b);
        }
      }
    } else {
      field = write = ++at;
      for (bool in_quotes = true;;) {
        std::size_t j;
        if (in_quotes) {
          // Up to the closing quote; the line feeds on the way are counted.
          j = at;
          for (;;) {
            j = static_cast<std::size_t>(quoted.find(b + j, b + len) - b);
            if (j == len || b[j] != '\n' || quote == '\n') break;
            ++line_;
            ++j;
          }
        } else {
          // Text after a closing quote belongs to the same field.
          j = static_cast<std::size_t>(plain.find(b + at, b + len) - b);
        }
        if (write != at) std::memmove(b + write, b + at, j - at);
        write += j - at;
        at = j;
        if (at == len) {
          if (!more()) return input_ended();
          continue;
        }
        if (!in_quotes) break;
        ++at;  // the closing quote
        if (at == len && !more()) return input_ended();
        const char c = b[at];
        if (c == quote) {
          // Two quotes in a row stand for one.
          b[write++] = c;
          ++at;
          continue;
        }
        in_quotes = false;
        if (c == delimiter || c == '\n' || c == '\r') break;
      }
    }
    fields_.emplace_back(field, write);
    if (b[at] == delimiter) {
      ++at;
      continue;
    }
    // A line end ends the record.
    ++line_;
    pending_lf_ = b[at] == '\r';
    pos_ = ++at;
    return finish_record();
  }
}

}  // namespace tabvell::io
