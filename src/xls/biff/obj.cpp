/*
 * Reads and writes the subrecords of Obj records, and reads a fixed layout that has none.
 * parse_obj_record begins with parse_ft_cmo and then steps from one type and size header to the
 * next, handing list and picture data to their own parsers. The writers append to a caller's
 * buffer, so the caller sets the order; the reader needs ftCmo first and list data last.
 * rewrite_kept_obj instead copies a record and replaces only the id, the link formulas and the
 * storage number, taking the links in the order obj_link_formulas gives them.
 */
#include "xls/biff/obj.h"

#include <algorithm>

#include "base/utf.h"
#include "xls/biff/strings.h"

namespace tabvell::xls {

namespace {

XlsError parse_error(std::string text) { return XlsError::Parse(std::move(text)); }
XlsError invalid(std::string text) { return XlsError::InvalidFormat(std::move(text)); }

// The offset named is where the read began, which is why need_u16 and need_u8 note the position
// before they touch the cursor.
XlsError short_of(std::size_t pos, std::size_t bytes) {
  return parse_error("unexpected end of data at offset " + std::to_string(pos) + ", need " + std::to_string(bytes) +
                     (bytes == 1 ? " byte" : " bytes"));
}

Result<std::uint16_t, XlsError> need_u16(ByteCursor& c) {
  const std::size_t at = c.pos();
  auto v = c.u16();
  if (!v) return Err(short_of(at, 2));
  return *v;
}

Result<std::uint8_t, XlsError> need_u8(ByteCursor& c) {
  const std::size_t at = c.pos();
  auto v = c.u8();
  if (!v) return Err(short_of(at, 1));
  return *v;
}

// The tokens of an ObjectParsedFormula that fills a subrecord body.
ObjFormula object_formula(ByteView body) {
  ObjFormula f;
  // A 2-byte length and 4 more bytes come before the tokens, so fewer than 6 bytes cannot be a
  // formula.
  if (body.size() <= 5) {
    f.state = ObjFormula::State::Unreadable;
    return f;
  }
  // The length is the low 15 bits. The body may be longer than the formula needs: 5 token bytes
  // fill 11 bytes of a padded 12-byte body.
  const std::size_t cce = le16(body.data()) & 0x7FFF;
  if (body.size() < cce + 6) {
    f.state = ObjFormula::State::Unreadable;
    return f;
  }
  f.state = ObjFormula::State::Present;
  f.tokens.assign(body.begin() + 6, body.begin() + 6 + static_cast<std::ptrdiff_t>(cce));
  return f;
}

// Skips an XLUnicodeString at the cursor, with the two texts of the caller.
Result<void, XlsError> skip_unicode_string(ByteCursor& c, const char* overflow, const char* truncated) {
  TABVELL_TRY(cch, need_u16(c));
  TABVELL_TRY(flags, need_u8(c));
  // Bit 0 of the flags selects two bytes per character. The size is formed in 64 bits so that it
  // can be checked before it is narrowed.
  const std::uint64_t bytes = (flags & 1) ? 2 * std::uint64_t{cch} : cch;
  if (bytes > SIZE_MAX - c.pos()) return Err(parse_error(overflow));
  if (!c.has(static_cast<std::size_t>(bytes))) return Err(parse_error(truncated));
  c.skip(static_cast<std::size_t>(bytes));
  return {};
}

}  // namespace

// Leaves the cursor after the declared size, not after the three fields taken, so trailing bytes
// are passed over. A size under 6 is refused because the three reads below are not checked one by
// one.
Result<FtCmo, XlsError> parse_ft_cmo(ByteCursor& c) {
  TABVELL_TRY(ft, need_u16(c));
  if (ft != kFtCmo) return Err(parse_error("Obj record does not start with ftCmo (got " + hex4_lower(ft) + ")"));
  TABVELL_TRY(cb, need_u16(c));
  const std::size_t start = c.pos();
  if (cb < 6 || !c.has(cb)) return Err(parse_error("ftCmo truncated"));
  FtCmo cmo;
  cmo.object_type = *c.u16();
  cmo.object_id = *c.u16();
  cmo.flags = *c.u16();
  c.set_pos(start + cb);
  return cmo;
}

// Parses the list from the word after its type. A field's position depends on those before it, so
// a failure gives an error for the whole list, not a partial one. object_type decides whether a
// drop-down block is expected.
Result<ObjListData, XlsError> parse_ft_lbs_data(ByteView data, std::uint16_t object_type) {
  ByteCursor c(data);
  ObjListData list;
  TABVELL_TRY(continued, need_u16(c));
  // Zero means that no list content follows; the default list is returned as a success.
  if (continued == 0) return list;
  TABVELL_TRY(cb_fmla, need_u16(c));
  const std::size_t fmla_at = c.pos();
  if (!c.has(cb_fmla)) return Err(parse_error("ObjFmla truncated"));
  if (cb_fmla != 0) {
    const std::size_t cce = cb_fmla >= 2 ? (le16(data.data() + fmla_at) & 0x7FFF) : 0;
    // The block has to hold its 6-byte head and the tokens: with 5 token bytes cb_fmla must be at
    // least 11, and the padded 12 of write_object_parsed_formula passes.
    if (cb_fmla < 6 || 6 + cce > cb_fmla) return Err(parse_error("ObjectParsedFormula rgce truncated"));
    list.link_tokens.assign(data.begin() + fmla_at + 6, data.begin() + fmla_at + 6 + cce);
  }
  // Continues from the block's declared end, which passes over padding after the tokens.
  c.set_pos(fmla_at + cb_fmla);
  TABVELL_TRY(lines, need_u16(c));
  TABVELL_TRY(selected, need_u16(c));
  TABVELL_TRY(flags, need_u16(c));
  // Read only to move the cursor past it.
  TABVELL_TRY(id_edit, need_u16(c));
  (void)id_edit;
  list.lines = lines;
  list.selected = selected;
  list.use_callback = (flags & 0x0001) != 0;
  const bool valid_plex = (flags & 0x0002) != 0;
  list.no_3d = (flags & 0x0008) != 0;
  list.selection_type = static_cast<std::uint8_t>((flags >> 4) & 0x3);
  list.high_flags = static_cast<std::uint8_t>(flags >> 8);
  // The top bit of the count is refused, which limits a list to 32767 lines. With use_callback set
  // the selected line may lie beyond the count.
  if ((lines & 0x8000) || (!list.use_callback && selected > lines) || list.selection_type == 3) {
    return Err(parse_error("invalid FtLbsData list metadata"));
  }
  if (object_type == kObjDropDown) {
    ObjDropDownData dd;
    TABVELL_TRY(style, need_u16(c));
    TABVELL_TRY(dd_lines, need_u16(c));
    TABVELL_TRY(min_width, need_u16(c));
    dd = {style, dd_lines, min_width};
    // The edit text is measured and stepped over but not kept.
    TABVELL_TRY(cch, need_u16(c));
    TABVELL_TRY(str_flags, need_u8(c));
    const std::uint64_t bytes = (str_flags & 1) ? 2 * std::uint64_t{cch} : cch;
    if (bytes > SIZE_MAX - c.pos()) return Err(parse_error("FtLbsData string offset overflow"));
    if (!c.has(static_cast<std::size_t>(bytes))) return Err(parse_error("FtLbsData dropdown string truncated"));
    c.skip(static_cast<std::size_t>(bytes));
    // The 3 bytes of count and flags plus an even number of character bytes make an odd length, so
    // a pad byte follows: 4 character bytes take 3 + 4 + 1 = 8. An odd number needs none.
    if (bytes % 2 == 0) {
      if (!c.has(1)) return Err(parse_error("FtLbsData dropdown padding truncated"));
      c.skip(1);
    }
    list.drop_down = dd;
  }
  // The line texts are not kept, but they have to be stepped over one by one because the selection
  // bytes come after them.
  if (valid_plex) {
    for (std::size_t i = 0; i < lines; ++i) {
      if (auto r = skip_unicode_string(c, "FtLbsData rgLines offset overflow", "FtLbsData rgLines truncated"); !r) {
        return Err(std::move(r).error());
      }
    }
  }
  // Selection type 0 has no such array; types 1 and 2 have one byte for each line, either 0 or 1.
  if (list.selection_type != 0 && lines != 0) {
    list.selection.reserve(lines);
    for (std::size_t i = 0; i < lines; ++i) {
      TABVELL_TRY(b, need_u8(c));
      if (b > 1) return Err(parse_error("FtLbsData bsels value is not Boolean"));
      list.selection.push_back(b == 1);
    }
  }
  return list;
}

// A type outside the table is named by its number: 10 gives objects of type 10.
std::string obj_kind_name(std::uint16_t object_type) {
  static constexpr std::pair<std::uint16_t, std::string_view> kNames[] = {
      {0, "groups"},       {1, "lines"},         {2, "rectangles"},    {3, "ovals"},         {4, "arcs"},
      {5, "charts"},       {6, "text boxes"},    {7, "buttons"},       {8, "pictures"},      {9, "polygons"},
      {11, "check boxes"}, {12, "option buttons"}, {13, "edit boxes"}, {14, "labels"},       {15, "dialog boxes"},
      {16, "spinners"},    {17, "scroll bars"},  {18, "list boxes"},   {19, "group boxes"},  {20, "drop-downs"},
      {25, "notes"},       {30, "OfficeArt shapes"}};
  for (const auto& [type, name] : kNames) {
    if (type == object_type) return std::string(name);
  }
  return "objects of type " + std::to_string(object_type);
}

// Gives nothing for a body shorter than the fixed part, one that starts like ftCmo, or a column
// above 255. A missing or short tail after the fixed part only leaves the fill and line unset; the
// kind, id and anchor are still returned.
std::optional<LegacyObjRecord> parse_legacy_obj_record(ByteView body) {
  // The fixed part: the sheet's object count (4 bytes), the kind, id and
  // flags, the anchor, the macro's size and six unused bytes.
  constexpr std::size_t kFixed = 34;
  if (body.size() < kFixed) return std::nullopt;
  // The ftCmo type with a size of 0x12, the pair write_ft_cmo puts out, marks the subrecord form,
  // which belongs to parse_obj_record.
  if (le16(body.data()) == kFtCmo && le16(body.data() + 2) == 0x12) return std::nullopt;
  LegacyObjRecord out;
  out.object_type = le16(body.data() + 4);
  out.object_id = le16(body.data() + 6);
  out.flags = le16(body.data() + 8);
  OfficeArtClientAnchor& a = out.anchor;
  a.col1 = le16(body.data() + 10), a.dx1 = le16(body.data() + 12);
  a.row1 = le16(body.data() + 14), a.dy1 = le16(body.data() + 16);
  a.col2 = le16(body.data() + 18), a.dx2 = le16(body.data() + 20);
  a.row2 = le16(body.data() + 22), a.dy2 = le16(body.data() + 24);
  if (a.col1 > 0xFF || a.col2 > 0xFF) return std::nullopt;
  // Some writers of this form put offsets past their cell (a row's 256ths
  // counted to 1,024): the grid holds a corner at its cell's far edge at
  // most, and so do the programs that draw such files.
  for (std::uint16_t* dx : {&a.dx1, &a.dx2}) *dx = std::min<std::uint16_t>(*dx, 1024);
  for (std::uint16_t* dy : {&a.dy1, &a.dy2}) *dy = std::min<std::uint16_t>(*dy, 256);
  const std::uint8_t* d = body.data() + kFixed;
  const std::size_t left = body.size() - kFixed;
  auto outline = [](const std::uint8_t* p) {
    return LegacyObjRecord::Outline{p[0], p[1], p[2], (p[3] & 0x01) != 0};
  };
  switch (out.object_type) {
    case 1:  // line: outline, arrow flags, start corner
      if (left < 8) break;
      out.line = outline(d);
      out.corner = d[6];
      break;
    case 2:  // rectangle, oval, arc: fill, outline, frame flags (an arc's quadrant after)
    case 3:
    case 4:
      // An arc needs 12 bytes here, a rectangle or oval 10. A shorter tail leaves fill and outline
      // unset together.
      if (left < 10 + (out.object_type == 4 ? 2u : 0u)) break;
      out.fill = LegacyObjRecord::Fill{d[0], d[1], d[2], (d[3] & 0x01) != 0};
      out.line = outline(d + 4);
      if (out.object_type == 4) out.corner = d[10];
      break;
    default: break;
  }
  return out;
}

// Only an unreadable ftCmo makes this fail. A later subrecord that runs past the body ends the
// walk, and what was read until then is returned along with a copy of the whole body.
Result<ObjRecord, XlsError> parse_obj_record(ByteView body) {
  ByteCursor c(body);
  TABVELL_TRY(cmo, parse_ft_cmo(c));
  ObjRecord r;
  r.body.assign(body.begin(), body.end());
  r.object_type = cmo.object_type;
  r.object_id = cmo.object_id;
  r.flags = cmo.flags;
  // Of a picture: read before its formula, which they qualify.
  std::uint16_t clipboard_format = 0xFFFF, picture_flags = 0;
  // Four bytes cover a type and a size, so both unchecked reads below succeed. For list data the
  // second word is left to parse_ft_lbs_data.
  while (c.remaining() >= 4) {
    const std::uint16_t ft = *c.u16();
    if (ft == kFtLbsData) {
      // ftLbsData has no size of its own and comes last.
      auto list = parse_ft_lbs_data(body.subspan(c.pos()), r.object_type);
      if (list) {
        r.list = std::move(*list);
      } else {
        // A bad list is flagged instead of failing the record, so the type, id and earlier
        // subrecords stay usable.
        r.list_unreadable = true;
      }
      break;
    }
    const std::uint16_t cb = *c.u16();
    if (!c.has(cb)) break;
    const ByteView sub = body.subspan(c.pos(), cb);
    const std::uint8_t* p = sub.data();
    if (ft == kFtEnd) break;
    switch (ft) {
      case kFtMacro: r.macro = object_formula(sub); break;
      case kFtSbsFmla:
      case kFtCblsFmla: r.link = object_formula(sub); break;
      case kFtSbs:
        // The size tests in these cases cover the highest byte read: le32(p + 16) needs 20 bytes.
        // Too short a body leaves the field unset and the walk goes on.
        if (cb >= 20) {
          r.scroll = ObjScrollData{le16(p + 4),  le16(p + 6),       le16(p + 8), le16(p + 10),
                                   le16(p + 12), le16(p + 14) != 0, le32(p + 16)};
        }
        break;
      case kFtGboData:
        if (cb > 5) r.group_no_3d = (p[4] & 1) != 0;
        break;
      case kFtRboData:
        if (cb > 3) r.radio = ObjRadioData{le16(p), le16(p + 2) != 0};
        break;
      case kFtCblsData:
        if (cb > 7) r.check = ObjCheckData{le16(p), (p[6] & 1) != 0};
        break;
      case kFtCf:
        if (cb >= 2) clipboard_format = le16(p);
        break;
      case kFtPioGrbit:
        if (cb >= 2) picture_flags = le16(p);
        break;
      case kFtPictFmla:
        // Uses the flags and format seen so far; without them the flags are 0 and the format is
        // 0xFFFF. One that came after the formula would not reach this picture.
        r.picture = parse_ft_pict_fmla(sub, picture_flags);
        if (r.picture) r.picture->clipboard_format = clipboard_format;
        break;
      default: break;
    }
    // Advances by the declared size, whatever the case above read, so unknown types and extra
    // bytes do not upset the walk.
    c.skip(cb);
  }
  return r;
}

// The body is a 2-byte formula size, the formula block, the position and, for controls, a size.
// kPioControl in flags decides whether that last number is read, so the flags must be known
// beforehand. Tokens that overrun the block give nothing at all; a block under 6 bytes gives a
// picture without tokens or class.
std::optional<ObjPicture> parse_ft_pict_fmla(ByteView body, std::uint16_t flags) {
  if (body.size() < 2) return std::nullopt;
  const std::size_t cb_fmla = le16(body.data());
  if (body.size() < 2 + cb_fmla) return std::nullopt;
  const ByteView fmla = body.subspan(2, cb_fmla);
  ObjPicture out;
  out.flags = flags;
  if (fmla.size() >= 6) {
    const std::size_t cce = le16(fmla.data()) & 0x7FFF;
    if (6 + cce > fmla.size()) return std::nullopt;
    out.tokens.assign(fmla.begin() + 6, fmla.begin() + 6 + static_cast<std::ptrdiff_t>(cce));
    // After a table token: the object's class (PictFmlaEmbedInfo).
    std::size_t at = 6 + cce;
    // With cce = 5 the class starts at 11: the marker 0x03, the character count at 12, the string
    // flags at 14 and the characters from 15. Testing cce first makes tokens[0] valid. A class
    // that cannot be read does not discard the picture.
    if (cce == 5 && out.tokens[0] == 0x02 && at + 3 <= fmla.size() && fmla[at] == 0x03) {
      const std::uint8_t cch = fmla[at + 1];
      ByteCursor name(fmla, at + 4);
      if (cch != 0 && at + 4 <= fmla.size()) {
        if (auto text = read_xl_string_chars(name, cch, fmla[at + 3])) out.class_name = std::move(*text);
      }
    }
  }
  // Found from the formula's declared size, so bytes left unread at its end, such as padding, do
  // not shift these numbers.
  ByteCursor c(body, 2 + cb_fmla);
  out.position = c.u32();
  if (flags & kPioControl) out.size = c.u32();
  return out;
}

namespace {

// Visits the subrecords after ftCmo (type, offset of the body, size) until
// ftEnd, list data (which has no size of its own) or one that runs past the
// record; returns where the visit stopped.
template <typename F>
std::size_t each_subrecord(ByteView body, F&& visit) {
  ByteCursor c(body);
  // An unreadable ftCmo gives 0 and no visits; otherwise the result is at least the end of ftCmo.
  if (!parse_ft_cmo(c)) return 0;
  std::size_t at = c.pos();
  // A subrecord is accepted only if its body fits, so at stays within the body and the unsigned
  // subtraction cannot wrap.
  while (body.size() - at >= 4) {
    const std::uint16_t ft = le16(body.data() + at), cb = le16(body.data() + at + 2);
    if (ft == kFtEnd || ft == kFtLbsData || cb > body.size() - at - 4) break;
    visit(ft, at + 4, cb);
    at += 4 + cb;
  }
  return at;
}

// obj_link_formulas and rewrite_kept_obj both pick out links with this test, which keeps their
// positions in step.
bool link_subrecord(std::uint16_t ft) { return ft == kFtCblsFmla || ft == kFtSbsFmla; }

}  // namespace

// Gives one entry for each link subrecord in record order, with empty tokens where the formula is
// unreadable. The empty entry has to stay: rewrite_kept_obj matches links by position, and
// dropping it would shift the later ones.
std::vector<std::pair<std::uint16_t, Bytes>> obj_link_formulas(ByteView body) {
  std::vector<std::pair<std::uint16_t, Bytes>> out;
  each_subrecord(body, [&](std::uint16_t ft, std::size_t at, std::size_t cb) {
    if (!link_subrecord(ft)) return;
    ObjFormula f = object_formula(body.subspan(at, cb));
    out.emplace_back(ft, f.state == ObjFormula::State::Present ? std::move(f.tokens) : Bytes{});
  });
  return out;
}

// The first link subrecord takes links[0], the second links[1] and so on; the subrecord keeps its
// own type, and the type in the pair is not consulted. A link without an entry, with empty tokens
// or with tokens write_ft_formula refuses is left out. Empty bytes are returned when ftCmo cannot
// be parsed.
Bytes rewrite_kept_obj(ByteView body, std::uint16_t object_id,
                       const std::vector<std::pair<std::uint16_t, Bytes>>& links,
                       std::optional<std::uint32_t> storage) {
  Bytes out;
  ByteCursor c(body);
  if (!parse_ft_cmo(c)) return out;
  out.assign(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(c.pos()));
  // The id follows the type, size and object type words, 2 + 2 + 2 = 6 bytes in, low byte first.
  // parse_ft_cmo refuses sizes under 6, so both bytes exist.
  out[6] = static_cast<std::uint8_t>(object_id);
  out[7] = static_cast<std::uint8_t>(object_id >> 8);
  std::size_t link = 0;
  const std::size_t end = each_subrecord(body, [&](std::uint16_t ft, std::size_t at, std::size_t cb) {
    if (link_subrecord(ft)) {
      if (link < links.size() && !links[link].second.empty()) (void)write_ft_formula(out, ft, links[link].second);
      ++link;
      return;
    }
    // Noted before copying, because links replaced earlier may have changed the length and offsets
    // in out then differ from those in body.
    const std::size_t sub = out.size();
    out.insert(out.end(), body.begin() + static_cast<std::ptrdiff_t>(at - 4),
               body.begin() + static_cast<std::ptrdiff_t>(at + cb));
    // The picture formula names the storage after the formula itself.
    if (ft == kFtPictFmla && storage && cb >= 2) {
      // Steps over the 4-byte header, the 2-byte formula size and the formula: a 28-byte formula
      // puts the number at sub + 34. If four bytes do not fit there, the copy stays as it was.
      const std::size_t position = sub + 4 + 2 + le16(body.data() + at);
      if (position + 4 <= out.size()) {
        for (int k = 0; k < 4; ++k) out[position + k] = static_cast<std::uint8_t>(*storage >> (8 * k));
      }
    }
  });
  // What the visit stopped at is copied unchanged, be it the end marker, list data or a subrecord
  // that does not fit.
  out.insert(out.end(), body.begin() + static_cast<std::ptrdiff_t>(end), body.end());
  return out;
}

// Appends the clipboard format and the flags before the picture formula, since parse_obj_record
// applies them to a formula that follows. The storage number goes after the formula block, where
// parse_ft_pict_fmla reads the position.
Result<void, XlsError> write_embedded_object_subrecords(Bytes& out, std::uint16_t clipboard_format,
                                                         std::uint16_t flags, std::string_view class_name,
                                                         std::uint32_t storage) {
  const std::uint8_t cf[2] = {static_cast<std::uint8_t>(clipboard_format),
                              static_cast<std::uint8_t>(clipboard_format >> 8)};
  TABVELL_TRY_VOID(write_obj_subrecord(out, kFtCf, cf));
  const std::uint8_t pio[2] = {static_cast<std::uint8_t>(flags), static_cast<std::uint8_t>(flags >> 8)};
  TABVELL_TRY_VOID(write_obj_subrecord(out, kFtPioGrbit, pio));
  // The formula: a table token standing for the object, then its class,
  // padded to an even length.
  const std::u16string units = utf8_to_utf16(cut_to_utf16_units(class_name, 255));
  bool wide = false;
  // One flag governs the whole name, so a single unit above 0xFF makes every character two bytes
  // wide.
  for (char16_t u : units) wide = wide || u > 0xFF;
  Bytes fmla;
  put_u16(fmla, 5);
  put_zeros(fmla, 4);
  for (std::uint8_t b : {0x02, 0x00, 0x00, 0x00, 0x00}) fmla.push_back(b);
  fmla.push_back(0x03);
  fmla.push_back(static_cast<std::uint8_t>(units.size()));
  fmla.push_back(0x00);
  fmla.push_back(wide ? 1 : 0);
  for (char16_t u : units) {
    if (wide) {
      put_u16(fmla, static_cast<std::uint16_t>(u));
    } else {
      fmla.push_back(static_cast<std::uint8_t>(u));
    }
  }
  // The formula head and tokens take 2 + 4 + 5 bytes and the class head 4, together 15. A narrow
  // name of 12 characters ends at 27 and is padded to 28; one of 13 needs no pad.
  if (fmla.size() % 2) fmla.push_back(0);
  Bytes body;
  put_u16(body, static_cast<std::uint16_t>(fmla.size()));
  put_bytes(body, fmla);
  put_u32(body, storage);
  return write_obj_subrecord(out, kFtPictFmla, body);
}

// The declared 0x12 is three 2-byte fields and 12 zeros: 6 + 12 = 18.
void write_ft_cmo(Bytes& out, std::uint16_t object_type, std::uint16_t object_id, std::uint16_t flags) {
  put_u16(out, kFtCmo);
  put_u16(out, 0x12);
  put_u16(out, object_type);
  put_u16(out, object_id);
  put_u16(out, flags);
  put_zeros(out, 12);
}

// 0x0C covers 2 + 8 + 2 = 12 bytes. The sizes in these fixed writers are literals, so a field
// added to one has to be counted in by hand, or the reader's walk loses its place.
void write_ft_cbls(Bytes& out, std::uint16_t value) {
  put_u16(out, kFtCbls);
  put_u16(out, 0x0C);
  put_u16(out, value);
  put_zeros(out, 8);
  put_u16(out, 3);
}

void write_ft_rbo(Bytes& out, std::uint16_t value) {
  put_u16(out, kFtRbo);
  put_u16(out, 0x06);
  put_zeros(out, 4);
  put_u16(out, value);
}

// Matches the offsets parse_obj_record reads: five numbers from 4 to 13, the direction at 14 and
// the tail at 16, 20 bytes in all.
void write_ft_sbs(Bytes& out, const ObjScrollData& s) {
  put_u16(out, kFtSbs);
  put_u16(out, 0x14);
  put_zeros(out, 4);
  for (std::uint16_t v : {s.value, s.min, s.max, s.increment, s.page}) put_u16(out, v);
  put_u16(out, s.horizontal ? 1 : 0);
  put_u32(out, s.tail);
}

// The flag goes into the third word, whose low byte is the p[4] that parse_obj_record tests.
void write_ft_gbo_data(Bytes& out, bool no_3d) {
  put_u16(out, kFtGboData);
  put_u16(out, 0x06);
  put_u16(out, 0);
  put_u16(out, 0);
  put_u16(out, no_3d ? 1 : 0);
}

void write_ft_rbo_data(Bytes& out, std::uint16_t next_id, bool first) {
  put_u16(out, kFtRboData);
  put_u16(out, 0x04);
  put_u16(out, next_id);
  put_u16(out, first ? 1 : 0);
}

void write_ft_cbls_data(Bytes& out, std::uint16_t checked, bool no_3d) {
  put_u16(out, kFtCblsData);
  put_u16(out, 0x08);
  put_u16(out, checked);
  put_u16(out, 0);
  put_u16(out, 0);
  // Bit 1 is set in either case; bit 0 carries no_3d and is the one parse_obj_record reads from
  // p[6].
  put_u16(out, static_cast<std::uint16_t>((no_3d ? 1 : 0) | 0x0002));
}

// Empty tokens become a lone zero size, which parse_ft_lbs_data takes as no formula. The limit of
// 32767 is the largest length that fits the 15 bits the readers keep.
Result<void, XlsError> write_object_parsed_formula(Bytes& out, ByteView tokens) {
  if (tokens.size() > 32767) {
    return Err(invalid("ObjectParsedFormula rgce is " + std::to_string(tokens.size()) + " bytes; maximum is 32767"));
  }
  if (tokens.empty()) {
    put_u16(out, 0);
    return {};
  }
  const std::size_t cce = tokens.size();
  // Rounds 6 + cce up to an even number: 5 token bytes give 12 & ~1 = 12, 4 give 11 & ~1 = 10.
  // This size counts the pad byte, while cce does not.
  put_u16(out, static_cast<std::uint16_t>((cce + 6 + 1) & ~std::size_t{1}));
  put_u16(out, static_cast<std::uint16_t>(cce));
  put_zeros(out, 4);
  put_bytes(out, tokens);
  if (cce % 2) out.push_back(0);
  return {};
}

Result<void, XlsError> write_ft_formula(Bytes& out, std::uint16_t ft, ByteView tokens) {
  // Refused before anything is written, so the buffer keeps no half record.
  Bytes formula;
  if (auto r = write_object_parsed_formula(formula, tokens); !r) return r;
  put_u16(out, ft);
  // The formula's leading size word doubles as the subrecord's size, so none is written
  // separately.
  put_bytes(out, formula);
  return {};
}

// The size field has 16 bits; a larger body is refused before out is touched.
Result<void, XlsError> write_obj_subrecord(Bytes& out, std::uint16_t ft, ByteView body) {
  if (body.size() > 0xFFFF) {
    return Err(invalid("Obj subrecord " + hex4_upper(ft) + " payload is " + std::to_string(body.size()) +
                       " bytes; maximum is 65535"));
  }
  put_u16(out, ft);
  put_u16(out, static_cast<std::uint16_t>(body.size()));
  put_bytes(out, body);
  return {};
}

// The checks run first and the body is built apart, so a refused list leaves out unchanged. The
// selection array must have one entry per line for types 1 and 2 and be empty for type 0, because
// its length is not stored.
Result<void, XlsError> write_ft_lbs_data(Bytes& out, const ObjListData& list) {
  if (list.lines > 32767) return Err(invalid("FtLbsData cLines " + std::to_string(list.lines) + " exceeds 32767"));
  if (list.selected > list.lines) {
    return Err(invalid("FtLbsData iSel " + std::to_string(list.selected) + " exceeds cLines " +
                       std::to_string(list.lines)));
  }
  if (list.selection_type >= 3) {
    return Err(invalid("FtLbsData selection type " + std::to_string(list.selection_type) + " is reserved"));
  }
  if (list.selection_type != 0 && list.selection.size() != list.lines) {
    return Err(invalid("FtLbsData bsels has " + std::to_string(list.selection.size()) + " entries but cLines is " +
                       std::to_string(list.lines)));
  }
  if (list.selection_type == 0 && !list.selection.empty()) {
    return Err(invalid("single-select FtLbsData cannot contain bsels"));
  }
  Bytes body;
  if (auto r = write_object_parsed_formula(body, list.link_tokens); !r) return r;
  put_u16(body, list.lines);
  put_u16(body, list.selected);
  // Bit 1, which announces line texts, stays clear because none are written. no_3d with selection
  // type 1 and no other flags gives 8 | 1 << 4 = 0x18.
  put_u16(body, static_cast<std::uint16_t>((list.use_callback ? 1 : 0) | (list.no_3d ? 8 : 0) |
                                           (list.selection_type << 4) | (list.high_flags << 8)));
  put_u16(body, 0);
  if (list.drop_down) {
    put_u16(body, list.drop_down->style);
    put_u16(body, list.drop_down->lines);
    put_u16(body, list.drop_down->min_width);
    put_zeros(body, 4);  // an empty edit text and its pad byte
  }
  if (list.selection_type != 0) {
    for (bool b : list.selection) body.push_back(b ? 1 : 0);
  }
  // The size written in front is the word parse_ft_lbs_data reads as continued. The body has at
  // least 10 bytes, so it is not zero and the reader goes on into the list.
  return write_obj_subrecord(out, kFtLbsData, body);
}

// A type word and a size word, both zero.
void write_ft_end(Bytes& out) { put_zeros(out, 4); }

}  // namespace tabvell::xls
