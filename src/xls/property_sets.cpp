/*
 * Turns the two property-set streams of a workbook into the document-properties model and back.
 * Reading goes from stream to sections to values: offsets and lengths are checked against the
 * bytes at hand, texts are decoded in their section's code page, and the public reader picks
 * sections by format id. Writing runs the other way: values become padded byte blocks,
 * section_bytes sets them behind a table of ids and offsets, and stream_bytes sets the sections
 * behind a header. No state is kept between calls, but the layout sizes (28, 20 and 8 bytes) must
 * agree on both sides.
 */
#include "xls/property_sets.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/unicode.h"
#include "base/utf.h"

namespace tabvell::xls {
namespace {

using Fmtid = std::array<std::uint8_t, 16>;
constexpr Fmtid kSummaryFmtid = {0xE0, 0x85, 0x9F, 0xF2, 0xF9, 0x4F, 0x68, 0x10,
                                 0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9};
constexpr Fmtid kDocumentSummaryFmtid = {0x02, 0xD5, 0xCD, 0xD5, 0x9C, 0x2E, 0x1B, 0x10,
                                         0x93, 0x97, 0x08, 0x00, 0x2B, 0x2C, 0xF9, 0xAE};
// Differs from the document summary's id in the first byte alone, so ids have to be compared
// whole.
constexpr Fmtid kUserDefinedFmtid = {0x05, 0xD5, 0xCD, 0xD5, 0x9C, 0x2E, 0x1B, 0x10,
                                     0x93, 0x97, 0x08, 0x00, 0x2B, 0x2C, 0xF9, 0xAE};

// Property types.
constexpr std::uint16_t kI2 = 2, kI4 = 3, kR8 = 5, kBool = 11, kUi4 = 19, kInt = 22, kUint = 23, kLpstr = 30,
                        kLpwstr = 31, kFiletime = 64;
constexpr std::uint16_t kUtf16CodePage = 1200;
constexpr std::uint16_t kUtf8CodePage = 65001;

// Ids of the summary information and the document summary information.
enum : std::uint32_t {
  kCodePage = 1,
  kTitle = 2,
  kSubject = 3,
  kAuthor = 4,
  kKeywords = 5,
  kComments = 6,
  kTemplate = 7,
  kLastAuthor = 8,
  kRevision = 9,
  kEditTime = 10,
  kLastPrinted = 11,
  kCreated = 12,
  kLastSaved = 13,
  kAppName = 18,
  // Ids are scoped to their section: 2 is the title in the summary section and the category in the
  // document summary section.
  kCategory = 2,
  kManager = 14,
  kCompany = 15,
};

// A property's value as far as this model reads one.
using Value = std::variant<std::monostate, std::string, double, std::int32_t, bool, core::PropertyTime>;

// A section as read. An id whose value is cut short or of an unhandled type still has an entry in
// values, holding monostate, so lookups must check the type as well as the presence.
struct Section {
  Fmtid fmtid{};
  std::map<std::uint32_t, Value> values;
  std::map<std::uint32_t, std::string> names;  // the dictionary of the user's properties
};

// Text in the section's code page: UTF-16 for 1200, else through the code
// page (Latin-1 when the code page is unknown).
std::string text_in(std::string_view bytes, unsigned code_page) {
  if (code_page == kUtf16CodePage) {
    // Clearing the lowest bit drops an odd last byte: 7 bytes are read as 6, three whole UTF-16
    // units.
    std::string out = utf16le_to_utf8(bytes.substr(0, bytes.size() & ~std::size_t{1}));
    while (!out.empty() && out.back() == '\0') out.pop_back();
    return out;
  }
  while (!bytes.empty() && bytes.back() == '\0') bytes.remove_suffix(1);
  if (auto t = code_page_to_utf8(bytes, code_page)) return std::move(*t);
  std::string out;
  // The cast keeps bytes above 0x7F from turning negative: 0xE9 becomes U+00E9.
  for (const char c : bytes) append_utf8(out, static_cast<unsigned char>(c));
  return out;
}

// Decodes the typed value at an offset counted from the section's start: a 16-bit type, two bytes
// that are skipped, then the data. Gives monostate when the data does not fit or the type is not
// handled.
Value value_at(ByteView section, std::size_t at, unsigned code_page) {
  if (section.size() < 4 || at > section.size() - 4) return {};
  const std::uint8_t* p = section.data() + at;
  const std::uint16_t type = le16(p);
  // The bytes after the four-byte type field; each case checks its need against this before it
  // reads. In a section of 20 bytes, a value at 12 has 4 left, enough for a kI4 but not for a kR8.
  const std::size_t left = section.size() - at - 4;
  p += 4;
  switch (type) {
    case kI2:
      if (left < 2) return {};
      return static_cast<std::int32_t>(static_cast<std::int16_t>(le16(p)));
    case kI4:
    case kInt:
      if (left < 4) return {};
      return static_cast<std::int32_t>(le32(p));
    case kUi4:
    case kUint:
      if (left < 4) return {};
      // A double holds every unsigned 32-bit value exactly, where int32 stops at 2147483647. A
      // user's property read this way is therefore written back as kR8.
      return static_cast<double>(le32(p));
    case kR8:
      if (left < 8) return {};
      return le_f64(p);
    case kBool:
      if (left < 2) return {};
      return le16(p) != 0;
    case kLpstr: {
      if (left < 4) return {};
      const std::size_t n = le32(p);
      // Compared by subtraction, since n comes from the file and n + 4 could wrap where size_t has
      // 32 bits.
      if (n > left - 4) return {};
      return text_in(std::string_view(reinterpret_cast<const char*>(p + 4), n), code_page);
    }
    case kLpwstr: {
      if (left < 4) return {};
      const std::size_t n = le32(p);
      // The length counts UTF-16 units, not bytes: with 10 bytes left, 6 follow the length field,
      // so n may be 3 at most.
      if (n > (left - 4) / 2) return {};
      return text_in(std::string_view(reinterpret_cast<const char*>(p + 4), 2 * n), kUtf16CodePage);
    }
    case kFiletime:
      if (left < 8) return {};
      return core::PropertyTime{static_cast<std::int64_t>(le32(p) | (std::uint64_t{le32(p + 4)} << 32))};
    default: return {};
  }
}

// The dictionary of the user's properties: their ids and names.
std::map<std::uint32_t, std::string> dictionary_at(ByteView section, std::size_t at, unsigned code_page) {
  std::map<std::uint32_t, std::string> out;
  if (at > section.size() || section.size() - at < 4) return out;
  const std::size_t count = le32(section.data() + at);
  at += 4;
  // Relies on at staying within the section, or the subtraction would wrap; the length check and
  // the clamped padding below keep it so. A false count ends the loop when fewer than 8 bytes
  // remain.
  for (std::size_t i = 0; i < count && section.size() - at >= 8; ++i) {
    const std::uint32_t id = le32(section.data() + at);
    const std::size_t length = le32(section.data() + at + 4);
    at += 8;
    // Name lengths count units of the code page: length 5 takes 10 bytes in UTF-16 and 5 in
    // others.
    const std::size_t bytes = code_page == kUtf16CodePage ? 2 * length : length;
    if (length > section.size() || bytes > section.size() - at) break;
    // The first name given for an id stays; emplace ignores later ones.
    out.emplace(id, text_in(std::string_view(reinterpret_cast<const char*>(section.data() + at), bytes), code_page));
    at += bytes;
    // UTF-16 names are padded to a multiple of four bytes.
    if (code_page == kUtf16CodePage) at = std::min(section.size(), (at + 3) & ~std::size_t{3});
  }
  return out;
}

// Reads the sections listed in the stream's header. A stream that is too short or lacks the
// byte-order mark gives none, and a section with a bad offset is skipped while the others are
// still read.
std::vector<Section> read_sections(ByteView stream) {
  std::vector<Section> out;
  if (stream.size() < 28 || le16(stream.data()) != 0xFFFE) return out;
  // The cap of 8 bounds the work a damaged count can cause.
  const std::size_t count = std::min<std::size_t>(le32(stream.data() + 24), 8);
  for (std::size_t s = 0; s < count; ++s) {
    const std::size_t head = 28 + 20 * s;
    // Cannot wrap: the stream has at least 28 bytes, and each pass that gets beyond this check
    // proves that the next head lies within the stream or at its end.
    if (stream.size() - head < 20) break;
    Section section;
    std::copy_n(stream.data() + head, 16, section.fmtid.begin());
    const std::size_t offset = le32(stream.data() + head + 16);
    if (offset > stream.size() || stream.size() - offset < 8) continue;
    // A stated size larger than the rest of the stream is cut to what is there; one below 8 is
    // refused below, as the count would be missing.
    const std::size_t size = std::min<std::size_t>(le32(stream.data() + offset), stream.size() - offset);
    const ByteView body = stream.subspan(offset, size);
    if (body.size() < 8) continue;
    // Limits the count to the table entries that fit: a body of 48 bytes has room for (48 - 8) / 8
    // = 5.
    const std::size_t n = std::min<std::size_t>(le32(body.data() + 4), (body.size() - 8) / 8);
    std::vector<std::pair<std::uint32_t, std::size_t>> entries;
    for (std::size_t i = 0; i < n; ++i) entries.emplace_back(le32(body.data() + 8 + 8 * i), le32(body.data() + 12 + 8 * i));
    // The code page first: the texts are read in it.
    unsigned code_page = 1252;
    for (const auto& [id, at] : entries) {
      if (id != kCodePage) continue;
      const Value v = value_at(body, at, 1252);
      // A page stored as kI2 comes back signed: 65001 is read as -535, and the cast to 16 bits
      // restores 65001. A page of a type that does not read as int32 leaves 1252 in force.
      if (const auto* page = std::get_if<std::int32_t>(&v)) code_page = static_cast<std::uint16_t>(*page);
    }
    for (const auto& [id, at] : entries) {
      if (id == 0) {
        section.names = dictionary_at(body, at, code_page);
      } else if (id != kCodePage) {
        // With duplicate ids the first entry wins, even when its value could not be read.
        section.values.emplace(id, value_at(body, at, code_page));
      }
    }
    out.push_back(std::move(section));
  }
  return out;
}

// A text property, or none when it is absent or of another type. A text that is present but empty
// is returned as an empty string.
std::optional<std::string> text_of(const Section& s, std::uint32_t id) {
  auto it = s.values.find(id);
  if (it == s.values.end()) return std::nullopt;
  if (const auto* t = std::get_if<std::string>(&it->second)) return *t;
  return std::nullopt;
}

// A moment, where the file sets one (zero stands for none).
std::optional<core::PropertyTime> time_of(const Section& s, std::uint32_t id) {
  auto it = s.values.find(id);
  if (it == s.values.end()) return std::nullopt;
  const auto* t = std::get_if<core::PropertyTime>(&it->second);
  // Moments with the top bit set become negative in the signed ticks and count as none too.
  if (!t || t->ticks <= 0) return std::nullopt;
  return *t;
}

// --- writing ------------------------------------------------------------------------

void pad4(Bytes& out) {
  while (out.size() % 4) out.push_back(0);
}

// Appends a kLpstr value. Padding goes by the size of the whole buffer, so the value must start at
// a multiple of four; callers pass an empty buffer.
void put_text(Bytes& out, std::string_view text) {
  put_u16(out, kLpstr);
  put_u16(out, 0);
  // Counts bytes with the closing null but without the padding: "abcd" states 5 and takes 8 + 5 =
  // 13 bytes, padded to 16.
  put_u32(out, static_cast<std::uint32_t>(text.size() + 1));
  put_bytes(out, ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  out.push_back(0);
  pad4(out);
}

// Appends a kFiletime value, low half first, as value_at joins it again.
void put_time(Bytes& out, std::int64_t ticks) {
  put_u16(out, kFiletime);
  put_u16(out, 0);
  put_u32(out, static_cast<std::uint32_t>(ticks));
  put_u32(out, static_cast<std::uint32_t>(static_cast<std::uint64_t>(ticks) >> 32));
}

// One section: its size, its count, the ids with offsets, the values, each
// value given as the bytes it takes (id 0 is the dictionary).
Bytes section_bytes(const std::vector<std::pair<std::uint32_t, Bytes>>& values) {
  Bytes out;
  // Holds the place of the section's size, which is filled in once the values are written.
  put_u32(out, 0);
  put_u32(out, static_cast<std::uint32_t>(values.size()));
  // Offsets count from the section's start. Two values of 8 bytes each lie at 8 + 16 = 24 and at
  // 32. The loops below must walk the values in the same order, or the offsets would point at the
  // wrong ones.
  std::size_t at = 8 + 8 * values.size();
  for (const auto& [id, bytes] : values) {
    put_u32(out, id);
    put_u32(out, static_cast<std::uint32_t>(at));
    at += bytes.size();
  }
  for (const auto& [id, bytes] : values) put_bytes(out, bytes);
  const std::uint32_t size = static_cast<std::uint32_t>(out.size());
  // Stores the size low byte first: 300 (0x12C) becomes 2C 01 00 00.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(size >> (8 * i));
  return out;
}

// Builds a whole stream: a 28-byte header, 20 bytes of format id and offset for each section, then
// the bodies in the same order.
Bytes stream_bytes(const std::vector<std::pair<Fmtid, Bytes>>& sections) {
  Bytes out;
  put_u16(out, 0xFFFE);
  put_u16(out, 0);
  put_u32(out, 0x00020006);  // the system that wrote it: Windows
  put_zeros(out, 16);
  put_u32(out, static_cast<std::uint32_t>(sections.size()));
  // Section offsets count from the stream's start: a single body begins at 48, the first of two at
  // 68.
  std::size_t at = 28 + 20 * sections.size();
  for (const auto& [fmtid, body] : sections) {
    out.insert(out.end(), fmtid.begin(), fmtid.end());
    put_u32(out, static_cast<std::uint32_t>(at));
    at += body.size();
  }
  for (const auto& [fmtid, body] : sections) put_bytes(out, body);
  return out;
}

// The code page value that goes into each written section. 65001 fills all 16 bits of the kI2, and
// the last zero pads the value to 8 bytes.
Bytes code_page_value() {
  Bytes b;
  put_u16(b, kI2);
  put_u16(b, 0);
  put_u16(b, kUtf8CodePage);
  put_u16(b, 0);
  return b;
}

}  // namespace

// Fills the model from both streams. The first summary section with the right format id is used;
// in the other stream the loop runs on, because the user's properties have a section of their own.
core::DocumentProperties read_document_properties(ByteView summary, ByteView document_summary) {
  core::DocumentProperties p;
  for (const Section& s : read_sections(summary)) {
    if (s.fmtid != kSummaryFmtid) continue;
    p.title = text_of(s, kTitle);
    p.subject = text_of(s, kSubject);
    p.creator = text_of(s, kAuthor);
    p.keywords = text_of(s, kKeywords);
    p.description = text_of(s, kComments);
    p.template_name = text_of(s, kTemplate);
    p.last_modified_by = text_of(s, kLastAuthor);
    p.revision = text_of(s, kRevision);
    p.application = text_of(s, kAppName);
    p.created = time_of(s, kCreated);
    p.modified = time_of(s, kLastSaved);
    p.last_printed = time_of(s, kLastPrinted);
    if (auto it = s.values.find(kEditTime); it != s.values.end()) {
      // Editing time is a duration, so it bypasses time_of and a stored zero is kept.
      if (const auto* t = std::get_if<core::PropertyTime>(&it->second)) p.editing_time = t->ticks;
    }
    break;
  }
  for (const Section& s : read_sections(document_summary)) {
    if (s.fmtid == kDocumentSummaryFmtid) {
      p.category = text_of(s, kCategory);
      p.manager = text_of(s, kManager);
      p.company = text_of(s, kCompany);
    } else if (s.fmtid == kUserDefinedFmtid) {
      // The map is ordered by id, so the user's properties come out in id order, whatever their
      // order in the file.
      for (const auto& [id, value] : s.values) {
        auto name = s.names.find(id);
        // A property needs both a name that is not empty and a value that could be read.
        if (name == s.names.end() || name->second.empty() || std::holds_alternative<std::monostate>(value)) continue;
        core::CustomProperty c;
        c.name = name->second;
        std::visit(
            [&](const auto& v) {
              if constexpr (!std::is_same_v<std::decay_t<decltype(v)>, std::monostate>) c.value = v;
            },
            value);
        p.custom.push_back(std::move(c));
      }
    }
  }
  return p;
}

// Builds both streams from the model. A property that is set but empty is still written.
std::pair<Bytes, Bytes> write_document_properties(const core::DocumentProperties& p) {
  auto text = [](std::string_view t) {
    Bytes b;
    put_text(b, t);
    return b;
  };
  auto time = [](std::int64_t ticks) {
    Bytes b;
    put_time(b, ticks);
    return b;
  };
  std::vector<std::pair<std::uint32_t, Bytes>> summary;
  // Holds pointers to the optionals, so the table copies no text and unset ones can be skipped in
  // the loop.
  const std::pair<std::uint32_t, const std::optional<std::string>*> texts[] = {
      {kTitle, &p.title},       {kSubject, &p.subject},   {kAuthor, &p.creator},
      {kKeywords, &p.keywords}, {kComments, &p.description}, {kTemplate, &p.template_name},
      {kLastAuthor, &p.last_modified_by}, {kRevision, &p.revision}};
  for (const auto& [id, t] : texts) {
    if (*t) summary.emplace_back(id, text(**t));
  }
  if (p.editing_time) summary.emplace_back(kEditTime, time(*p.editing_time));
  if (p.last_printed) summary.emplace_back(kLastPrinted, time(p.last_printed->ticks));
  if (p.created) summary.emplace_back(kCreated, time(p.created->ticks));
  if (p.modified) summary.emplace_back(kLastSaved, time(p.modified->ticks));
  if (p.application) summary.emplace_back(kAppName, text(*p.application));

  std::vector<std::pair<std::uint32_t, Bytes>> document;
  if (p.category) document.emplace_back(kCategory, text(*p.category));
  if (p.manager) document.emplace_back(kManager, text(*p.manager));
  if (p.company) document.emplace_back(kCompany, text(*p.company));

  std::vector<std::pair<std::uint32_t, Bytes>> custom;
  if (!p.custom.empty()) {
    Bytes names;
    put_u32(names, static_cast<std::uint32_t>(p.custom.size()));
    // Ids 0 and 1 belong to the dictionary and the code page. The second loop restarts at 2 and
    // walks the same list, so a name and its value share an id: the third property has 4 in both.
    std::uint32_t id = 2;
    for (const core::CustomProperty& c : p.custom) {
      put_u32(names, id++);
      put_u32(names, static_cast<std::uint32_t>(c.name.size() + 1));
      put_bytes(names, ByteView(reinterpret_cast<const std::uint8_t*>(c.name.data()), c.name.size()));
      names.push_back(0);
    }
    // Names follow one another unpadded, as dictionary_at expects outside UTF-16; the block is
    // padded as a whole to keep the values after it aligned.
    pad4(names);
    custom.emplace_back(0, std::move(names));
    id = 2;
    for (const core::CustomProperty& c : p.custom) {
      Bytes b;
      std::visit(
          [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) {
              put_text(b, v);
            } else if constexpr (std::is_same_v<T, double>) {
              put_u16(b, kR8);
              put_u16(b, 0);
              put_f64(b, v);
            } else if constexpr (std::is_same_v<T, std::int32_t>) {
              put_u16(b, kI4);
              put_u16(b, 0);
              put_i32(b, v);
            } else if constexpr (std::is_same_v<T, bool>) {
              put_u16(b, kBool);
              put_u16(b, 0);
              // True is written with all bits set; the reader takes any nonzero value as true.
              put_u16(b, v ? 0xFFFF : 0);
              put_u16(b, 0);
            } else {
              put_time(b, v.ticks);
            }
          },
          c.value);
      custom.emplace_back(id++, std::move(b));
    }
  }

  std::pair<Bytes, Bytes> out;
  auto with_code_page = [](std::vector<std::pair<std::uint32_t, Bytes>> values) {
    // Takes the list by value, so the code page can be added and the entries sorted: ids 1, 0, 2,
    // 3 become 0, 1, 2, 3.
    values.insert(values.begin(), {kCodePage, code_page_value()});
    // Ids in ascending order, the dictionary (0) first.
    std::stable_sort(values.begin(), values.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return section_bytes(values);
  };
  // Emptiness is tested before the code page is added, since afterwards no list would be empty.
  if (!summary.empty()) out.first = stream_bytes({{kSummaryFmtid, with_code_page(std::move(summary))}});
  if (!document.empty() || !custom.empty()) {
    // Written even when only the user's properties exist, so that theirs is the second section. It
    // then holds the code page alone, 8 + 8 + 8 = 24 bytes, and the second section starts at 68 +
    // 24 = 92.
    std::vector<std::pair<Fmtid, Bytes>> sections{{kDocumentSummaryFmtid, with_code_page(std::move(document))}};
    if (!custom.empty()) sections.emplace_back(kUserDefinedFmtid, with_code_page(std::move(custom)));
    out.second = stream_bytes(sections);
  }
  return out;
}

}  // namespace tabvell::xls
