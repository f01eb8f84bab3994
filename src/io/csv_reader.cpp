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

// The first byte in [p, end) equal to a, b or c, or end. Fields are short
// and most bytes are none of the three: sixteen bytes are compared at once
// (SSE2, which every x86-64 has), then eight in a word.
const char* find_any_of(const char* p, const char* end, char a, char b, char c) {
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b), vc = _mm_set1_epi8(c);
  while (end - p >= 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, va), _mm_cmpeq_epi8(x, vb)), _mm_cmpeq_epi8(x, vc));
    if (const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit))) return p + __builtin_ctz(mask);
    p += 16;
  }
#endif
  // Eight bytes in a word (the rest of a buffer, or every byte where SSE2
  // is not there): a byte of the word equal to the byte repeated in `m`
  // leaves a zero byte in w ^ m; the lowest such byte is found exactly (a
  // false mark can only stand above a true one).
  constexpr std::uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
  const std::uint64_t ma = kOnes * static_cast<unsigned char>(a), mb = kOnes * static_cast<unsigned char>(b),
                      mc = kOnes * static_cast<unsigned char>(c);
  const auto zero_bytes = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  while (end - p >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    if constexpr (std::endian::native == std::endian::little) {
      const std::uint64_t hit = zero_bytes(w ^ ma) | zero_bytes(w ^ mb) | zero_bytes(w ^ mc);
      if (hit) return p + std::countr_zero(hit) / 8;
    } else {
      if (zero_bytes(w ^ ma) | zero_bytes(w ^ mb) | zero_bytes(w ^ mc)) break;
    }
    p += 8;
  }
  while (p < end && *p != a && *p != b && *p != c) ++p;
  return p;
}

void append_position(std::string& out, std::uint64_t v) { append_uint(out, v); }

}  // namespace

CsvRecordReader::CsvRecordReader(ByteSource& source, char delimiter, char quote, bool at_input_start)
    : source_(source), delimiter_(delimiter), quote_(quote), buf_(new char[kChunk]), first_chunk_(at_input_start) {}

bool CsvRecordReader::fill() {
  if (at_end_) return false;
  auto got = source_.read(buf_.get(), kChunk);
  if (!got) {
    io_error_ = got.error();
    at_end_ = true;
    return false;
  }
  buf_len_ = *got;
  buf_pos_ = 0;
  if (buf_len_ == 0) {
    at_end_ = true;
    return false;
  }
  if (first_chunk_) {
    first_chunk_ = false;
    // A UTF-8 byte-order mark at the very start is not part of the text.
    // (A mark split over two reads cannot happen: reads give at least three
    // bytes unless the input is shorter.)
    if (buf_len_ >= 3 && static_cast<unsigned char>(buf_[0]) == 0xEF && static_cast<unsigned char>(buf_[1]) == 0xBB &&
        static_cast<unsigned char>(buf_[2]) == 0xBF) {
      buf_pos_ = 3;
      byte_ = 3;
    }
  }
  return true;
}

Result<bool, std::string> CsvRecordReader::finish_record() {
  const std::uint64_t index = record_index_++;
  if (!have_expected_) {
    have_expected_ = true;
    expected_fields_ = ends_.size();
  } else if (ends_.size() != expected_fields_) {
    std::string t = "record ";
    append_position(t, index);
    t += " (line: ";
    append_position(t, record_line_);
    t += ", byte: ";
    append_position(t, record_byte_);
    t += "): found record with ";
    append_position(t, ends_.size());
    t += " fields, but the previous record has ";
    append_position(t, expected_fields_);
    t += " fields";
    return Err(std::move(t));
  }
  // Fields must be text: report the first one that is not valid UTF-8.
  if (const std::size_t bad = find_invalid_utf8(record_); bad != std::string_view::npos) {
    std::size_t f = 0;
    while (ends_[f] <= bad) ++f;
    const std::size_t begin = f == 0 ? 0 : ends_[f - 1];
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
    append_position(t, bad - begin);
    return Err(std::move(t));
  }
  return true;
}

Result<bool, std::string> CsvRecordReader::next() {
  record_.clear();
  ends_.clear();
  State state = State::StartRecord;
  for (;;) {
    if (buf_pos_ == buf_len_ && !fill()) break;
    const char* p = buf_.get();
    std::size_t i = buf_pos_;
    const std::size_t n = buf_len_;
    while (i < n) {
      const char c = p[i];
      switch (state) {
        case State::StartRecord:
          if (c == '\n') {
            // The LF of a CR LF pair that ended the previous record, or an
            // empty line: neither makes a record.
            if (!pending_lf_) ++line_;
            pending_lf_ = false;
            ++i;
            continue;
          }
          pending_lf_ = false;
          if (c == '\r') {
            ++line_;
            pending_lf_ = true;
            ++i;
            continue;
          }
          record_byte_ = byte_ + (i - buf_pos_);
          record_line_ = line_;
          state = State::StartField;
          continue;
        case State::StartField:
          if (c == quote_) {
            state = State::InQuoted;
            ++i;
            continue;
          }
          state = State::InField;
          continue;
        case State::InField: {
          // The common case: fields without quotes, one after another, each
          // run to the next delimiter or line end.
          for (;;) {
            const auto j = static_cast<std::size_t>(find_any_of(p + i, p + n, delimiter_, '\n', '\r') - p);
            record_.append(p + i, j - i);
            i = j;
            if (i == n) break;
            end_field();
            if (p[i] != delimiter_) {
              ++line_;
              pending_lf_ = p[i] == '\r';
              ++i;
              byte_ += i - buf_pos_;
              buf_pos_ = i;
              return finish_record();
            }
            ++i;
            if (i == n) {
              state = State::StartField;
              break;
            }
            if (p[i] == quote_) {
              state = State::InQuoted;
              ++i;
              break;
            }
          }
          continue;
        }
        case State::InQuoted: {
          // Up to the next quote; the line feeds on the way are counted.
          std::size_t j = i;
          for (;;) {
            j = static_cast<std::size_t>(find_any_of(p + j, p + n, quote_, '\n', quote_) - p);
            if (j == n || p[j] == quote_) break;
            ++line_;
            ++j;
          }
          record_.append(p + i, j - i);
          i = j;
          if (i < n) {
            state = State::QuoteInQuoted;
            ++i;
          }
          continue;
        }
        case State::QuoteInQuoted:
          if (c == quote_) {
            // Two quotes in a row stand for one.
            record_ += c;
            state = State::InQuoted;
            ++i;
            continue;
          }
          if (c == delimiter_) {
            end_field();
            state = State::StartField;
            ++i;
            continue;
          }
          if (c == '\n' || c == '\r') {
            end_field();
            ++line_;
            pending_lf_ = c == '\r';
            ++i;
            byte_ += i - buf_pos_;
            buf_pos_ = i;
            return finish_record();
          }
          // Text after a closing quote belongs to the same field.
          state = State::InField;
          continue;
      }
    }
    byte_ += n - buf_pos_;
    buf_pos_ = n;
  }
  if (!io_error_.empty()) return Err(io_error_);
  if (state == State::StartRecord) return false;
  ended_inside_record_ = true;
  end_field();
  return finish_record();
}

}  // namespace tabvell::io
