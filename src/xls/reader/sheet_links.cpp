// Sheet records of merged cells and hyperlinks. A hyperlink's tooltip comes
// in a record of its own, before or after it, so links are stored once the
// sheet's last record is read.
#include <algorithm>

#include "base/utf.h"
#include "xls/reader/field_reads.h"
#include "xls/reader/sheet_reader_impl.h"

namespace tabvell::xls::detail {
namespace {

constexpr std::uint8_t kUrlMoniker[16] = {0xE0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11,
                                          0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B};
constexpr std::uint8_t kFileMoniker[16] = {0x03, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                           0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

// UTF-16LE bytes as text up to the first NUL: a field's stated length may
// reach past its terminator (a URL moniker keeps a serial GUID and flags
// there), and what follows the NUL is no part of the text.
std::string utf16_text(ByteView bytes) {
  std::size_t n = 0;
  while (n + 1 < bytes.size() && (bytes[n] != 0 || bytes[n + 1] != 0)) n += 2;
  return utf16le_to_utf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), n));
}

std::string latin1_text(ByteView bytes) {
  std::string out;
  for (const std::uint8_t b : bytes) {
    if (b == 0) break;
    append_utf8(out, b);
  }
  return out;
}

// A HyperlinkString: a count of UTF-16 characters (its NUL included), then
// the characters. Empty when it does not fit.
std::string hlink_string(ByteView body, ByteCursor& c) {
  if (!c.has(4)) return {};
  const std::size_t count = *c.u32();
  if (count == 0 || c.remaining() / 2 < count) return {};
  std::string out = utf16_text(body.subspan(c.pos(), 2 * count));
  c.skip(2 * count);
  return out;
}

// The most characters a path holds (what Windows allows one).
constexpr std::size_t kMaxPathLength = 260;

// A file moniker: the up-level count, the 8-bit path with its NUL, 24
// bytes of server and version, then the optional UTF-16 path (no NUL).
// The count says how many folders to climb ("../" each): no more than fit
// in a path are climbed, so that a short record cannot make a long text.
std::optional<std::string> file_moniker(ByteView body, ByteCursor& c) {
  if (!c.has(6)) return std::nullopt;
  const std::size_t up = std::min<std::size_t>(*c.u16(), kMaxPathLength / 3);
  const std::size_t ansi_length = *c.u32();
  if (!c.has(ansi_length)) return std::nullopt;
  const std::string ansi = latin1_text(body.subspan(c.pos(), ansi_length));
  c.skip(ansi_length);
  if (c.has(24)) c.skip(24);
  std::string unicode;
  if (c.has(4)) {
    const std::uint32_t size = *c.u32();
    if (size != 0 && c.has(6)) {
      const std::size_t bytes = *c.u32();
      c.skip(2);
      if (c.has(bytes)) {
        unicode = utf16_text(body.subspan(c.pos(), bytes));
        c.skip(bytes);
      }
    }
  }
  std::string target;
  for (std::size_t i = 0; i < up; ++i) target += "../";
  target += unicode.empty() ? ansi : unicode;
  return target;
}

std::optional<std::string> moniker_target(ByteView body, ByteCursor& c) {
  if (!c.has(16)) return std::nullopt;
  const std::uint8_t* id = body.data() + c.pos();
  c.skip(16);
  if (std::equal(id, id + 16, kUrlMoniker)) {
    if (!c.has(4)) return std::nullopt;
    const std::size_t n = *c.u32();
    if (!c.has(n)) return std::nullopt;
    std::string url = utf16_text(body.subspan(c.pos(), n));
    c.skip(n);
    return url;
  }
  if (std::equal(id, id + 16, kFileMoniker)) return file_moniker(body, c);
  return std::nullopt;
}

}  // namespace

Result<void, XlsError> SheetReader::mergecells(ByteView body) {
  ByteCursor c(body);
  TABVELL_TRY(count, read_u16(c));
  for (std::size_t i = 0, at = 2; i < count && body.size() - at >= 8; ++i, at += 8) {
    const std::uint8_t* r = body.data() + at;
    const core::CellRange range = core::cell_range_from_corners(le16(r), le16(r + 4), le16(r + 2), le16(r + 6));
    // An overlapping region is left unmerged (with a warning).
    build_.merge(range, core::range_to_a1(range));
  }
  return {};
}

void SheetReader::hlink(ByteView body) {
  if (body.size() < 32) return;
  const std::uint8_t* p = body.data();
  const std::uint16_t row = le16(p), col = le16(p + 4);
  const std::uint32_t flags = le32(p + 28);
  ByteCursor c(body, 32);
  HyperlinkRead link;
  // The cells the link covers: kept when more than its first.
  const std::uint16_t last_row = le16(p + 2), last_col = le16(p + 6);
  if (last_row >= row && last_col >= col && (last_row != row || last_col != col) && last_col <= core::kMaxColumn) {
    link.range = core::cell_range_from_corners(row, col, last_row, last_col);
  }
  if (flags & 0x10) link.display = hlink_string(body, c);
  if (flags & 0x80) (void)hlink_string(body, c);
  std::optional<std::string> target;
  // A moniker saved as a string (a UNC path) is a counted string, not an
  // OLE moniker with a class identifier.
  if ((flags & 0x01) && (flags & 0x100)) {
    target = hlink_string(body, c);
  } else if (flags & 0x01) {
    target = moniker_target(body, c);
    // A network path given as a file moniker is written so again.
    if (ctx_.kept && target && target->starts_with("\\\\")) ctx_.kept->network_file_links.emplace(row, col);
  }
  if (flags & 0x08) link.location = hlink_string(body, c);
  link.target = target.value_or(std::string());
  hyperlinks_[{row, col}] = std::move(link);
}

void SheetReader::hlink_tooltip(ByteView body) {
  if (body.size() < 14) return;
  std::string text = utf16_text(body.subspan(10));
  if (text.empty()) return;
  tooltips_[{le16(body.data() + 2), le16(body.data() + 6)}] = std::move(text);
}

void SheetReader::finish_hyperlinks() {
  for (auto& [cell, link] : hyperlinks_) {
    std::optional<std::string> tooltip;
    if (auto it = tooltips_.find({static_cast<std::uint16_t>(cell.first), cell.second}); it != tooltips_.end()) {
      tooltip = std::move(it->second);
    }
    build_.hyperlink(core::CellAddress{cell.first, cell.second, false, false}, std::move(link.target),
                     std::move(link.display), std::move(tooltip), std::move(link.location), link.range);
  }
}

}  // namespace tabvell::xls::detail
