// The record reader under CSV import: splits bytes into records of fields
// with the quoting rules of RFC 4180 and the tolerances of common CSV
// readers, keeping the record, line and byte position for error texts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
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

  // True once the input ended inside a record (no line end after it, or an
  // open quote): a piece of a larger input then did not end on a record
  // boundary.
  bool ended_inside_record() const { return ended_inside_record_; }

  std::size_t field_count() const { return ends_.size(); }
  std::string_view field(std::size_t i) const {
    const std::uint32_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(record_).substr(begin, ends_[i] - begin);
  }

 private:
  enum class State : std::uint8_t { StartRecord, StartField, InField, InQuoted, QuoteInQuoted };

  bool fill();  // false at the end of the input (or on error, kept in io_error_)
  void end_field() { ends_.push_back(static_cast<std::uint32_t>(record_.size())); }
  Result<bool, std::string> finish_record();

  ByteSource& source_;
  char delimiter_;
  char quote_;
  std::unique_ptr<char[]> buf_;
  std::size_t buf_len_ = 0;
  std::size_t buf_pos_ = 0;
  bool at_end_ = false;
  bool first_chunk_ = true;
  bool ended_inside_record_ = false;
  std::string io_error_;

  std::string record_;
  std::vector<std::uint32_t> ends_;

  // Positions: bytes consumed so far, lines seen (from 1), records read.
  std::uint64_t byte_ = 0;
  std::uint64_t line_ = 1;
  std::uint64_t record_index_ = 0;
  std::uint64_t record_byte_ = 0;
  std::uint64_t record_line_ = 1;
  std::size_t expected_fields_ = 0;
  bool have_expected_ = false;
  bool pending_lf_ = false;  // a CR ended the last record; a following LF belongs to it
};

}  // namespace tabvell::io
