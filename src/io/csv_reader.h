// The record reader under CSV import: splits bytes into records of fields
// with the quoting rules of RFC 4180 and the tolerances of common CSV
// readers, keeping the record, line and byte position for error texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "io/byte_source.h"

namespace tabvell::io {

class CsvRecordReader {
 public:
  // `at_input_start`: the source begins the input, so a byte-order mark
  // there is skipped (a reader given a later piece of the input keeps it).
  CsvRecordReader(ByteSource& source, char delimiter, char quote, bool at_input_start = true);

  // Reads the next record. True with `fields()` filled, false at the end of
  // the input, or the reader's error text (unequal field count, invalid
  // UTF-8, input failure).
  Result<bool, std::string> next();

  // For a caller that reads a plain record's fields itself where they lie
  // in the buffer (typing each as it is found, with no list of fields made
  // first): where the next record starts, after the line feed of a CR LF
  // that ended the record before; null when next() must read it (the
  // buffer is used up, or a blank line comes first). The bytes up to
  // buffered_end() are the input's, those up to readable_end() may be read.
  const char* plain_record_start();
  const char* buffered_end() const { return buf_.data() + buf_len_; }
  // Takes the record from plain_record_start() to `end` (the CR or LF
  // that ends it) that the caller read: `fields` fields, every byte ASCII,
  // no quote character. False, taking nothing, when it has not the first
  // record's field count (next() then reads it and words the error).
  bool take_plain_record(const char* end, std::size_t fields);

  // True once the input ended inside a record (no line end after it, or an
  // open quote): a piece of a larger input then did not end on a record
  // boundary.
  bool ended_inside_record() const { return ended_inside_record_; }

  // The fields of the record read last, valid until the next call to next().
  std::size_t field_count() const { return fields_.size(); }
  std::string_view field(std::size_t i) const {
    return std::string_view(buf_.data() + fields_[i].first, fields_[i].second - fields_[i].first);
  }
  // The bytes of the input taken so far (read records, and the line ends
  // and byte-order mark before them).
  std::uint64_t consumed() const { return base_ + pos_; }
  // Where the bytes that may be read after any field end: at least
  // kReadableAfter bytes past it (they are not part of the field), so that
  // a field's text can be read eight or sixteen bytes at a time.
  static constexpr std::size_t kReadableAfter = 16;
  const char* readable_end() const { return buf_.data() + buf_.size(); }

 private:
  // Keeps the record being read (from record_start_ on) at the front of the
  // buffer and reads more after it, growing the buffer for a record longer
  // than it; `at` and `write` (positions in the record) move with it. False
  // at the end of the input (or on error, kept in io_error_).
  bool refill(std::size_t& at, std::size_t& write);
  // Reads the fields of the record from `at` (its start) that hold no
  // quote, sixteen bytes at a time: the position after the record when it
  // ends within the buffer with none, or else the start of the first field
  // it did not read (the record's other fields are then read one by one).
  std::size_t plain_fields(std::size_t at);
  // Where the next record starts: pos_, or past the line feed of a CR LF
  // that ended the record before.
  std::size_t next_record_at() const;
  Result<bool, std::string> finish_record();

  ByteSource& source_;
  char delimiter_;
  char quote_;
  // The input from byte base_ on: buf_len_ bytes read, pos_ the next to
  // look at, and kReadableAfter bytes after the buffer's room that no read
  // fills. A record's fields lie in the buffer, their quotes taken out in
  // place.
  std::vector<char> buf_;
  std::size_t buf_len_ = 0;
  std::size_t pos_ = 0;
  std::uint64_t base_ = 0;
  bool at_end_ = false;
  bool first_chunk_ = true;
  bool ended_inside_record_ = false;
  // Whether records may be read by plain_fields: the delimiter and the
  // quote are neither line ends nor the same byte.
  bool plain_scan_ = false;
  // Whether the record read last is known to be all ASCII.
  bool record_ascii_ = false;
  std::string io_error_;

  // The record read last: where it starts in the buffer, and where each of
  // its fields begins and ends there.
  std::size_t record_start_ = 0;
  std::vector<std::pair<std::size_t, std::size_t>> fields_;

  // Positions: lines seen (from 1), records read, and where the record read
  // last starts.
  std::uint64_t line_ = 1;
  std::uint64_t record_index_ = 0;
  std::uint64_t record_byte_ = 0;
  std::uint64_t record_line_ = 1;
  std::size_t expected_fields_ = 0;
  bool have_expected_ = false;
  bool pending_lf_ = false;  // a CR ended the last record; a following LF belongs to it
};

}  // namespace tabvell::io
