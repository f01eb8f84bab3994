// Writing BIFF12 records: the framing every binary part of an XLSB package
// is made of (the type in one or two 7-bit groups, the size in up to four,
// then the payload), the two string forms of payloads (XLWideString and
// XLNullableWideString, UTF-16LE), and the colour structure. A part is built
// whole in memory, record after record, and stored as one zip entry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/byte_cursor.h"
#include "core/color.h"

namespace tabvell::xlsb {

// Appends records to one part's buffer. A record's payload is assembled by
// the caller (in `payload()`, a scratch buffer reused record after record)
// and appended with `end()`, or given whole to `record()`.
class RecordWriter {
 public:
  RecordWriter() { scratch_.reserve(256); }

  // A record with the payload given.
  void record(std::uint16_t type, ByteView payload);
  // A record without payload.
  void record(std::uint16_t type) { record(type, {}); }
  // The scratch buffer, emptied: the next record's payload is built in it,
  // then `end(type)` appends the record.
  Bytes& payload() {
    scratch_.clear();
    return scratch_;
  }
  void end(std::uint16_t type) { record(type, scratch_); }

  Bytes& bytes() { return out_; }
  Bytes take() { return std::move(out_); }
  void reserve(std::size_t n) { out_.reserve(n); }

 private:
  Bytes out_;
  Bytes scratch_;
};

// The record header: the type (below 16,384) and the payload size (below
// 2^28), 7 bits per byte, least significant first.
void put_record_header(Bytes& out, std::uint16_t type, std::uint32_t size);

// One record: its header, then the payload.
void append_record(Bytes& out, std::uint16_t type, ByteView payload = {});

// An XLWideString: the count of UTF-16 units (32 bits), then the units.
void put_wide_string(Bytes& out, std::string_view text);
// An XLNullableWideString: absent and empty texts alike are the null marker
// (a count of 0xFFFFFFFF), never a zero-length string.
void put_nullable_wide_string(Bytes& out, const std::optional<std::string>& text);

// The tint as the colour structure holds it: clamped to [-1, 1], times
// 32,767, rounded half away from zero.
std::int16_t tint_units(double tint);

// The 8-byte colour structure, as fonts, fills, borders and gradient stops
// carry it (an automatic colour is the system colour, palette entry 64).
void put_style_color(Bytes& out, const core::Color& color);
// The same structure as the properties of a differential format and the
// records of conditional formats carry it (an automatic colour is all
// zeros).
void put_dxf_color(Bytes& out, const core::Color& color);

}  // namespace tabvell::xlsb
