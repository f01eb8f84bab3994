/*
 * Walks a BIFF8 stream record by record, joins CONTINUE bodies to the record before them, and
 * appends records to a buffer. The reader's position moves only past whole records, so after
 * damage it still points at the broken one, which the error text uses. The copying reader and the
 * password check are both loops over that same walk. The writers share one framing of type, size
 * and body, and the long form cuts a body into pieces that the reader joins again.
 */
#include "xls/biff/records.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace tabvell::xls {

namespace {

struct RecordType {
  std::uint16_t number;
  std::string_view name;
};

// Expanded from the same rows that define the kRecord constants, so a new row gives both the
// constant and its name.
constexpr RecordType kRecordTypes[] = {
#define TABVELL_BIFF8_RECORD(id, number, name) {number, name},
#include "xls/biff/record_types.def"
#undef TABVELL_BIFF8_RECORD
};

// Looked up by halving: each number once, in ascending order.
static_assert(std::adjacent_find(std::begin(kRecordTypes), std::end(kRecordTypes),
                                 [](const RecordType& a, const RecordType& b) { return a.number >= b.number; }) ==
              std::end(kRecordTypes));

}  // namespace

std::string_view record_type_name(std::uint16_t type) {
  const auto* it = std::lower_bound(std::begin(kRecordTypes), std::end(kRecordTypes), type,
                                    [](const RecordType& r, std::uint16_t n) { return r.number < n; });
  // The search stops at the first number not below the type, which may be a larger one, hence the
  // test for equality.
  return it != std::end(kRecordTypes) && it->number == type ? it->name : std::string_view();
}

std::optional<Biff8Record> Biff8RecordReader::next() {
  const std::size_t n = stream_.size();
  // A damaged record ends the walk for good. One to three stray bytes at the end are too few for a
  // header and end it without counting as truncation.
  if (truncated_ || pos_ >= n || n - pos_ < 4) return std::nullopt;
  const std::uint8_t* p = stream_.data();
  Biff8Record r;
  r.type = le16(p + pos_);
  r.offset = pos_;
  const std::size_t size = le16(p + pos_ + 2);
  // Compared by subtraction, which cannot wrap because at least 4 bytes were found above.
  if (size > n - pos_ - 4) {
    truncated_ = true;
    truncated_type_ = r.type;
    truncated_size_ = size;
    return std::nullopt;
  }
  const std::size_t body_at = pos_ + 4;
  pos_ = body_at + size;
  // The CONTINUE records that follow, whole ones only.
  std::size_t end = pos_;
  std::size_t pieces = 0;
  // This pass only measures. A CONTINUE running past the end is left out; the record is returned
  // without it, and the next call meets that CONTINUE first and reports the truncation.
  while (n - end >= 4 && le16(p + end) == kRecordContinue) {
    const std::size_t more = le16(p + end + 2);
    if (more > n - end - 4) break;
    end += 4 + more;
    ++pieces;
  }
  // Without a CONTINUE nothing is copied and the body is a view of the stream.
  if (pieces == 0) {
    r.body = stream_.subspan(body_at, size);
    return r;
  }
  // The buffer is reused, which is why a joined body from an earlier call is no longer valid.
  joined_.clear();
  joined_.insert(joined_.end(), p + body_at, p + body_at + size);
  while (pos_ < end) {
    const std::size_t more = le16(p + pos_ + 2);
    // Noted before the piece is appended: after a first body of 8224 bytes, the first CONTINUE
    // begins at 8224.
    r.continue_offsets.push_back(static_cast<std::uint32_t>(joined_.size()));
    joined_.insert(joined_.end(), p + pos_ + 4, p + pos_ + 4 + more);
    pos_ += 4 + more;
  }
  r.body = joined_;
  return r;
}

// Meant for use once truncated() is true: pos_ then stands at the damaged header, with at least 4
// bytes behind it, so the count of remaining bytes cannot wrap.
XlsError Biff8RecordReader::truncation_error(std::string_view where) const {
  return XlsError::Parse("failed to fill whole buffer: the body needs " + std::to_string(truncated_size_) +
                         " bytes, " + std::to_string(stream_.size() - pos_ - 4) + " remain")
      .at(record_place(truncated_type_, pos_, where));
}

std::string record_too_short(std::uint16_t type) {
  return std::string(record_type_name(type)) + " record too short";
}

std::string record_place(std::uint16_t type, std::size_t offset, std::string_view where) {
  std::string text = "record " + hex4_upper(type);
  if (const std::string_view name = record_type_name(type); !name.empty()) {
    text += ' ';
    text += name;
  }
  text += " at offset " + std::to_string(offset);
  if (!where.empty()) {
    text += ", ";
    text += where;
  }
  return text;
}

std::vector<OwnedBiff8Record> read_biff8_records(ByteView stream) {
  std::vector<OwnedBiff8Record> out;
  Biff8RecordReader reader(stream);
  while (auto r = reader.next()) {
    // The body is copied because the view may point into the reader's buffer, which the next
    // joined record overwrites. A truncated last record is not in the result.
    out.push_back({r->type, Bytes(r->body.begin(), r->body.end()), std::move(r->continue_offsets)});
  }
  return out;
}

Result<BofRecord, XlsError> parse_bof_record(ByteView body) {
  if (body.size() < 4) return Err(XlsError::InvalidFormat(record_too_short(kRecordBof)));
  return BofRecord{le16(body.data()), le16(body.data() + 2)};
}

std::optional<XlsError> password_protected_error(ByteView stream) {
  Biff8RecordReader reader(stream);
  while (auto r = reader.next()) {
    if (r->type == kRecordFilePass) {
      if (r->body.size() < 2) return XlsError::Encrypted("workbook is password-protected (unknown)");
      const std::uint16_t kind = le16(r->body.data());
      if (kind == 0) return XlsError::Encrypted("workbook is password-protected (XOR obfuscation)");
      if (kind == 1) return XlsError::Encrypted("workbook is password-protected (RC4)");
      char buf[16];
      std::snprintf(buf, sizeof buf, "0x%x", kind);
      return XlsError::Encrypted(std::string("workbook is password-protected (unknown encryption type ") + buf + ")");
    }
    // The first EOF closes the globals, so a FILEPASS in a later substream is not looked at.
    if (r->type == kRecordEof) break;
  }
  return std::nullopt;
}

void write_record(Bytes& out, std::uint16_t type, ByteView body) {
  put_u16(out, type);
  put_u16(out, static_cast<std::uint16_t>(body.size()));
  put_bytes(out, body);
}

void write_record_with_continue(Bytes& out, std::uint16_t type, ByteView body) {
  std::size_t at = 0;
  // The body runs at least once, so an empty one still gives a record. A body of 10000 bytes gives
  // 8224 under the type and 1776 in a CONTINUE.
  do {
    const std::size_t n = std::min(body.size() - at, kMaxRecordBody);
    write_record(out, at == 0 ? type : kRecordContinue, body.subspan(at, n));
    at += n;
  } while (at < body.size());
}

void write_bof_record(Bytes& out, std::uint16_t substream) {
  put_u16(out, kRecordBof);
  // Four 16-bit fields and two 32-bit ones follow, 16 bytes in all.
  put_u16(out, 16);
  put_u16(out, 0x0600);
  put_u16(out, substream);
  put_u16(out, 0x0DBB);
  put_u16(out, 0x07CC);
  put_u32(out, 0);
  put_u32(out, 6);
}

void write_eof_record(Bytes& out) {
  put_u16(out, kRecordEof);
  put_u16(out, 0);
}

std::optional<std::uint16_t> read_zoom_record(ByteView body) {
  if (body.size() < 4) return std::nullopt;
  const std::uint32_t num = le16(body.data()), den = le16(body.data() + 2);
  if (den == 0) return std::nullopt;
  // Whole percent, rounded down: 3/4 gives 75 and 1/3 gives 33. The product is at most 6553500 and
  // fits 32 bits.
  return static_cast<std::uint16_t>(std::clamp<std::uint32_t>(num * 100 / den, 10, 400));
}

void write_zoom_record(Bytes& out, std::uint16_t zoom) {
  const std::uint16_t v = std::clamp<std::uint16_t>(zoom, 10, 400);
  Bytes body;
  // 75 is written as 3/4 and 200 as 8/4, but 110 as 110/100 and 225 as 225/100. read_zoom_record
  // gets the same percent from either form.
  if (v % 25 == 0 && zoom <= 200) {
    put_u16(body, v / 25);
    put_u16(body, 4);
  } else {
    put_u16(body, v);
    put_u16(body, 100);
  }
  write_record(out, kRecordScl, body);
}

}  // namespace tabvell::xls
