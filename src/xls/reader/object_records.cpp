/*
 * Collects a sheet's drawing-object records as they are read and decodes the text and note records
 * among them. SheetObjects depends on record order: an OBJ sets txo_owner, and the next TXO uses
 * it up to file its text under that object's id. Drawing data that follows an OBJ or a TXO in
 * CONTINUE parts is cut off and joined to the drawing bytes, with txo_extent telling where a TXO's
 * own bytes end. NoteTable hands out notes by object id.
 */
#include "xls/reader/object_records.h"

#include <algorithm>

#include "base/utf.h"
#include "xls/biff/strings.h"
#include "xls/reader/rich_runs.h"

namespace tabvell::xls {
namespace {

// The three-bit field can also hold 0, 5 and 6; these leave the alignment unset.
std::optional<core::HorizontalAlignment> horizontal_of(unsigned code) {
  using H = core::HorizontalAlignment;
  switch (code) {
    case 1: return H::Left;
    case 2: return H::Center;
    case 3: return H::Right;
    case 4: return H::Justify;
    case 7: return H::Distributed;
    default: return std::nullopt;
  }
}

std::optional<core::VerticalAlignment> vertical_of(unsigned code) {
  using V = core::VerticalAlignment;
  switch (code) {
    case 1: return V::Top;
    case 2: return V::Center;
    case 3: return V::Bottom;
    case 4: return V::Justify;
    case 7: return V::Distributed;
    default: return std::nullopt;
  }
}

// Whether the bytes begin with an OfficeArt record (its type in the
// OfficeArt range), as drawing data continued in a CONTINUE record does.
bool starts_officeart(ByteView bytes) { return bytes.size() >= 8 && le16(bytes.data() + 2) >= 0xF000; }

}  // namespace

std::size_t txo_extent(ByteView body, std::span<const std::uint32_t> continues) {
  // Text inside the record itself (no CONTINUE before the 18 fixed bytes
  // end) leaves nothing to tell apart.
  if (body.size() < 18 || continues.empty() || continues.front() != 18) return body.size();
  // With 10 one-byte characters, 16 run bytes and parts at 18, 29 and 45, the text takes 18 to 29
  // (option byte and 10 characters), the runs take 29 to 45, and 45 is returned.
  std::size_t chars = le16(body.data() + 10);
  std::size_t run_bytes = le16(body.data() + 12);
  std::size_t part = 0;
  auto part_end = [&](std::size_t i) { return i + 1 < continues.size() ? continues[i + 1] : body.size(); };
  while (chars > 0 && part < continues.size()) {
    const std::size_t s = continues[part], e = part_end(part);
    ++part;
    if (e <= s) continue;
    // Bit 0 of a part's option byte chooses two-byte characters, so one text can change width from
    // part to part.
    const std::size_t unit = (body[s] & 0x01) ? 2 : 1;
    const std::size_t held = (e - s - 1) / unit;
    if (held >= chars) {
      // Runs written in the same part as the text's last characters.
      const std::size_t rest = e - s - 1 - chars * unit;
      run_bytes -= std::min(rest, run_bytes);
      chars = 0;
    } else {
      chars -= held;
    }
  }
  while (run_bytes > 0 && part < continues.size()) {
    run_bytes -= std::min(run_bytes, part_end(part) - continues[part]);
    ++part;
  }
  // Reaching the last part exactly also means that no foreign data follows.
  if (chars > 0 || run_bytes > 0 || part == continues.size()) return body.size();
  return continues[part];
}

std::optional<ObjectText> parse_txo(ByteView body, std::span<const std::uint32_t> continues,
                                    const XlsStyleTable& styles) {
  if (body.size() < 18) return std::nullopt;
  const std::uint16_t options = le16(body.data());
  ObjectText out;
  out.horizontal = horizontal_of((options >> 1) & 0x07);
  out.vertical = vertical_of((options >> 4) & 0x07);
  const std::size_t n = le16(body.data() + 10);
  const std::size_t run_bytes = le16(body.data() + 12);
  // An empty text still reports its alignments.
  if (n == 0) return out;
  // The text lies in the CONTINUE parts, each starting with its own option
  // byte; the formatting runs fill the end of the body.
  if (continues.empty() && body.size() == 18) return std::nullopt;
  const std::size_t first = continues.empty() ? 18 : continues.front();
  if (first >= body.size()) return std::nullopt;
  // Runs are located back from the end of the body, so the caller must first cut off any data that
  // follows them. The comparison keeps the unsigned subtraction from wrapping; such a count is
  // then refused below.
  const std::size_t runs_at = run_bytes > body.size() ? first : std::max(first, body.size() - run_bytes);
  std::vector<std::size_t> parts{first};
  for (const std::uint32_t c : continues) {
    // Parts from runs_at on hold runs, and their first byte must not be taken for an option byte.
    if (c > first && c < runs_at) parts.push_back(c);
  }
  std::u16string units;
  for (std::size_t i = 0; i < parts.size() && units.size() < n; ++i) {
    const std::size_t s = parts[i];
    const std::size_t e = std::min(i + 1 < parts.size() ? parts[i + 1] : runs_at, runs_at);
    if (s >= runs_at) break;
    if (s >= e || e > body.size()) continue;
    const bool wide = (body[s] & 0x01) != 0;
    if (wide) {
      // An odd byte left at the end of a wide part is dropped.
      for (std::size_t at = s + 1; at + 2 <= e && units.size() < n; at += 2) {
        units.push_back(static_cast<char16_t>(le16(body.data() + at)));
      }
    } else {
      const std::size_t take = std::min(n - units.size(), e - s - 1);
      for (std::size_t k = 0; k < take; ++k) units.push_back(body[s + 1 + k]);
    }
  }
  // A text shorter than its stated length is kept; one with no characters, or with runs past the
  // end of the body, is refused.
  if (units.empty() || runs_at + run_bytes > body.size()) return std::nullopt;
  struct Run {
    std::size_t first;
    std::uint16_t font;
  };
  std::vector<Run> runs;
  // A run takes 8 bytes, of which the first character and the font are read.
  for (std::size_t at = runs_at; at + 8 <= runs_at + run_bytes; at += 8) {
    runs.push_back({le16(body.data() + at), le16(body.data() + at + 2)});
  }
  // The closing run (at the text's length) of a text in the default font.
  if (runs.empty() || (runs.size() == 2 && runs[0].first == 0 && runs[0].font == 0 && runs[1].first == n &&
                       runs[1].font == 0)) {
    out.runs.push_back({utf16_to_utf8(units), std::nullopt});
    return out;
  }
  std::vector<RunStart> starts;
  for (const Run& r : runs) {
    // A run starting at or past the text's length formats no character.
    if (r.first >= n) continue;
    starts.push_back({static_cast<std::uint32_t>(r.first),
                      r.font == 0 ? std::nullopt : font_record_to_font(styles, r.font)});
  }
  out.runs = rich_runs(std::u16string_view(units), starts);
  return out;
}

// The table keeps a view of the notes and returns pointers into it, so the notes must outlive it
// and stay in place.
NoteTable::NoteTable(std::span<const NoteRecord> notes) : notes_(notes), taken_(notes.size(), false) {
  for (std::size_t i = 0; i < notes.size(); ++i) by_id_[notes[i].object_id].first.push_back(i);
}

// If two notes share id 7, the first call returns the earlier one, the second the later one and
// the third null.
const NoteRecord* NoteTable::take(std::uint16_t object_id) {
  auto it = by_id_.find(object_id);
  if (it == by_id_.end()) return nullptr;
  auto& [indices, next] = it->second;
  if (next == indices.size()) return nullptr;
  const std::size_t i = indices[next++];
  taken_[i] = true;
  return &notes_[i];
}

std::vector<const NoteRecord*> NoteTable::untaken() const {
  std::vector<const NoteRecord*> out;
  for (std::size_t i = 0; i < notes_.size(); ++i) {
    if (!taken_[i]) out.push_back(&notes_[i]);
  }
  return out;
}

void SheetObjects::msodrawing(ByteView body) { put_bytes(drawing, body); }

void SheetObjects::obj(ByteView body, std::span<const std::uint32_t> continues) {
  std::size_t own = body.size();
  // Testing the first part is enough to decide: from there on, everything is either drawing data
  // or the OBJ's own.
  if (!continues.empty() && starts_officeart(body.subspan(continues.front()))) own = continues.front();
  objs.emplace_back(body.begin(), body.begin() + own);
  // The OBJ follows the drawing data of its own shape; the data after it
  // belongs to the shapes that come next.
  obj_offsets.push_back(drawing.size());
  put_bytes(drawing, body.subspan(own));
  body = body.first(own);
  if (body.size() >= 8 && le16(body.data()) == 0x0015) {
    txo_owner = le16(body.data() + 6);
  } else {
    // Without a readable id the owner is cleared, so that the next text is not filed under an
    // earlier object.
    txo_owner.reset();
  }
}

void SheetObjects::note(ByteView body) {
  if (body.size() < 8) return;
  NoteRecord n;
  n.row = le16(body.data());
  n.col = le16(body.data() + 2);
  n.shown = (body[4] & 0x02) != 0;
  n.object_id = le16(body.data() + 6);
  if (body.size() > 8) {
    ByteCursor c(body, 8);
    if (auto author = read_rich_extended_string(c)) n.author = std::move(*author);
  }
  notes.push_back(std::move(n));
}

void SheetObjects::txo(ByteView body, std::span<const std::uint32_t> continues, const XlsStyleTable& styles) {
  const std::size_t own = txo_extent(body, continues);
  if (own < body.size() && starts_officeart(body.subspan(own))) {
    // This comes before the owner check, so drawing data is kept even when the text belongs to no
    // object.
    put_bytes(drawing, body.subspan(own));
    body = body.first(own);
    while (!continues.empty() && continues.back() >= own) continues = continues.first(continues.size() - 1);
  }
  if (!txo_owner) return;
  const std::uint16_t owner = *txo_owner;
  // Clearing the owner gives an OBJ at most one TXO, even if parsing the text fails.
  txo_owner.reset();
  if (auto text = parse_txo(body, continues, styles)) texts[owner] = std::move(*text);
}

}  // namespace tabvell::xls
