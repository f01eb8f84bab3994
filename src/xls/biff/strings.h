// BIFF8 text: the XLUnicodeString (character count, flags byte, 8-bit or
// UTF-16LE characters), its rich-and-extended form (formatting runs and a
// phonetic block after the characters) and the shared string table, whose
// strings run on across CONTINUE records with a fresh flags byte at every
// record boundary inside their characters.
//
// Readers are lenient where the workbook allows it: a damaged string ends
// the shared string table with a warning (target tabvell_xls::biff::strings)
// and the strings before it are kept. Errors are Parse errors.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "xls/biff/biff_bytes.h"
#include "xls/xls_error.h"

namespace tabvell::xls {

inline constexpr std::string_view kStringsLogTarget = "tabvell_xls::biff::strings";

// Flags byte of a string.
inline constexpr std::uint8_t kHighByte = 0x01;  // UTF-16 characters
inline constexpr std::uint8_t kExtSt = 0x04;     // phonetic block follows
inline constexpr std::uint8_t kRichSt = 0x08;    // formatting runs follow

struct SstRun {
  std::uint16_t first_char = 0;  // UTF-16 unit the run starts at
  std::uint16_t font = 0;        // FONT index
  friend bool operator==(const SstRun&, const SstRun&) = default;
};

struct SstEntry {
  std::string text;
  std::vector<SstRun> runs;  // empty: a plain string
  friend bool operator==(const SstEntry&, const SstEntry&) = default;
};

// The characters of a string whose count and flags the caller has read;
// an unpaired surrogate is an error here.
Result<std::string, XlsError> read_xl_string_chars(ByteCursor& cursor, std::uint16_t cch, std::uint8_t flags);

// A whole XLUnicodeRichExtendedString; runs and phonetic data are skipped.
Result<std::string, XlsError> read_rich_extended_string(ByteCursor& cursor);

// An XLUnicodeString (count, flags, characters) whose characters may go on
// in CONTINUE records, each opened by a flags byte of its own that is no
// character (a STRING record's text); an unpaired surrogate becomes U+FFFD.
Result<std::string, XlsError> read_continued_xl_string(ByteCursor& cursor,
                                                       std::span<const std::uint32_t> continue_offsets);

// The SST record's body (CONTINUE bodies appended) into its strings. Fails
// only when the 8-byte header is short. A string that cannot be decoded
// because of an unpaired surrogate keeps U+FFFD in its place.
Result<std::vector<SstEntry>, XlsError> parse_sst(ByteView body, std::span<const std::uint32_t> continue_offsets);
// The same, each string handed to `take` as it is read (in order), so that
// a reader keeps of each only what it needs; gives how many were read.
Result<std::size_t, XlsError> parse_sst_each(ByteView body, std::span<const std::uint32_t> continue_offsets,
                                             const std::function<void(SstEntry&&)>& take);

// Writers.

// ShortXLUnicodeString: one-byte count of UTF-16 units, flags byte (0 when
// every unit fits a byte), the characters. More than 255 units is refused
// and nothing is appended.
Result<void, XlsError> write_short_xl_unicode_string(Bytes& out, std::string_view text);
// XLUnicodeString: the same with a two-byte count (up to 65,535 units).
Result<void, XlsError> write_xl_unicode_string(Bytes& out, std::string_view text);

// The number of UTF-16 units of UTF-8 text, and the text cut to at most
// that many units at a character boundary.
std::size_t utf16_length(std::string_view text);
std::string cut_to_utf16_units(std::string_view text, std::size_t max_units);

// A record whose body is one XLUnicodeString, after a short fixed `head`,
// that may be longer than a record holds (STRING, the cached text of a
// formula; FORMAT): the characters go on in CONTINUE records, each opened
// by its own flags byte, never cutting a character or a surrogate pair.
// The caller keeps the text to 65,535 units.
void write_continued_string_record(Bytes& out, std::uint16_t type, std::string_view text, ByteView head = {});

// The shared string table as records appended to a stream: the SST record
// and as many CONTINUE records as the strings need, each body at most 8,224
// bytes. A string's header never straddles two records; characters are
// split only between whole characters (and never inside a surrogate pair),
// each CONTINUE that goes on with a string's characters starting with its
// flags byte. `total` is the number of string cells (cstTotal). Strings
// over 65,535 UTF-16 units or with more than 65,535 runs are refused, and
// nothing is appended.
struct SstEntryView {
  std::string_view text;
  std::span<const SstRun> runs;
};
Result<void, XlsError> write_sst(Bytes& out, std::size_t count, const std::function<SstEntryView(std::size_t)>& entry,
                                 std::uint32_t total);
// The same into a buffer of its own.
Result<Bytes, XlsError> write_sst_records(std::span<const SstEntry> entries, std::uint32_t total);

}  // namespace tabvell::xls
