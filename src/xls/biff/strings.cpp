/*
 * Converts between the 8-bit or UTF-16LE characters of BIFF8 records and the UTF-8 text the rest
 * of the program holds. Readers move a cursor through count, flags, optional sizes, characters,
 * runs and phonetic bytes in that order, and SstChars takes the characters that may cross a record
 * join. Writers turn the text into UTF-16 units first, which settles width and count, and a
 * RecordRun splits the output into records and fills in their lengths. Both sides keep one rule: a
 * CONTINUE that resumes characters opens with a flags byte, one that begins with a string header
 * or a formatting run does not.
 */
#include "xls/biff/strings.h"

#include <algorithm>

#include "base/log.h"
#include "base/utf.h"
#include "xls/biff/records.h"

namespace tabvell::xls {

namespace {

XlsError parse_error(std::string text) { return XlsError::Parse(std::move(text)); }

// Bytes taken as the code points U+0000-U+00FF.
void append_latin1(std::string& out, const std::uint8_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t c = p[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // Two-byte UTF-8 form: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
}

// `n` counts characters, not bytes, so a wide call reads 2 * n bytes from `p`. Narrow bytes are
// zero-extended, which lets pieces of both widths join in one buffer. The caller has checked that
// the bytes are there.
void append_units(std::u16string& out, const std::uint8_t* p, std::size_t n, bool wide) {
  if (wide) {
    for (std::size_t i = 0; i < n; ++i) out += static_cast<char16_t>(le16(p + 2 * i));
  } else {
    for (std::size_t i = 0; i < n; ++i) out += static_cast<char16_t>(p[i]);
  }
}

// The characters of one shared string, which may cross record boundaries.
class SstChars {
 public:
  // `offsets` are the places in the joined body where each CONTINUE body starts. They must ascend,
  // because the boundary lookup is a binary search, and the memory behind both views must outlive
  // this object.
  SstChars(ByteView body, std::span<const std::uint32_t> offsets) : body_(body), offsets_(offsets) {}

  // Reads `count` UTF-16 units from the cursor, which stands just after the string's header. The
  // fast path converts one unbroken piece; otherwise the pieces are gathered as UTF-16 and
  // converted together at the end, since the width may change at each record join.
  Result<std::string, XlsError> read(ByteCursor& cur, std::size_t count, bool wide) {
    std::string out;
    // An empty string takes nothing, not even a flags byte when the cursor stands on a boundary.
    if (count == 0) return out;
    const std::size_t n = body_.size();
    // The common case: one width and no boundary inside the characters.
    const std::size_t first_boundary = boundary_at_or_after(cur.pos());
    const std::size_t first_bytes = wide ? 2 * count : count;
    // The position test comes first: past the end the unsigned subtraction would wrap. A cursor
    // exactly on a boundary gives a distance of 0, so the slow path runs and takes the flags byte
    // that stands there.
    if (cur.pos() < n && first_boundary - cur.pos() >= first_bytes) {
      const std::uint8_t* p = body_.data() + cur.pos();
      if (!wide) {
        append_latin1(out, p, count);
      } else {
        units_.clear();
        append_units(units_, p, count, true);
        append_utf16_as_utf8(out, units_);
      }
      cur.skip(first_bytes);
      return out;
    }
    // The buffer is a member so that its storage is reused from string to string; it has to be
    // emptied before each use.
    units_.clear();
    std::size_t left = count;
    while (left > 0) {
      if (cur.pos() >= n) {
        return Err(parse_error("SST string data truncated: " + std::to_string(left) + " chars remaining at offset " +
                               std::to_string(cur.pos())));
      }
      const std::size_t boundary = boundary_at_or_after(cur.pos());
      const std::size_t span = boundary - cur.pos();
      // With 7 bytes left before the boundary, a wide piece takes 3 units; the odd byte is passed
      // over when the cursor is set to the boundary below.
      const std::size_t take = std::min(left, wide ? span / 2 : span);
      append_units(units_, body_.data() + cur.pos(), take, wide);
      cur.skip(wide ? 2 * take : take);
      left -= take;
      if (left == 0) break;
      // Characters remain, so the next byte is the flags byte of the CONTINUE. Each turn of the
      // loop that gets here consumes at least that byte, so the loop ends even when a piece holds
      // no characters.
      cur.set_pos(boundary);
      if (cur.pos() >= n) return Err(parse_error("SST string truncated at CONTINUE boundary"));
      // Only the width is taken from this byte, and it holds until the next boundary: a string may
      // begin in 8-bit characters and go on in UTF-16.
      wide = (*cur.u8() & kHighByte) != 0;
    }
    // An unpaired surrogate becomes U+FFFD: one bad string must not cost
    // the rest of the table.
    append_utf16_as_utf8(out, units_);
    return out;
  }

 private:
  // The first CONTINUE start at or after `pos`, else the end of the body.
  std::size_t boundary_at_or_after(std::size_t pos) const {
    auto it = std::lower_bound(offsets_.begin(), offsets_.end(), pos,
                               [](std::uint32_t o, std::size_t p) { return o < p; });
    const std::size_t b = it == offsets_.end() ? body_.size() : *it;
    // Offsets past the body are held to its end, so that a piece never reaches beyond the data.
    return std::min(b, body_.size());
  }

  ByteView body_;
  std::span<const std::uint32_t> offsets_;
  std::u16string units_;
};

}  // namespace

// Expects the characters in one unbroken piece. On either error the cursor stays at the first
// character, since it is moved only after the conversion has succeeded.
Result<std::string, XlsError> read_xl_string_chars(ByteCursor& cur, std::uint16_t cch, std::uint8_t flags) {
  const bool wide = (flags & kHighByte) != 0;
  const std::size_t need = wide ? 2 * std::size_t{cch} : cch;
  if (!cur.has(need)) {
    return Err(parse_error("string data too short: need " + std::to_string(need) + " bytes at offset " +
                           std::to_string(cur.pos()) + ", have " + std::to_string(cur.remaining())));
  }
  const std::uint8_t* p = cur.data().data() + cur.pos();
  std::string out;
  if (!wide) {
    append_latin1(out, p, cch);
  } else {
    std::u16string units;
    append_units(units, p, cch, true);
    auto text = utf16_to_utf8_strict(units);
    if (!text) return Err(parse_error("invalid UTF-16 string: invalid utf-16: lone surrogate found"));
    out = std::move(*text);
  }
  cur.skip(need);
  return out;
}

// The run count and the phonetic size stand before the characters, while the data they measure
// stands after them. Both sizes must therefore be read first and their blocks skipped last, or the
// cursor would not end on the byte after the string.
Result<std::string, XlsError> read_rich_extended_string(ByteCursor& cur) {
  auto short_of = [&](const char* what) {
    return parse_error("unexpected end of data at offset " + std::to_string(cur.pos()) + ", need " + what);
  };
  const auto cch = cur.u16();
  if (!cch) return Err(short_of("2 bytes"));
  const auto flags = cur.u8();
  if (!flags) return Err(short_of("1 byte"));
  std::size_t runs = 0, ext = 0;
  if (*flags & kRichSt) {
    const auto c = cur.u16();
    if (!c) return Err(short_of("2 bytes"));
    runs = *c;
  }
  if (*flags & kExtSt) {
    const auto c = cur.u32();
    if (!c) return Err(short_of("4 bytes"));
    ext = *c;
  }
  auto text = read_xl_string_chars(cur, *cch, *flags);
  if (!text) return text;
  // Each run is 4 bytes, two 16-bit numbers: 3 runs skip 12 bytes.
  cur.skip(4 * runs);
  cur.skip(ext);
  return text;
}

// Of the flags only the width bit is looked at; no run count or phonetic size is read here. The
// offsets are relative to the start of the cursor's whole data, not to its current position.
Result<std::string, XlsError> read_continued_xl_string(ByteCursor& cur, std::span<const std::uint32_t> continue_offsets) {
  const auto cch = cur.u16();
  if (!cch) return Err(parse_error("unexpected end of data at offset " + std::to_string(cur.pos()) + ", need 2 bytes"));
  const auto flags = cur.u8();
  if (!flags) return Err(parse_error("unexpected end of data at offset " + std::to_string(cur.pos()) + ", need 1 byte"));
  SstChars chars(cur.data(), continue_offsets);
  return chars.read(cur, *cch, (*flags & kHighByte) != 0);
}

// Collects what parse_sst_each hands over, so a table that breaks off midway still succeeds with
// the strings before the break.
Result<std::vector<SstEntry>, XlsError> parse_sst(ByteView body, std::span<const std::uint32_t> continue_offsets) {
  std::vector<SstEntry> out;
  // The count comes from the file: every string takes at least 3 bytes.
  if (body.size() >= 8) out.reserve(std::min<std::size_t>(le32(body.data() + 4), body.size() / 3));
  TABVELL_TRY_VOID(parse_sst_each(body, continue_offsets, [&](SstEntry&& e) { out.push_back(std::move(e)); }));
  return out;
}

// Calls `take` once for each string that was read whole, before the next one is begun. The result
// is smaller than the count in the header when a string fails; a caller that must know of the loss
// has to compare the two.
Result<std::size_t, XlsError> parse_sst_each(ByteView body, std::span<const std::uint32_t> continue_offsets,
                                             const std::function<void(SstEntry&&)>& take) {
  ByteCursor cur(body);
  // The first count is read to get past it and to check the header; the loop below is bounded by
  // the second.
  const auto total = cur.u32();
  const auto unique = cur.u32();
  if (!total || !unique) return Err(parse_error("unexpected end of data reading u32"));
  std::size_t count = 0;
  SstChars chars(body, continue_offsets);
  // Reads one string at the cursor. Strings have no index or length of their own, so each starts
  // where the one before ended, and every block has to be consumed exactly.
  auto one = [&]() -> Result<SstEntry, XlsError> {
    const auto cch = cur.u16();
    if (!cch) return Err(parse_error("unexpected end of data reading u16"));
    const auto flags = cur.u8();
    if (!flags) return Err(parse_error("unexpected end of data reading u8"));
    std::size_t runs = 0, ext = 0;
    if (*flags & kRichSt) {
      const auto c = cur.u16();
      if (!c) return Err(parse_error("unexpected end of data reading u16"));
      runs = *c;
    }
    if (*flags & kExtSt) {
      const auto c = cur.u32();
      if (!c) return Err(parse_error("unexpected end of data reading u32"));
      ext = *c;
    }
    // Only the characters go through SstChars. The header before them and the runs after them are
    // read straight across record joins, as no flags byte stands there.
    auto text = chars.read(cur, *cch, (*flags & kHighByte) != 0);
    if (!text) return Err(std::move(text).error());
    SstEntry entry{std::move(*text), {}};
    for (std::size_t i = 0; i < runs; ++i) {
      if (!cur.has(4)) {
        // Runs cut off by the end: skip them as if present.
        cur.skip(4 * (runs - i));
        break;
      }
      const std::uint16_t first = *cur.u16();
      const std::uint16_t font = *cur.u16();
      entry.runs.push_back({first, font});
    }
    // The phonetic block comes after the runs and is not kept.
    cur.skip(ext);
    return entry;
  };
  while (count < *unique) {
    auto entry = one();
    if (!entry) {
      if (log_enabled(LogLevel::kWarn)) {
        log(LogLevel::kWarn, kStringsLogTarget,
            "SST parse error at string " + std::to_string(count) + "/" + std::to_string(*unique) + ": " +
                xls_error_display(entry.error()));
      }
      // After a failure the start of the next string is unknown, so reading cannot pick up again
      // further on.
      break;
    }
    take(std::move(*entry));
    ++count;
  }
  return count;
}

namespace {

// A text as BIFF8 stores it: UTF-16 units, one byte each when every unit
// fits one (the text is then Latin-1), else two.
struct Utf16Text {
  std::u16string units;
  bool wide = false;
};

// One unit above 0xFF makes the whole text wide: U+00E9 alone stays at one byte a unit, but with
// U+20AC beside it both take two.
Utf16Text to_units(std::string_view text) {
  Utf16Text t{utf8_to_utf16(text), false};
  for (char16_t u : t.units) {
    if (u > 0xFF) {
      t.wide = true;
      break;
    }
  }
  return t;
}

// Narrow output keeps the low byte of each unit, so `wide` may be false only when no unit exceeds
// 0xFF, as to_units establishes.
void put_units(Bytes& out, const char16_t* units, std::size_t n, bool wide) {
  const std::size_t at = out.size();
  out.resize(at + (wide ? 2 * n : n));
  // Taken after the resize, which may move the buffer.
  std::uint8_t* p = out.data() + at;
  if (wide) {
    for (std::size_t i = 0; i < n; ++i) {
      p[2 * i] = static_cast<std::uint8_t>(units[i]);
      p[2 * i + 1] = static_cast<std::uint8_t>(units[i] >> 8);
    }
  } else {
    for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(units[i]);
  }
}

bool is_ascii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// How many of the `want` units from `from` to take so that a surrogate pair
// is never cut between two records: readers decode each record's piece on
// its own.
std::size_t whole_units(const std::u16string& units, std::size_t from, std::size_t want) {
  // When the piece reaches the end of the text there is no second half to be parted from.
  if (want == 0 || from + want >= units.size()) return want;
  const char16_t last = units[from + want - 1];
  // With room for 3 units and a high surrogate as the third, 2 are taken. The result can be 0,
  // which put_continued_units answers by opening a new record.
  return (last >= 0xD800 && last <= 0xDBFF) ? want - 1 : want;
}

std::string too_long(std::size_t units) {
  return "string of " + std::to_string(units) + " UTF-16 units exceeds BIFF8 cch limit (u16)";
}

// Appends records to a stream buffer and patches each one's length once it
// is full: the SST and the records of a string that goes on in CONTINUE
// records.
class RecordRun {
 public:
  RecordRun(Bytes& out, std::uint16_t type) : out_(out) { open(type); }
  // The last record gets its length here, so whatever is appended to the buffer while the run
  // lives counts as part of its body.
  ~RecordRun() { close(); }

  // Callers check this before they write: a body longer than kMaxRecordBody would make the
  // unsigned difference wrap.
  std::size_t room() const { return kMaxRecordBody - (out_.size() - body_at_); }
  void next() {
    close();
    open(kRecordContinue);
  }
  Bytes& out() { return out_; }
  // Drops everything from `start` on: nothing of the run stays.
  void discard(std::size_t start) {
    out_.resize(start);
    // The length field to patch may have been cut off with the rest, so close() must no longer
    // touch it.
    discarded_ = true;
  }

 private:
  void open(std::uint16_t type) {
    put_u16(out_, type);
    // Holds the place of the length until close() knows it.
    put_u16(out_, 0);
    // Kept as an offset rather than a pointer, because the buffer may move as it grows.
    body_at_ = out_.size();
  }
  void close() {
    if (discarded_) return;
    const std::size_t n = out_.size() - body_at_;
    out_[body_at_ - 2] = static_cast<std::uint8_t>(n);
    out_[body_at_ - 1] = static_cast<std::uint8_t>(n >> 8);
  }

  Bytes& out_;
  std::size_t body_at_ = 0;
  bool discarded_ = false;
};

// The characters of a string from the current record on, each CONTINUE that
// goes on with them opened by the flags byte.
void put_continued_units(RecordRun& run, const Utf16Text& t) {
  const std::size_t unit = t.wide ? 2 : 1;
  std::size_t done = 0;
  while (done < t.units.size()) {
    std::size_t n = whole_units(t.units, done, std::min(t.units.size() - done, run.room() / unit));
    // Nothing more fits, or only half a surrogate pair would. A fresh record always has room for a
    // pair after its flags byte, so the loop moves on.
    if (n == 0) {
      run.next();
      run.out().push_back(t.wide ? kHighByte : 0);
      continue;
    }
    put_units(run.out(), t.units.data() + done, n, t.wide);
    done += n;
  }
}

}  // namespace

// The count is checked before the first push, so a refusal leaves `out` as it was.
Result<void, XlsError> write_short_xl_unicode_string(Bytes& out, std::string_view text) {
  const Utf16Text t = to_units(text);
  if (t.units.size() > 255) {
    return Err(XlsError::InvalidFormat("short string '" + std::string(text) +
                                       "' exceeds 255-char ShortXLUnicodeString limit"));
  }
  out.push_back(static_cast<std::uint8_t>(t.units.size()));
  out.push_back(t.wide ? 1 : 0);
  put_units(out, t.units.data(), t.units.size(), t.wide);
  return {};
}

Result<void, XlsError> write_xl_unicode_string(Bytes& out, std::string_view text) {
  // In ASCII bytes and UTF-16 units are the same in number, so no conversion is needed. Longer
  // ASCII falls through and is refused below.
  if (text.size() <= 0xFFFF && is_ascii(text)) {
    put_u16(out, static_cast<std::uint16_t>(text.size()));
    out.push_back(0);
    out.insert(out.end(), text.begin(), text.end());
    return {};
  }
  const Utf16Text t = to_units(text);
  if (t.units.size() > 0xFFFF) return Err(XlsError::InvalidFormat(too_long(t.units.size())));
  put_u16(out, static_cast<std::uint16_t>(t.units.size()));
  out.push_back(t.wide ? 1 : 0);
  put_units(out, t.units.data(), t.units.size(), t.wide);
  return {};
}

std::size_t utf16_length(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    // Counts the lead bytes and passes over continuation bytes. A four-byte sequence becomes a
    // surrogate pair: "a", U+20AC and U+1F600 give 1 + 1 + 2 = 4.
    if ((b & 0xC0) != 0x80) n += b >= 0xF0 ? 2 : 1;
  }
  return n;
}

std::string cut_to_utf16_units(std::string_view text, std::size_t max_units) {
  std::size_t units = 0, i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    const std::size_t len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    const std::size_t w = b >= 0xF0 ? 2 : 1;
    // A character that would pass the limit is left out whole: "a" followed by U+1F600, cut to 2
    // units, gives "a".
    if (units + w > max_units) break;
    units += w;
    // A sequence cut short at the end of the text must not carry the index past it.
    i = std::min(text.size(), i + len);
  }
  return std::string(text.substr(0, i));
}

void write_continued_string_record(Bytes& out, std::uint16_t type, std::string_view text, ByteView head) {
  const Utf16Text t = to_units(text);
  RecordRun run(out, type);
  // Written while the run is open, so the head counts against the room of the first record.
  put_bytes(out, head);
  put_u16(out, static_cast<std::uint16_t>(std::min<std::size_t>(t.units.size(), 0xFFFF)));
  out.push_back(t.wide ? kHighByte : 0);
  put_continued_units(run, t);
}

Result<void, XlsError> write_sst(Bytes& out, std::size_t count, const std::function<SstEntryView(std::size_t)>& entry,
                                 std::uint32_t total) {
  if (count > 0xFFFFFFFFu) return Err(XlsError::InvalidFormat("too many shared strings"));
  // Remembered so that a refusal at a later string can remove the records already written.
  const std::size_t start = out.size();
  RecordRun run(out, kRecordSst);
  put_u32(out, total);
  put_u32(out, static_cast<std::uint32_t>(count));
  Utf16Text t;
  for (std::size_t i = 0; i < count; ++i) {
    // The view is used until the end of this pass, so the text and runs behind it must stay valid
    // that long.
    const SstEntryView e = entry(i);
    if (e.runs.size() > 0xFFFF) {
      run.discard(start);
      return Err(XlsError::InvalidFormat("rich-text run count " + std::to_string(e.runs.size()) +
                                         " exceeds BIFF8 limit (u16)"));
    }
    // Count and flags take 3 bytes, the run count 2 more.
    const std::size_t header = e.runs.empty() ? 3 : 5;
    // Plain ASCII, the usual string, goes straight in when it fits.
    if (e.runs.empty() && e.text.size() + 3 <= run.room() && is_ascii(e.text)) {
      // The room test above also bounds the size: it is below the record limit, so it fits 16
      // bits.
      put_u16(out, static_cast<std::uint16_t>(e.text.size()));
      out.push_back(0);
      out.insert(out.end(), e.text.begin(), e.text.end());
      continue;
    }
    t = to_units(e.text);
    if (t.units.size() > 0xFFFF) {
      run.discard(start);
      return Err(XlsError::InvalidFormat(too_long(t.units.size())));
    }
    const std::size_t unit = t.wide ? 2 : 1;
    // The header and the first character stay together.
    if (run.room() < header + (t.units.empty() ? 0 : 2 * unit)) run.next();
    put_u16(out, static_cast<std::uint16_t>(t.units.size()));
    out.push_back(static_cast<std::uint8_t>((t.wide ? kHighByte : 0) | (e.runs.empty() ? 0 : kRichSt)));
    if (!e.runs.empty()) put_u16(out, static_cast<std::uint16_t>(e.runs.size()));
    put_continued_units(run, t);
    for (const SstRun& r : e.runs) {
      // A run is never split, and a CONTINUE opened for runs gets no flags byte; parse_sst_each
      // reads them back on the same terms.
      if (run.room() < 4) run.next();
      put_u16(out, r.first_char);
      put_u16(out, r.font);
    }
  }
  return {};
}

Result<Bytes, XlsError> write_sst_records(std::span<const SstEntry> entries, std::uint32_t total) {
  Bytes out;
  auto r = write_sst(
      out, entries.size(), [&](std::size_t i) { return SstEntryView{entries[i].text, entries[i].runs}; }, total);
  if (!r) return Err(std::move(r).error());
  return out;
}

}  // namespace tabvell::xls
