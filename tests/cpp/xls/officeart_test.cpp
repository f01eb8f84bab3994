// OfficeArt records and the picture store: the records case by case, what
// the writers refuse, damaged lengths, and the drawings of LibreOffice's
// file and of the corpus walked and parsed whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "biff_fixture.h"
#include "crypto/hash.h"
#include "opc/inflate.h"
#include "xls/biff/officeart.h"
#include "xls/biff/picture_store.h"
#include "../corpus.h"

namespace tabvell::xls {
namespace {

// Separates byte pairs with single spaces and adds none at the end, so a result compares directly
// with the expected strings below; an empty view gives an empty string.
std::string hex(ByteView b) {
  static const char* d = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i) out += ' ';
    out += d[b[i] >> 4];
    out += d[b[i] & 15];
  }
  return out;
}

// Appends only the 8 header bytes; the length is merely declared. Tests add whatever body they
// want afterwards, so the declared length and the bytes present can disagree. The check is an
// EXPECT because ASSERT macros need a function that returns void.
Bytes header(std::uint8_t version, std::uint16_t instance, std::uint16_t type, std::uint32_t length) {
  Bytes out;
  EXPECT_TRUE(write_officeart_header(out, length, instance, type, version));
  return out;
}

template <class T>
std::string error_of(const Result<T, XlsError>& r) {
  // The error may be read only on failure, so success maps to the fixed text "ok", which parse_all
  // later compares against.
  return r ? "ok" : xls_error_display(r.error());
}

TEST(OfficeArt, FixedRecordsReadAndWrite) {
  Bytes fsp;
  // The first value goes into the header's instance field, so the body holds just the shape id and
  // the flags: 8 header bytes + 8 = the 16 reported as consumed.
  ASSERT_TRUE(write_officeart_fsp(fsp, {0x004B, 1025, kFspHaveAnchor | kFspHaveSpt}));
  auto parsed_fsp = parse_officeart_fsp(fsp);
  ASSERT_TRUE(parsed_fsp);
  EXPECT_EQ(parsed_fsp->record, (OfficeArtFsp{0x004B, 1025, 0xA00}));
  EXPECT_EQ(parsed_fsp->consumed, 16u);

  const OfficeArtClientAnchor anchor{2, 1, 100, 3, 50, 4, 900, 10, 255};
  Bytes a;
  write_officeart_client_anchor(a, anchor);
  // 8 header bytes and nine 16-bit fields: 8 + 18 = 26.
  ASSERT_EQ(a.size(), 26u);
  EXPECT_EQ(parse_officeart_client_anchor(a)->record, anchor);

  Bytes g, c;
  // Negative coordinates are used in both records so that a reader treating the fields as unsigned
  // would fail the comparison.
  write_officeart_fspgr(g, {1, 2, 3, -4});
  write_officeart_child_anchor(c, {-1, 0, 100, 200});
  EXPECT_EQ(parse_officeart_fspgr(g)->record, (OfficeArtRect{1, 2, 3, -4}));
  EXPECT_EQ(parse_officeart_child_anchor(c)->record, (OfficeArtRect{-1, 0, 100, 200}));

  // The patriarch's container for shape id 1024, byte for byte.
  Bytes p;
  write_officeart_patriarch(p, 1024);
  // The container length 0x28 is 40: an FSPGR of 8 + 16 bytes with a zero rectangle, then an FSP
  // of 8 + 8 bytes holding id 0x400 = 1024.
  EXPECT_EQ(hex(p),
            "0F 00 04 F0 28 00 00 00 01 00 09 F0 10 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
            "02 00 0A F0 08 00 00 00 00 04 00 00 05 00 00 00");

  Bytes dgg;
  write_officeart_fdgg_block(dgg, 3074, 5, 2, {{1, 3}, {2, 2}});
  // Length 0x20 is 16 fixed bytes plus 8 for each of the two clusters. The second number is the
  // cluster count plus one, so two clusters are written as 3.
  EXPECT_EQ(hex(dgg), "00 00 06 F0 20 00 00 00 02 0C 00 00 03 00 00 00 05 00 00 00 02 00 00 00 "
                      "01 00 00 00 03 00 00 00 02 00 00 00 02 00 00 00");
  Bytes dg;
  ASSERT_TRUE(write_officeart_fdg(dg, 2, 3, 2050));
  // Drawing id 2 is in the header's instance, above the four version bits, hence 0x20. The body
  // keeps the other two arguments: 3, and 2050 as 0x0802.
  EXPECT_EQ(hex(dg), "20 00 08 F0 08 00 00 00 03 00 00 00 02 08 00 00");
  const std::uint32_t colors[4] = {0x0800000D, 0x0800000C, 0x08000017, 0x100000F7};
  Bytes split;
  write_officeart_split_menu_colors(split, colors);
  EXPECT_EQ(hex(ByteView(split).first(8)), "40 00 1E F1 10 00 00 00");
}

TEST(OfficeArt, ParserMessages) {
  Bytes fsp = header(2, 0, kOfficeArtFsp, 12);
  // All 12 declared bytes are present (8 + 12 = 20), so the parser can only object to the body
  // size, not to missing data.
  fsp.resize(20, 0);
  struct Case {
    std::string got;
    std::string expected;
  };
  Bytes short_fsp = header(2, 0, kOfficeArtFsp, 8);
  // One byte less than the 8 + 8 the header promises, which separates truncation from the
  // wrong-size case above.
  short_fsp.resize(15, 0);
  Bytes short_anchor = header(0, 0, kOfficeArtClientAnchor, 18);
  short_anchor.resize(25, 0);
  Bytes wrong_child = header(0, 0, kOfficeArtChildAnchor, 12);
  // 22 bytes follow the header, more than the 16 a child anchor needs, but the header declares 12.
  // The expected error shows that the declared length limits the body even when the slice is
  // longer.
  wrong_child.resize(30, 0);
  // The two wrong-type cases also carry an unsuitable length or version, yet the type is what gets
  // reported. In the last case two properties need 2 * 6 = 12 entry bytes and only a bare header
  // is given.
  const std::vector<Case> cases = {
      {error_of(parse_officeart_fsp(Bytes(7, 0))), "Invalid XLS format: OfficeArt header needs 8 bytes, got 7"},
      {error_of(parse_officeart_fsp(header(3, 0, kOfficeArtFopt, 0))),
       "Invalid XLS format: expected FSP (0xF00A), found 0xF00B"},
      {error_of(parse_officeart_fopt(header(2, 0, kOfficeArtFsp, 0))),
       "Invalid XLS format: expected FOPT (0xF00B), found 0xF00A"},
      {error_of(parse_officeart_fsp(fsp)), "Invalid XLS format: FSP body must be 8 bytes, got 12"},
      {error_of(parse_officeart_fsp(short_fsp)), "Invalid XLS format: FSP truncated"},
      {error_of(parse_officeart_client_anchor(short_anchor)), "Invalid XLS format: ClientAnchor truncated"},
      {error_of(parse_officeart_child_anchor(wrong_child)), "Invalid XLS format: ChildAnchor truncated"},
      {error_of(parse_officeart_fspgr(header(1, 0, kOfficeArtFspgr, 16))), "Invalid XLS format: FSPGR truncated"},
      {error_of(parse_officeart_fopt(header(3, 2, kOfficeArtFopt, 12))),
       "Invalid XLS format: FOPT truncated: need 12 entry bytes, have 0"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(OfficeArt, PropertyTables) {
  // Plain values and entries with data alternate here because the data follows the whole table, in
  // entry order, and must be matched back to its entry. The entry with empty data adds nothing to
  // that trailer but must still come back as an entry with data.
  const std::vector<OfficeArtFoptEntry> entries = {
      OfficeArtFoptEntry::simple(0x0104, 3, true), OfficeArtFoptEntry::with_data(0x0380, {'a', 0, 'b', 0}, true),
      OfficeArtFoptEntry::simple(0x01BF, 0x00100000), OfficeArtFoptEntry::with_data(0x0381, {}),
      OfficeArtFoptEntry::with_data(0x0382, {1, 2, 3, 4, 5, 6})};
  Bytes out;
  ASSERT_TRUE(write_officeart_fopt(out, entries));
  EXPECT_EQ(hex(ByteView(out).first(8)), "53 00 0B F0 28 00 00 00");  // version 3, 5 properties, 30 + 10 bytes
  auto parsed = parse_officeart_fopt(out);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->record, entries);
  EXPECT_EQ(parsed->consumed, out.size());

  // Complex data past the record: the entry's position in the table.
  Bytes cut = header(3, 2, kOfficeArtFopt, 12 + 8);
  for (std::uint16_t id : {0x8380, 0x8381}) {
    put_u16(cut, id);
    put_u32(cut, id == 0x8380 ? 4 : 6);
  }
  // Ten bytes follow the table, enough for 4 + 6, but the header declares only 8 of them. Entry 0
  // takes 4, entry 1 needs 6 and has 4 left, so the slice's extra bytes must not be used.
  cut.resize(cut.size() + 10, 0x41);
  EXPECT_EQ(error_of(parse_officeart_fopt(cut)), "Invalid XLS format: FOPT complex trailer for entry 1 overruns payload");

  // No properties: nothing, and the whole record consumed.
  Bytes none = header(3, 0, kOfficeArtFopt, 6);
  // 8 header bytes and the 6 declared make 14; the other 4 lie beyond the record and must not
  // count as consumed.
  none.resize(14 + 4, 0);
  auto empty = parse_officeart_fopt(none);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->record.empty());
  EXPECT_EQ(empty->consumed, 14u);

  // The fixed tables.
  EXPECT_EQ(textbox_fopt_properties(7).size(), 14u);
  EXPECT_EQ(textbox_fopt_properties(7)[0], OfficeArtFoptEntry::simple(0x0080, 7));
  EXPECT_EQ(default_fopt_properties().size(), 3u);
  // The tables are checked by position as well as by size: the call below, with both optional
  // values given, has two entries more, and its 90 comes first.
  EXPECT_EQ(picture_fopt_properties(1, "Pic", std::nullopt, std::nullopt, false).size(), 8u);
  const auto full = picture_fopt_properties(2, "P\u00e9", 90, std::string_view("d"), true);
  ASSERT_EQ(full.size(), 10u);
  EXPECT_EQ(full[0], OfficeArtFoptEntry::simple(0x0004, 90));
  // The name is stored as UTF-16LE with a two-byte terminator, so the two characters take 6 bytes.
  EXPECT_EQ(full[7], OfficeArtFoptEntry::with_data(0x0380, {'P', 0, 0xE9, 0, 0, 0}, true));
  EXPECT_EQ(full[9], OfficeArtFoptEntry::simple(0x03BF, 0x00020002));
  Bytes written;
  ASSERT_TRUE(write_officeart_fopt(written, full));
  // Skips the 8-byte header and seven 6-byte entries to reach the eighth property's id. 0xC380 is
  // 0x0380 with 0x8000 for an entry with data and 0x4000 for the true flag.
  EXPECT_EQ(le16(written.data() + 8 + 6 * 7), 0xC380);
}

TEST(OfficeArt, CountsBeyondTwelveBitsAreRefused) {
  // This one byte is a marker: writers append to the buffer, so any partial output from a refused
  // call would show up after it.
  Bytes out = {9};
  EXPECT_EQ(error_of(write_officeart_header(out, 0, 0x1234, 0xF00A, 2)),
            "Invalid XLS format: OfficeArt record instance 4660 of record 0xF00A does not fit its 12 bits (at most "
            "4095)");
  const std::vector<OfficeArtFoptEntry> many(4097, OfficeArtFoptEntry::simple(1, 1));
  EXPECT_EQ(error_of(write_officeart_fopt(out, many)),
            "Invalid XLS format: OfficeArt FOPT of 4097 properties does not fit its 12-bit record instance (at most "
            "4095)");
  EXPECT_EQ(error_of(write_officeart_fdg(out, 4096, 1, 1)),
            "Invalid XLS format: OfficeArt drawing id 4096 does not fit the 12-bit record instance (at most 4095 "
            "drawings)");
  // 4096 is the first count that needs a thirteenth bit, since twelve bits end at 4095.
  const std::vector<BlipStoreEntry> pictures(4096, build_blip_store_entry({}, ImageFormat::Png));
  EXPECT_EQ(error_of(write_officeart_bstore_container(out, pictures)),
            "Invalid XLS format: OfficeArt picture store of 4096 pictures does not fit its 12-bit record instance (at "
            "most 4095)");
  EXPECT_EQ(out, Bytes{9});  // nothing written by the refusals
  // The largest count that fits must still be accepted, so the limit is tested from both sides.
  const std::vector<OfficeArtFoptEntry> most(4095, OfficeArtFoptEntry::simple(1, 1));
  ASSERT_TRUE(write_officeart_fopt(out, most));
  // Steps over the marker byte, which is still in front of the record.
  EXPECT_EQ(parse_officeart_fopt(ByteView(out).subspan(1))->record.size(), 4095u);
}

TEST(OfficeArt, DamagedLengthsStayInsideTheSlice) {
  // A length that wraps to 0 in 32-bit arithmetic: the record takes the
  // slice, no more, and the walk ends.
  Bytes big = header(3, 1, kOfficeArtFopt, 0xFFFFFFF8);
  put_u16(big, 0x8380);
  put_u32(big, 0xFFFFFFF0);
  // The body really has 32 bytes, 26 after the single entry, while that entry claims 0xFFFFFFF0.
  // Adding sizes in 32 bits could wrap and let the claim through.
  big.resize(40, 0);
  auto r = parse_officeart_fopt(big);
  EXPECT_EQ(error_of(r), "Invalid XLS format: FOPT complex trailer for entry 0 overruns payload");
  Bytes simple = header(3, 1, kOfficeArtFopt, 0xFFFFFFF8);
  put_u16(simple, 0x0004);
  put_u32(simple, 5);
  auto s = parse_officeart_fopt(simple);
  ASSERT_TRUE(s);
  // Consumed is the 14 bytes present, neither the huge declared length nor the 0 that 8 +
  // 0xFFFFFFF8 gives in 32 bits. A caller advancing by 0 would never get past the record.
  EXPECT_EQ(s->consumed, simple.size());

  // Containers that claim more than they hold, nested; every record is
  // visited once and the walk ends.
  Bytes nested = header(15, 0, kOfficeArtDgContainer, 0xFFFFFFFF);
  const Bytes inner = header(15, 0, kOfficeArtSpContainer, 0xFFFFFFF8);
  nested.insert(nested.end(), inner.begin(), inner.end());
  Bytes fsp;
  ASSERT_TRUE(write_officeart_fsp(fsp, {1, 2, 3}));
  nested.insert(nested.end(), fsp.begin(), fsp.end());
  nested.push_back(0x0F);  // less than a header
  std::vector<std::pair<std::uint16_t, int>> seen;
  walk_officeart(nested, [&](const OfficeArtRecordHeader& h, ByteView record, int depth) {
    EXPECT_LE(record.size(), nested.size());
    seen.emplace_back(h.type, depth);
    return true;
  });
  // Parents are reported before their children, with the depth rising by one per container, and
  // the single trailing byte produces no visit.
  EXPECT_EQ(seen, (std::vector<std::pair<std::uint16_t, int>>{
                      {kOfficeArtDgContainer, 0}, {kOfficeArtSpContainer, 1}, {kOfficeArtFsp, 2}}));
}

// The picture an entry holds: a metafile inflated.
Bytes stored_picture(const BlipStoreEntry& e) {
  if (!e.is_metafile) return e.data;
  // The bound of 1 MiB is far above the largest metafile in these tests, 1000 bytes, and the End
  // check makes sure the compressed stream finished instead of stopping early.
  opc::Inflated out = opc::inflate_zlib(e.data, std::size_t{1} << 20);
  EXPECT_EQ(out.end, opc::Inflated::End::kComplete);
  return out.bytes;
}

TEST(PictureStore, EntriesAndRecords) {
  // These bytes are not a real PNG; the format argument alone decides how they are stored.
  const Bytes png(1000, 0x50);
  const BlipStoreEntry e = build_blip_store_entry(png, ImageFormat::Png);
  Bytes fbse;
  ASSERT_TRUE(write_officeart_fbse(fbse, e));
  EXPECT_EQ(fbse.size(), 1069u);
  // 36 bytes of fixed fields, an 8-byte BLIP header, a 16-byte UID, one more byte and the 1000
  // picture bytes make 1061; the FBSE's own 8-byte header brings the total to 1069.
  EXPECT_EQ(le32(fbse.data() + 4), 1061u);
  EXPECT_EQ(le32(fbse.data() + 8 + 20), 1025u);  // the BLIP's size with its header
  EXPECT_EQ(le32(fbse.data() + 44 + 4), 1017u);  // the BLIP's length
  EXPECT_EQ(hex(ByteView(fbse).subspan(44, 4)), "00 6E 1E F0");  // version 0, instance 0x6E0

  // A metafile is stored deflated, behind a header of both its sizes.
  const BlipStoreEntry emf = build_blip_store_entry(png, ImageFormat::Emf);
  Bytes emf_record;
  ASSERT_TRUE(write_officeart_fbse(emf_record, emf));
  EXPECT_LT(emf.data.size(), 100u);
  EXPECT_EQ(le32(emf_record.data() + 4), 36 + 8 + 16 + 34 + emf.data.size());
  // Points at the 34-byte metafile header, past the FBSE header and fields (44), the BLIP header
  // (8) and the UID (16). It stands where other pictures have a single byte.
  const std::uint8_t* meta = emf_record.data() + 44 + 8 + 16;
  EXPECT_EQ(le32(meta), 1000u);
  EXPECT_EQ(le32(meta + 28), emf.data.size());
  EXPECT_EQ(meta[32], 0x00);
  EXPECT_EQ(meta[33], 0xFE);
  EXPECT_EQ(stored_picture(emf), png);

  struct Kind {
    ImageFormat format;
    Bytes bytes;
    std::uint16_t blip_type;
    std::uint8_t win32;
    // Picture size after any file header is dropped and before deflating, because stored_picture
    // inflates metafiles first.
    std::size_t stored;
  };
  Bytes bmp = {'B', 'M'};
  bmp.resize(1014, 7);
  // GIF and SVG go under the same record type as PNG. A BMP loses its 14-byte file header, 1014 to
  // 1000 bytes, and gets 0xF01F only if it starts with BM and has something after that header; the
  // 14-byte one and the one without BM are kept whole as 0xF01E.
  const std::vector<Kind> kinds = {
      {ImageFormat::Jpeg, Bytes(10, 1), 0xF01D, 5, 10}, {ImageFormat::Gif, Bytes(10, 1), 0xF01E, 6, 10},
      {ImageFormat::Svg, Bytes(10, 1), 0xF01E, 6, 10},  {ImageFormat::Wmf, Bytes(10, 1), 0xF01B, 3, 10},
      {ImageFormat::Tiff, Bytes(10, 1), 0xF029, 0x11, 10}, {ImageFormat::Bmp, bmp, 0xF01F, 7, 1000},
      {ImageFormat::Bmp, Bytes{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0xF01E, 6, 14},
      {ImageFormat::Bmp, Bytes(20, 'X'), 0xF01E, 6, 20},     {ImageFormat::Pict, Bytes(10, 1), 0xF01C, 4, 10},
  };
  for (const Kind& k : kinds) {
    const BlipStoreEntry b = build_blip_store_entry(k.bytes, k.format);
    EXPECT_EQ(b.blip_type, k.blip_type);
    EXPECT_EQ(b.win32_type, k.win32);
    EXPECT_EQ(b.mac_type, k.win32);
    ASSERT_EQ(stored_picture(b).size(), k.stored);
    // The UID is the MD5 of the picture as stored but not yet deflated. For the large BMP that
    // means without its file header, so hashing the input bytes would not match.
    EXPECT_EQ(crypto::md5_digest(stored_picture(b)), Bytes(b.uid, b.uid + 16));
  }
  // A PICT file is stored without the 512-byte header of its file, the
  // picture's frame (top, left, bottom, right in points) in its metafile
  // header; a PICT given without that header is stored as it stands.
  const Bytes pict = {0x00, 0x10, 0, 0, 0, 0, 0, 30, 0, 40, 0x00, 0x11, 0x02, 0xFF, 0x00, 0xFF};
  Bytes pict_file(512 + pict.size(), 0);
  std::copy(pict.begin(), pict.end(), pict_file.begin() + 512);
  for (const Bytes& given : {pict_file, pict}) {
    const BlipStoreEntry p = build_blip_store_entry(given, ImageFormat::Pict);
    EXPECT_EQ(p.blip_instance, 0x542);
    EXPECT_TRUE(p.is_metafile);
    EXPECT_EQ(stored_picture(p), pict);
    EXPECT_EQ(p.metafile.uncompressed_size, pict.size());
    // The frame is big-endian 16-bit values after the leading size word: top 0, left 0, bottom 30,
    // right 40. The sizes are in EMU, 12700 to the point, so 40 becomes 508000 and 30 becomes
    // 381000.
    EXPECT_EQ(std::vector<std::int32_t>({p.metafile.left, p.metafile.top, p.metafile.right, p.metafile.bottom,
                                         p.metafile.size_x, p.metafile.size_y}),
              std::vector<std::int32_t>({0, 0, 40, 30, 40 * 12700, 30 * 12700}));
  }
  const BlipStoreEntry empty = build_blip_store_entry({}, ImageFormat::Png);
  EXPECT_EQ(hex(ByteView(empty.uid, 16)), "D4 1D 8C D9 8F 00 B2 04 E9 80 09 98 EC F8 42 7E");
  Bytes blip;
  ASSERT_TRUE(write_officeart_blip(blip, empty));
  // Even without picture bytes the BLIP body keeps its 16-byte UID and the one byte after it.
  EXPECT_EQ(le32(blip.data() + 4), 17u);

  // A store of two identical pictures: two entries, one UID, read back.
  const std::vector<BlipStoreEntry> store = {e, e, emf};
  Bytes container;
  ASSERT_TRUE(write_officeart_bstore_container(container, store));
  EXPECT_EQ(hex(ByteView(container).first(4)), "3F 00 01 F0");
  std::vector<FbseRecord> read;
  // Starts behind the container's header; each parse returns the bytes it used, so the steps must
  // land exactly on the container's end.
  std::size_t at = 8;
  while (at < container.size()) {
    auto r = parse_officeart_fbse(ByteView(container).subspan(at));
    ASSERT_TRUE(r) << error_of(r);
    read.push_back(r->first);
    at += r->second;
  }
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(Bytes(read[0].uid, read[0].uid + 16), Bytes(read[1].uid, read[1].uid + 16));
  EXPECT_EQ(Bytes(read[1].picture.begin(), read[1].picture.end()), png);
  EXPECT_EQ(read[2].blip_type, 0xF01A);
  // The parser hands back a metafile's picture still deflated, unlike stored_picture, so the
  // reader has to inflate it.
  EXPECT_EQ(opc::inflate_zlib(read[2].picture, png.size() + 1).bytes, png);
  // Equal pictures are not merged: each entry counts a single reference of its own.
  EXPECT_EQ(read[0].ref_count, 1u);
}

// The drawing data of a file: the drawing group, and per sheet its
// MSODRAWING bodies joined in order (they form one record tree).
struct Drawings {
  Bytes group;
  std::vector<Bytes> sheets;
};

Drawings drawings_of(const Bytes& stream) {
  Drawings d;
  Biff8RecordReader reader(stream);
  int substreams = 0;
  while (auto r = reader.next()) {
    if (r->type == kRecordBof) {
      ++substreams;
      // The first BOF opens the workbook globals, which hold the drawing group. Each later one
      // starts an entry whether or not drawings follow, so positions in sheets follow the order of
      // the substreams.
      if (substreams > 1) d.sheets.emplace_back();
    } else if (r->type == 0x00EB) {
      d.group.insert(d.group.end(), r->body.begin(), r->body.end());
    } else if (r->type == 0x00EC && !d.sheets.empty()) {
      d.sheets.back().insert(d.sheets.back().end(), r->body.begin(), r->body.end());
    }
  }
  return d;
}

// Every record of a drawing tree through its parser; counts by type.
std::map<std::uint16_t, int> parse_all(ByteView data, std::vector<std::string>& errors,
                                       std::vector<FbseRecord>* pictures = nullptr,
                                       std::vector<OfficeArtClientAnchor>* anchors = nullptr) {
  std::map<std::uint16_t, int> counts;
  walk_officeart(data, [&](const OfficeArtRecordHeader& h, ByteView record, int) {
    // Counted before parsing, so a record that fails is in the counts as well as in errors.
    ++counts[h.type];
    std::string error;
    switch (h.type) {
      case kOfficeArtFsp: error = error_of(parse_officeart_fsp(record)); break;
      case kOfficeArtFspgr: error = error_of(parse_officeart_fspgr(record)); break;
      case kOfficeArtChildAnchor: error = error_of(parse_officeart_child_anchor(record)); break;
      case kOfficeArtFopt: error = error_of(parse_officeart_fopt(record)); break;
      case kOfficeArtClientAnchor: {
        auto a = parse_officeart_client_anchor(record);
        error = error_of(a);
        if (a && anchors) anchors->push_back(a->record);
        break;
      }
      case kOfficeArtFbse: {
        auto f = parse_officeart_fbse(record);
        error = f ? "ok" : xls_error_display(f.error());
        // The record's picture is a view, not a copy, so the bytes behind data must outlive the
        // collected pictures; the callers keep their Drawings alive for that.
        if (f && pictures) pictures->push_back(f->first);
        break;
      }
      // Containers and other types have no parser here and are only counted; the walk visits a
      // container's children by itself.
      default: error = "ok";
    }
    if (error != "ok") errors.push_back(error);
    return true;
  });
  return counts;
}

TEST(OfficeArt, LibreOfficeDrawings) {
  const Bytes stream = testing::workbook_stream(testing::read_file(testing::fixture_dir() / "lo_drawings.xls"));
  const Drawings d = drawings_of(stream);
  std::vector<std::string> errors;
  std::vector<FbseRecord> pictures;
  const auto group = parse_all(d.group, errors, &pictures);
  EXPECT_EQ(group.at(kOfficeArtFdgg), 1);
  ASSERT_EQ(d.sheets.size(), 1u);
  std::vector<OfficeArtClientAnchor> anchors;
  const auto sheet = parse_all(d.sheets[0], errors, nullptr, &anchors);
  // The streamed message is evaluated only when the check fails, so errors[0] is never read from
  // an empty vector.
  EXPECT_TRUE(errors.empty()) << errors[0];
  // Two pictures, each stored as the PNG it was made from.
  ASSERT_EQ(pictures.size(), 2u);
  std::vector<std::string> digests;
  for (const FbseRecord& p : pictures) {
    EXPECT_EQ(p.blip_type, 0xF01E);
    const Bytes bytes(p.picture.begin(), p.picture.end());
    std::string h;
    for (std::uint8_t b : crypto::md5_digest(bytes)) {
      static const char* x = "0123456789abcdef";
      h += x[b >> 4];
      h += x[b & 15];
    }
    digests.push_back(h);
  }
  std::vector<std::string> made;
  for (const auto& row : testing::read_tsv(testing::fixture_dir() / "lo_drawings.tsv")) made.push_back(row[2]);
  // Both lists are sorted because the order of the picture store need not be that of the table.
  std::sort(digests.begin(), digests.end());
  std::sort(made.begin(), made.end());
  EXPECT_EQ(digests, made);
  // Shapes: two notes, two pictures, a rectangle with text, a group of
  // two, and the form controls; every one but the group's children anchored
  // to cells.
  EXPECT_GE(sheet.at(kOfficeArtFsp), 14);
  EXPECT_EQ(sheet.at(kOfficeArtChildAnchor), 2);
  // Two notes, two pictures, the rectangle, the group itself and six form controls make twelve;
  // the group's two children use child anchors instead.
  EXPECT_GE(anchors.size(), 12u);
  // The red picture sits at 40 mm x 5 mm: column B or C of the first row.
  bool found = false;
  // Rows and columns count from 0, so columns 1 and 2 are B and C. One matching anchor of any
  // shape is enough.
  for (const auto& a : anchors) found |= a.row1 == 0 && (a.col1 == 1 || a.col1 == 2) && a.col2 >= a.col1;
  EXPECT_TRUE(found);
}

TEST(OfficeArt, CorpusDrawings) {
  const auto dir = test_corpus::corpus_dir() / "real";
  TABVELL_SKIP_WITHOUT_CORPUS(dir);
  std::size_t records = 0;
  for (const auto& entry : testing::fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".xls") continue;
    const Bytes stream = testing::workbook_stream(testing::read_file(entry.path()));
    const Drawings d = drawings_of(stream);
    std::vector<std::string> errors;
    std::vector<FbseRecord> pictures;
    for (const auto& [type, n] : parse_all(d.group, errors, &pictures)) records += n;
    for (const Bytes& s : d.sheets) {
      for (const auto& [type, n] : parse_all(s, errors)) records += n;
    }
    EXPECT_TRUE(errors.empty()) << entry.path().filename() << ": " << errors[0];
    for (const FbseRecord& p : pictures) {
      // The pictures are there whole (their UIDs are the writer's choice).
      if (p.blip_type == 0xF01E) {
        // The first four bytes of the PNG signature; the JPEG check below looks for the
        // start-of-image marker.
        EXPECT_EQ(hex(p.picture.first(4)), "89 50 4E 47") << entry.path().filename();
      }
      if (p.blip_type == 0xF01D) {
        EXPECT_EQ(hex(p.picture.first(2)), "FF D8") << entry.path().filename();
      }
    }
  }
  // Without a minimum, the test would also pass if no drawing were found at all, since the loops
  // above would then check nothing.
  EXPECT_GT(records, 400u);
}

}  // namespace
}  // namespace tabvell::xls
