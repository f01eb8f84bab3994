// The records of a BIFF8 workbook stream: a 2-byte type, a 2-byte body size
// and the body. A record whose data does not fit one record (8,224 bytes)
// goes on in CONTINUE records; the reader appends their bodies and keeps
// the positions where each began, which the shared string table needs to
// find the fresh flags byte of a string split across them.
//
// Also the two record checks every XLS reader starts with: the BOF header
// and whether the globals substream is protected by a password; and the
// framing writers, which append records to a stream buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "xls/biff/biff_bytes.h"
#include "xls/xls_error.h"

namespace tabvell::xls {

// The record types, kRecordBof, kRecordFormula and so on: one constant per
// row of the table of record types, which also gives their names.
#define TABVELL_BIFF8_RECORD(id, number, name) inline constexpr std::uint16_t kRecord##id = number;
#include "xls/biff/record_types.def"
#undef TABVELL_BIFF8_RECORD

// The name of a record type as messages show it ("FORMULA"); empty for a
// type the table does not hold.
std::string_view record_type_name(std::uint16_t type);

// The largest record body BIFF8 writers produce.
inline constexpr std::size_t kMaxRecordBody = 8224;
// Substream types of a BOF record.
inline constexpr std::uint16_t kSubstreamGlobals = 0x0005;
inline constexpr std::uint16_t kSubstreamWorksheet = 0x0010;

struct Biff8Record {
  std::uint16_t type = 0;
  std::size_t offset = 0;  // of the record's header in the stream
  // The body with the bodies of the CONTINUE records that followed it
  // appended. A view: into the stream, or into the reader's buffer for a
  // joined record (valid until the reader's next call).
  ByteView body;
  // Body positions, ascending, at which each appended CONTINUE body begins.
  std::vector<std::uint32_t> continue_offsets;
};

class Biff8RecordReader {
 public:
  explicit Biff8RecordReader(ByteView stream, std::size_t start = 0) : stream_(stream), pos_(start) {}

  // The next record, or none at the end of the stream and at a record whose
  // body runs past it (truncated() tells which). A CONTINUE with no record
  // before it in this walk is returned as a record of its own.
  std::optional<Biff8Record> next();

  // Whether the walk ended at a record running past the end of the stream.
  bool truncated() const { return truncated_; }
  // The damage of such a walk, naming the record, its offset and how much
  // of its body is missing, and `where` it was read ("sheet 'Data'"):
  // Parse "failed to fill whole buffer: the body needs 300 bytes, 12 remain",
  // at "record 0x0203 NUMBER at offset 1234, sheet 'Data'".
  XlsError truncation_error(std::string_view where) const;
  // The offset of the next record's header.
  std::size_t position() const { return pos_; }

 private:
  ByteView stream_;
  std::size_t pos_;
  bool truncated_ = false;
  std::uint16_t truncated_type_ = 0;
  std::size_t truncated_size_ = 0;
  Bytes joined_;
};

// The text of a record whose body is shorter than its fields: "FORMULA
// record too short".
std::string record_too_short(std::uint16_t type);

// Where a record lies, for messages: "record 0x0203 NUMBER at offset 1234"
// (the type's name when the table holds it) and, when given, ", " and
// `where` ("sheet 'Data'").
std::string record_place(std::uint16_t type, std::size_t offset, std::string_view where);

// A record and its joined body as an owning copy, for callers that keep
// records beyond the walk.
struct OwnedBiff8Record {
  std::uint16_t type = 0;
  Bytes body;
  std::vector<std::uint32_t> continue_offsets;
};
std::vector<OwnedBiff8Record> read_biff8_records(ByteView stream);

// (BIFF version, substream type) of a BOF body; the version check (0x0600
// for BIFF8) is the caller's. InvalidFormat "BOF record too short" under 4
// bytes.
struct BofRecord {
  std::uint16_t version = 0;
  std::uint16_t substream = 0;
};
Result<BofRecord, XlsError> parse_bof_record(ByteView body);

// The Encrypted error of a workbook whose globals (up to the first EOF)
// hold a FILEPASS, naming its kind; none otherwise.
std::optional<XlsError> password_protected_error(ByteView stream);

// SCL: a window's zoom in percent, 10 to 400; none for a body too short
// or a zero denominator.
std::optional<std::uint16_t> read_zoom_record(ByteView body);

// Writers.

// One record: type, body length and body. The body must fit the 16-bit
// length (callers keep to kMaxRecordBody).
void write_record(Bytes& out, std::uint16_t type, ByteView body);
// A record whose body may be longer than one record holds: the first
// kMaxRecordBody bytes under `type`, the rest in CONTINUE records of at most
// as many bytes, cut by byte count alone (for bodies whose readers join the
// pieces before reading, such as OfficeArt data). An empty body gives one
// empty record.
void write_record_with_continue(Bytes& out, std::uint16_t type, ByteView body);
// BOF of a BIFF8 substream: version 0x0600, the substream type, build 3515
// of 1996, no history flags, lowest version 6.
void write_bof_record(Bytes& out, std::uint16_t substream);
void write_eof_record(Bytes& out);
// SCL of a zoom in percent (kept to 10 to 400): quarters where they say it,
// else hundredths.
void write_zoom_record(Bytes& out, std::uint16_t zoom);

}  // namespace tabvell::xls
