/*
 * Converts between the packed byte block of a differential format and a Biff8Dxf, in which a field
 * without a value means "leave the cell's own setting". The reader and the writer walk the same
 * sequence: six bytes of flags, then the number, font, alignment, border, pattern and protection
 * groups that the flags announce. No group but the number format's own code states its length, so
 * both sides must agree on sizes and order. The remaining functions work on the parsed form alone,
 * one laying a format over another and one stripping groups before writing.
 */
#include "xls/biff/differential_format.h"

#include <algorithm>

#include "xls/biff/strings.h"

namespace tabvell::xls {

namespace {

// The first word of the block: a "not changed" bit per attribute, then one
// bit per group the block carries.
enum : std::uint32_t {
  // These bits are inverted: a set bit means the attribute is untouched and its value in the group
  // is to be ignored.
  kHorizontalKept = 1u << 0,
  kVerticalKept = 1u << 1,
  kWrapKept = 1u << 2,
  kRotationKept = 1u << 3,
  kIndentKept = 1u << 5,
  kShrinkKept = 1u << 6,
  kLockedKept = 1u << 8,
  kHiddenKept = 1u << 9,
  kLeftKept = 1u << 10,
  kRightKept = 1u << 11,
  kTopKept = 1u << 12,
  kBottomKept = 1u << 13,
  kDiagonalDownKept = 1u << 14,
  kDiagonalUpKept = 1u << 15,
  kPatternKept = 1u << 16,
  kPatternColorKept = 1u << 17,
  kBackgroundKept = 1u << 18,
  kFormatKept = 1u << 19,
  // Every "not changed" bit of the low 22, as writers set them when a
  // group is absent.
  kAllKept = 0x003FFFFFu,
  // The groups lie in the block in the order of these bits, so a new one cannot be read or written
  // out of turn.
  kHasNumber = 1u << 25,
  kHasFont = 1u << 26,
  kHasAlignment = 1u << 27,
  kHasBorder = 1u << 28,
  kHasPattern = 1u << 29,
  kHasProtection = 1u << 30,
  // Lies outside kAllKept, so the writer has to add it separately.
  kReadingOrderKept = 1u << 31,
};
// The second word: the number format is a code of its own.
constexpr std::uint16_t kFormatOfItsOwn = 0x0001;

// The font block: its size, and the places of its fields.
constexpr std::size_t kFontBlock = 118;
// With the count and flags bytes taken off, 62 bytes remain for characters: 31 of two bytes each,
// or the full 32 when they take one byte each.
constexpr std::size_t kFontNameBytes = 64;  // count, then the name and padding
// Stands for no value in the font's height and colour; being above 0x7FFF, it fails the range
// checks in read_font.
constexpr std::uint32_t kUnset = 0xFFFFFFFFu;
constexpr std::uint32_t kItalicBit = 0x02, kStrikeoutBit = 0x80;

// The first test comes before the subtraction because the sizes are unsigned and a place past the
// end would wrap to a huge remainder.
std::optional<std::uint16_t> u16_at(ByteView b, std::size_t at) {
  if (at > b.size() || b.size() - at < 2) return std::nullopt;
  return le16(b.data() + at);
}

// The caller must have checked that kFontBlock bytes follow p, as the offsets here are fixed and
// not tested again. Fields that are marked as kept or out of range stay without a value.
void read_font(const std::uint8_t* p, Biff8Dxf& d) {
  d.font = true;
  const std::uint8_t count = p[0];
  if (count > 0 && count <= 32) {
    ByteCursor c(ByteView(p + 1, kFontNameBytes - 1), 1);
    if (auto name = read_xl_string_chars(c, count, p[1]); name) d.font_name = std::move(*name);
  }
  const std::uint32_t height = le32(p + 64);
  if (height != kUnset && height > 0 && height <= 0x7FFF) d.height = height;
  // The word at 68 holds the values and the one at 88 says which to ignore. With 0x02 and 0x80,
  // italic is set to true and strikeout is left without a value.
  const std::uint32_t style = le32(p + 68), style_kept = le32(p + 88);
  if (!(style_kept & kItalicBit)) d.italic = (style & kItalicBit) != 0;
  if (!(style_kept & kStrikeoutBit)) d.strikeout = (style & kStrikeoutBit) != 0;
  const std::uint16_t weight = le16(p + 72);
  // The words at 92, 96 and 100 are "not changed" markers for escapement, underline and weight:
  // zero means the value counts.
  if (le32(p + 100) == 0 && weight >= 100 && weight <= 1000) d.weight = weight;
  if (le32(p + 92) == 0) d.escapement = le16(p + 74);
  if (le32(p + 96) == 0) d.underline = p[76];
  const std::uint32_t color = le32(p + 80);
  if (color <= 0x7FFF) d.font_color = static_cast<std::uint16_t>(color);
}

// Appends exactly kFontBlock bytes whatever is set, since read_font finds its fields by offset.
// Unset fields get a filler value, and the markers further down tell the reader to pass over it.
void write_font(Bytes& out, const Biff8Dxf& d) {
  const std::size_t start = out.size();
  // The name (its count, flags and characters), when one is set and fits.
  if (!d.font_name.empty() && utf16_length(d.font_name) <= 32) {
    // Built apart so that a name that fails or is too long leaves no bytes behind: 32 two-byte
    // characters would need 2 + 64 = 66 bytes.
    Bytes name;
    if (write_short_xl_unicode_string(name, d.font_name) && name.size() <= kFontNameBytes) put_bytes(out, name);
  }
  // Pads to the end of the name field, or fills all of it with zeros when no name was written; a
  // count of zero reads back as no name.
  put_zeros(out, start + kFontNameBytes - out.size());
  put_u32(out, d.height.value_or(kUnset));
  put_u32(out, (d.italic.value_or(false) ? kItalicBit : 0) | (d.strikeout.value_or(false) ? kStrikeoutBit : 0));
  put_u16(out, d.weight.value_or(400));
  put_u16(out, d.escapement.value_or(0));
  out.push_back(d.underline.value_or(0));
  put_zeros(out, 3);  // family, character set, unused
  put_u32(out, d.font_color ? std::uint32_t{*d.font_color} : kUnset);
  put_u32(out, 0);
  // Other programs take the weight as set only with the italic flag: the
  // two go together.
  const bool style_set = d.italic || d.weight;
  // A format with only weight 700 clears the italic bit here too, so it reads back with italic
  // false rather than unset.
  put_u32(out, 0x18 | (style_set ? 0 : kItalicBit) | (d.strikeout ? 0 : kStrikeoutBit));
  put_u32(out, d.escapement ? 0 : 1);
  put_u32(out, d.underline ? 0 : 1);
  put_u32(out, style_set ? 0 : 1);
  put_zeros(out, 12);  // unused, ich, cch
  put_u16(out, 1);
}

}  // namespace

// There is no error result: an early return hands back the fields set so far, and a block shorter
// than its flags gives an empty format.
Biff8Dxf parse_dxfn(ByteView b) {
  Biff8Dxf d;
  if (b.size() < 6) return d;
  const std::uint32_t flags = le32(b.data());
  const std::uint16_t more = le16(b.data() + 4);
  std::size_t at = 6;
  if (flags & kHasNumber) {
    if (more & kFormatOfItsOwn) {
      // Its size, then the code.
      const auto size = u16_at(b, at);
      if (!size) return d;
      ByteCursor c(b, at + 2);
      auto code = read_rich_extended_string(c);
      if (!code) return d;
      if (!(flags & kFormatKept)) d.format_code = std::move(*code);
      at = std::max<std::size_t>(c.pos(), at + *size);
    } else {
      if (b.size() - at < 2) return d;
      // The identifier is the second byte of the pair; the first is ignored here and written as
      // zero.
      if (!(flags & kFormatKept)) d.format_id = b[at + 1];
      at += 2;
    }
  }
  if (flags & kHasFont) {
    if (b.size() - at < kFontBlock) return d;
    read_font(b.data() + at, d);
    at += kFontBlock;
  }
  if (flags & kHasAlignment) {
    if (b.size() - at < 8) return d;
    const std::uint32_t a = le32(b.data() + at);
    if (!(flags & kHorizontalKept)) d.horizontal = a & 0x07;
    if (!(flags & kWrapKept)) d.wrap = (a & 0x08) != 0;
    if (!(flags & kVerticalKept)) d.vertical = (a >> 4) & 0x07;
    if (!(flags & kRotationKept)) d.rotation = static_cast<std::uint8_t>(a >> 8);
    if (!(flags & kIndentKept)) d.indent = (a >> 16) & 0x0F;
    if (!(flags & kShrinkKept)) d.shrink = (a & (1u << 20)) != 0;
    if (!(flags & kReadingOrderKept)) d.reading_order = (a >> 22) & 0x03;
    at += 8;
  }
  if (flags & kHasBorder) {
    if (b.size() - at < 8) return d;
    const std::uint32_t b1 = le32(b.data() + at), b2 = le32(b.data() + at + 4);
    auto edge = [](std::uint32_t line, std::uint32_t color) {
      return Biff8DxfEdge{static_cast<std::uint8_t>(line & 0x0F), static_cast<std::uint16_t>(color & 0x7F)};
    };
    if (!(flags & kLeftKept)) d.left = edge(b1, b1 >> 16);
    if (!(flags & kRightKept)) d.right = edge(b1 >> 4, b1 >> 23);
    if (!(flags & kTopKept)) d.top = edge(b1 >> 8, b2);
    if (!(flags & kBottomKept)) d.bottom = edge(b1 >> 12, b2 >> 7);
    if (!(flags & kDiagonalDownKept)) d.diagonal_down = (b1 & (1u << 30)) != 0;
    if (!(flags & kDiagonalUpKept)) d.diagonal_up = (b1 & (1u << 31)) != 0;
    // Tests whether either direction was given, not whether it is true, because the diagonal's
    // line and colour have no "not changed" bit of their own.
    if (d.diagonal_down || d.diagonal_up) d.diagonal = edge(b2 >> 21, b2 >> 14);
    at += 8;
  }
  if (flags & kHasPattern) {
    if (b.size() - at < 4) return d;
    const std::uint16_t p1 = le16(b.data() + at), p2 = le16(b.data() + at + 2);
    // The pattern takes the top six bits of the first word; the two colours share the second,
    // seven bits each.
    if (!(flags & kPatternKept)) d.pattern = static_cast<std::uint8_t>(p1 >> 10);
    if (!(flags & kPatternColorKept)) d.pattern_color = p2 & 0x7F;
    if (!(flags & kBackgroundKept)) d.background_color = (p2 >> 7) & 0x7F;
    at += 4;
  }
  if (flags & kHasProtection) {
    if (b.size() - at < 2) return d;
    if (!(flags & kLockedKept)) d.locked = (b[at] & 0x01) != 0;
    if (!(flags & kHiddenKept)) d.hidden = (b[at] & 0x02) != 0;
  }
  return d;
}

void write_dxfn(Bytes& out, const Biff8Dxf& d) {
  // These test for presence, not truth: a wrap of false is still a change and brings in the
  // alignment group.
  const bool number = d.format_id || d.format_code;
  const bool alignment = d.horizontal || d.vertical || d.rotation || d.indent || d.reading_order || d.wrap || d.shrink;
  // A diagonal edge without either direction does not call for the group, as the reader would have
  // no bit telling it to take the edge.
  const bool border = d.left || d.right || d.top || d.bottom || d.diagonal_down || d.diagonal_up;
  const bool pattern = d.pattern || d.pattern_color || d.background_color;
  const bool protection = d.locked || d.hidden;
  // Starts with nothing changed and clears a bit per field set. With only a pattern colour,
  // 0x803FFFFF becomes 0x803DFFFF, and the pattern group's bit makes it 0xA03DFFFF.
  std::uint32_t flags = kAllKept | kReadingOrderKept;
  auto changed = [&](bool set, std::uint32_t bit) {
    if (set) flags &= ~bit;
  };
  changed(number, kFormatKept);
  changed(d.horizontal.has_value(), kHorizontalKept);
  changed(d.vertical.has_value(), kVerticalKept);
  changed(d.wrap.has_value(), kWrapKept);
  changed(d.rotation.has_value(), kRotationKept);
  changed(d.indent.has_value(), kIndentKept);
  changed(d.shrink.has_value(), kShrinkKept);
  changed(d.reading_order.has_value(), kReadingOrderKept);
  changed(d.locked.has_value(), kLockedKept);
  changed(d.hidden.has_value(), kHiddenKept);
  changed(d.left.has_value(), kLeftKept);
  changed(d.right.has_value(), kRightKept);
  changed(d.top.has_value(), kTopKept);
  changed(d.bottom.has_value(), kBottomKept);
  changed(d.diagonal_down.has_value(), kDiagonalDownKept);
  changed(d.diagonal_up.has_value(), kDiagonalUpKept);
  changed(d.pattern.has_value(), kPatternKept);
  changed(d.pattern_color.has_value(), kPatternColorKept);
  changed(d.background_color.has_value(), kBackgroundKept);
  if (number) flags |= kHasNumber;
  // The font hangs on its own member: a weight or height set while `font` is false is not written.
  // Which of its fields count is marked inside the font block.
  if (d.font) flags |= kHasFont;
  if (alignment) flags |= kHasAlignment;
  if (border) flags |= kHasBorder;
  if (pattern) flags |= kHasPattern;
  if (protection) flags |= kHasProtection;
  put_u32(out, flags);
  // A code takes precedence when both a code and an identifier are set.
  put_u16(out, d.format_code ? kFormatOfItsOwn : 0);
  if (d.format_code) {
    Bytes code;
    (void)write_xl_unicode_string(code, cut_to_utf16_units(*d.format_code, 0x7FFF));
    put_u16(out, static_cast<std::uint16_t>(2 + code.size()));
    put_bytes(out, code);
  } else if (d.format_id) {
    out.push_back(0);
    out.push_back(static_cast<std::uint8_t>(*d.format_id));
  }
  if (d.font) write_font(out, d);
  if (alignment) {
    // Unset fields still occupy their bits, with their kept bits telling the reader to skip them.
    // Rotation 45 with wrap gives 0x2D28, where 0x20 is the filler for vertical.
    put_u32(out, (std::uint32_t{d.horizontal.value_or(0)} & 0x07) | (d.wrap.value_or(false) ? 0x08u : 0u) |
                     ((std::uint32_t{d.vertical.value_or(2)} & 0x07) << 4) |
                     (std::uint32_t{d.rotation.value_or(0)} << 8) | ((std::uint32_t{d.indent.value_or(0)} & 0x0F) << 16) |
                     (d.shrink.value_or(false) ? 1u << 20 : 0u) |
                     ((std::uint32_t{d.reading_order.value_or(0)} & 0x03) << 22));
    put_u32(out, d.indent.value_or(0));
  }
  if (border) {
    const Biff8DxfEdge none, left = d.left.value_or(none), right = d.right.value_or(none), top = d.top.value_or(none),
                             bottom = d.bottom.value_or(none), diagonal = d.diagonal.value_or(none);
    put_u32(out, (std::uint32_t{left.line} & 0x0F) | ((std::uint32_t{right.line} & 0x0F) << 4) |
                     ((std::uint32_t{top.line} & 0x0F) << 8) | ((std::uint32_t{bottom.line} & 0x0F) << 12) |
                     ((std::uint32_t{left.color} & 0x7F) << 16) | ((std::uint32_t{right.color} & 0x7F) << 23) |
                     (d.diagonal_down.value_or(false) ? 1u << 30 : 0u) | (d.diagonal_up.value_or(false) ? 1u << 31 : 0u));
    put_u32(out, (std::uint32_t{top.color} & 0x7F) | ((std::uint32_t{bottom.color} & 0x7F) << 7) |
                     ((std::uint32_t{diagonal.color} & 0x7F) << 14) | ((std::uint32_t{diagonal.line} & 0x0F) << 21));
  }
  if (pattern) {
    put_u16(out, static_cast<std::uint16_t>((d.pattern.value_or(0) & 0x3F) << 10));
    // With pattern colour 10 and no background this writes 0x208A: 10 in the low seven bits, and
    // the filler 0x41 shifted up by seven.
    put_u16(out, static_cast<std::uint16_t>((d.pattern_color.value_or(0x40) & 0x7F) |
                                            ((d.background_color.value_or(0x41) & 0x7F) << 7)));
  }
  if (protection) {
    // Hidden alone writes 3, but the locked bit is then marked as kept and reads back without a
    // value.
    put_u16(out, static_cast<std::uint16_t>((d.locked.value_or(true) ? 1 : 0) | (d.hidden.value_or(false) ? 2 : 0)));
  }
}

// Fields set in `over` win and the rest stay as in `under`, which is taken by value, so the
// caller's format is not altered.
Biff8Dxf merged_dxf(Biff8Dxf under, const Biff8Dxf& over) {
  auto take = [](auto& to, const auto& from) {
    if (from) to = from;
  };
  // Identifier and code are replaced as a pair. Were an old code left beside a new identifier,
  // write_dxfn would write the old code.
  if (over.format_id || over.format_code) {
    under.format_id = over.format_id;
    under.format_code = over.format_code;
  }
  if (over.font) {
    under.font = true;
    if (!over.font_name.empty()) under.font_name = over.font_name;
    take(under.height, over.height);
    take(under.italic, over.italic);
    take(under.strikeout, over.strikeout);
    take(under.weight, over.weight);
    take(under.escapement, over.escapement);
    take(under.underline, over.underline);
    take(under.font_color, over.font_color);
  }
  take(under.horizontal, over.horizontal);
  take(under.vertical, over.vertical);
  take(under.rotation, over.rotation);
  take(under.indent, over.indent);
  take(under.reading_order, over.reading_order);
  take(under.wrap, over.wrap);
  take(under.shrink, over.shrink);
  take(under.left, over.left);
  take(under.right, over.right);
  take(under.top, over.top);
  take(under.bottom, over.bottom);
  take(under.diagonal_down, over.diagonal_down);
  take(under.diagonal_up, over.diagonal_up);
  take(under.diagonal, over.diagonal);
  take(under.pattern, over.pattern);
  take(under.pattern_color, over.pattern_color);
  take(under.background_color, over.background_color);
  take(under.locked, over.locked);
  take(under.hidden, over.hidden);
  return under;
}

// Leaves only the font, border and pattern groups. write_dxfn derives its group bits from the
// fields present, so each field of a dropped group must be reset here: one left over would bring
// the whole group back.
Biff8Dxf cf_record_dxf(const Biff8Dxf& dxf) {
  Biff8Dxf part = dxf;
  part.format_id.reset();
  part.format_code.reset();
  part.horizontal.reset();
  part.vertical.reset();
  part.rotation.reset();
  part.indent.reset();
  part.reading_order.reset();
  part.wrap.reset();
  part.shrink.reset();
  part.locked.reset();
  part.hidden.reset();
  return part;
}

}  // namespace tabvell::xls
