// The XLS reader's drawing data: the drawing group's pictures, a sheet's
// OfficeArt shape tree, and the texts of TXO records.
#include <gtest/gtest.h>

#include <zlib.h>

#include <string>
#include <vector>

#include "stream_builder.h"
#include "xls/biff/officeart.h"
#include "xls/reader/drawing_group.h"
#include "xls/reader/shape_tree.h"
#include "xls/reader/sheet_objects.h"

namespace tabvell::xls {
namespace {

using namespace testing;

Bytes officeart(std::uint16_t type, std::uint16_t instance, std::uint8_t version, const Bytes& body) {
  Bytes out;
  EXPECT_TRUE(write_officeart_header(out, static_cast<std::uint32_t>(body.size()), instance, type, version));
  put_bytes(out, body);
  return out;
}

// An FBSE holding one blip record of the type, its UIDs and its header.
Bytes fbse(std::uint16_t blip_type, std::uint16_t instance, const Bytes& header, const Bytes& picture) {
  const std::size_t uids = (instance & 1) ? 32 : 16;
  const Bytes blip = officeart(blip_type, instance, 0, cat({Bytes(uids, 0xAB), header, picture}));
  return officeart(kOfficeArtFbse, 0, 2, cat({Bytes(36, 0), blip}));
}

Bytes store(std::initializer_list<Bytes> entries) {
  return officeart(kOfficeArtDggContainer, 0, 15, officeart(kOfficeArtBStoreContainer, entries.size(), 15, cat(entries)));
}

TEST(XlsDrawingGroup, PicturesOfTheBlipStore) {
  const Bytes png = {0x89, 'P', 'N', 'G', 1, 2, 3};
  const Bytes jpeg = {0xFF, 0xD8, 0xFF, 9};
  // A DIB of a 40-byte header, 8 bits per pixel, no colours-used count.
  Bytes dib = fields({u32(40), u32(2), u32(2), u16(1), u16(8)});
  dib.resize(40 + 4, 0);
  // A metafile stored deflated, as Excel stores them.
  const Bytes emf(300, 0x42);
  Bytes deflated(compressBound(emf.size()));
  uLongf deflated_size = deflated.size();
  ASSERT_EQ(compress(deflated.data(), &deflated_size, emf.data(), emf.size()), Z_OK);
  deflated.resize(deflated_size);
  Bytes emf_header = fields({u32(emf.size())});
  emf_header.resize(34, 0);
  emf_header[28] = static_cast<std::uint8_t>(deflated.size());
  emf_header[32] = 0x00;  // deflated
  emf_header[33] = 0xFE;
  const auto pictures = parse_drawing_group_records(store({
      fbse(0xF01E, 0x6E1, {0xFF}, png),  // odd instance: two UIDs
      fbse(0xF01C, 0x542, Bytes(34, 0), {1, 2, 3}),  // PICT: no picture, still an entry
      fbse(0xF01D, 0x46A, {0xFF}, jpeg),
      fbse(0xF01F, 0x7A8, {0xFF}, dib),
      fbse(0xF01A, 0x3D4, emf_header, deflated),
  }));
  ASSERT_EQ(pictures.size(), 5u);
  EXPECT_EQ(pictures[0].format, ImageFormat::Png);
  EXPECT_EQ(pictures[0].bytes, png);
  EXPECT_FALSE(pictures[1].bytes);
  EXPECT_EQ(pictures[2].format, ImageFormat::Jpeg);
  EXPECT_EQ(pictures[2].bytes, jpeg);
  ASSERT_TRUE(pictures[3].bytes);
  EXPECT_EQ(pictures[3].format, ImageFormat::Bmp);
  const Bytes& bmp = *pictures[3].bytes;
  ASSERT_EQ(bmp.size(), 14 + dib.size());
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(le32(bmp.data() + 2), 14 + dib.size());
  EXPECT_EQ(le32(bmp.data() + 10), 14u + 40 + 1024);
  EXPECT_EQ(pictures[4].format, ImageFormat::Emf);
  EXPECT_EQ(pictures[4].bytes, emf);

  // An entry whose blip runs past it has no picture; later entries keep
  // their numbers.
  Bytes bad = fbse(0xF01E, 0x6E0, {0xFF}, png);
  bad[8 + 36 + 4] += 10;  // the blip's length
  const auto damaged = parse_drawing_group_records(store({bad, fbse(0xF01D, 0x46A, {0xFF}, jpeg)}));
  ASSERT_EQ(damaged.size(), 2u);
  EXPECT_FALSE(damaged[0].bytes);
  EXPECT_EQ(damaged[1].bytes, jpeg);
}

Bytes shape(std::uint16_t type, std::uint32_t id, std::uint32_t flags, std::initializer_list<Bytes> more = {}) {
  Bytes fsp;
  EXPECT_TRUE(write_officeart_fsp(fsp, OfficeArtFsp{type, id, flags}));
  return officeart(kOfficeArtSpContainer, 0, 15, cat({fsp, cat(more)}));
}
Bytes fopt(const std::vector<OfficeArtFoptEntry>& entries) {
  Bytes out;
  EXPECT_TRUE(write_officeart_fopt(out, entries));
  return out;
}
Bytes group_rect(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) {
  Bytes out;
  write_officeart_fspgr(out, OfficeArtRect{l, t, r, b});
  return out;
}
Bytes utf16(const std::u16string& s) {
  Bytes out;
  for (char16_t c : s) put_u16(out, c);
  return out;
}

TEST(XlsShapeTree, GroupsPatriarchAndProperties) {
  const Bytes client_data = officeart(kOfficeArtClientData, 0, 0, {});
  const Bytes tree = officeart(
      kOfficeArtDgContainer, 0, 15,
      officeart(kOfficeArtSpgrContainer, 0, 15,
                cat({shape(0, 1024, kFspGroup | kFspPatriarch, {group_rect(0, 0, 0, 0)}),
                     shape(75, 1025, 0x0A00,
                           {fopt({OfficeArtFoptEntry::simple(0x0104, 3, true),
                                  OfficeArtFoptEntry::with_data(0x0380, utf16(u"Pic\u00e9\0")),
                                  OfficeArtFoptEntry::simple(0x03BF, 0x00020002)}),
                            client_data}),
                     // A deleted shape is dropped.
                     shape(1, 1026, 0x08, {client_data}),
                     officeart(kOfficeArtSpgrContainer, 0, 15,
                               cat({shape(0, 1027, kFspGroup, {group_rect(0, 0, 1000, -500)}),
                                    shape(1, 1028, 0x40, {fopt({OfficeArtFoptEntry::with_data(
                                                                   0x0381, utf16(std::u16string(u"two\0\0", 5)))}),
                                                          client_data}),
                                    shape(3, 1029, 0, {client_data})})),
                     // A group whose first shape has no rectangle gives siblings.
                     officeart(kOfficeArtSpgrContainer, 0, 15, cat({shape(2, 1030, 0), shape(2, 1031, 0)}))})));
  std::vector<EscherShape> shapes;
  std::size_t budget = 1000;
  parse_officeart_shapes(tree, 0, shapes, budget);
  ASSERT_EQ(shapes.size(), 4u);
  EXPECT_EQ(shapes[0].shape_id, 1025u);
  EXPECT_EQ(shapes[0].shape_type, 75);
  EXPECT_EQ(shapes[0].blip_index, std::optional<std::uint32_t>(3));
  EXPECT_EQ(shapes[0].name, std::optional<std::string>("Pic\u00e9"));
  EXPECT_TRUE(shapes[0].hidden);
  EXPECT_TRUE(shapes[0].has_client_data);
  const EscherShape& group = shapes[1];
  EXPECT_TRUE(group.is_group);
  ASSERT_EQ(group.children.size(), 2u);
  EXPECT_EQ(group.group_rect, (OfficeArtRect{0, 0, 1000, -500}));
  EXPECT_TRUE(group.children[0].flip_h);
  // Two NULs: one is the terminator, the other stays.
  EXPECT_EQ(group.children[0].description, std::optional<std::string>(std::string("two\0", 4)));
  EXPECT_EQ(shapes[2].shape_id, 1030u);
  EXPECT_EQ(shapes[3].shape_id, 1031u);
  EXPECT_EQ(count_obj_shapes(shapes), 3u);
  const auto flat = flatten_shape_tree(shapes);
  ASSERT_EQ(flat.size(), 6u);
  EXPECT_EQ(flat[2]->shape_id, 1028u);

  // A small budget reads fewer records, never more.
  std::vector<EscherShape> few;
  std::size_t small = 3;
  parse_officeart_shapes(tree, 0, few, small);
  EXPECT_EQ(small, 0u);
  EXPECT_LE(few.size(), 1u);
}

TEST(XlsObjectText, TxoTextsAndRuns) {
  XlsStyleTable styles = new_xls_style_table();
  for (int i = 0; i < 7; ++i) {
    Biff8Font f;
    f.name = "F" + std::to_string(i);
    f.height = static_cast<std::uint16_t>(200 + 20 * i);
    styles.fonts.push_back(f);
  }
  // Options: centered horizontally (2 << 1), bottom (3 << 4).
  auto txo = [](std::uint16_t n, std::uint16_t run_bytes, const Bytes& parts, const Bytes& runs,
                std::vector<std::uint32_t>& continues) {
    Bytes body = fields({u16((2 << 1) | (3 << 4)), u16(0), u32(0), u16(0), u16(n), u16(run_bytes), u32(0)});
    continues = {static_cast<std::uint32_t>(body.size())};
    body = cat({body, parts});
    continues.push_back(static_cast<std::uint32_t>(body.size()));
    return cat({body, runs});
  };
  std::vector<std::uint32_t> continues;
  // The closing run of a text in the default font: one run without font.
  Bytes body = txo(5, 16, cat({Bytes{0}, Bytes{'h', 'e', 'l', 'l', 'o'}}),
                   fields({u16(0), u16(0), u32(0), u16(5), u16(0), u32(0)}), continues);
  auto t = parse_txo(body, continues, styles);
  ASSERT_TRUE(t);
  ASSERT_EQ(t->runs.size(), 1u);
  EXPECT_EQ(t->runs[0].text, "hello");
  EXPECT_FALSE(t->runs[0].font);
  EXPECT_EQ(t->horizontal, core::HorizontalAlignment::Center);
  EXPECT_EQ(t->vertical, core::VerticalAlignment::Bottom);
  // A run from 2 in font 6: a leading run without font, then font 6.
  body = txo(5, 16, cat({Bytes{1}, utf16(u"h\u00e9llo")}), fields({u16(2), u16(6), u32(0), u16(5), u16(0), u32(0)}),
             continues);
  t = parse_txo(body, continues, styles);
  ASSERT_TRUE(t);
  ASSERT_EQ(t->runs.size(), 2u);
  EXPECT_EQ(t->runs[0].text, "h\u00e9");
  EXPECT_EQ(t->runs[1].text, "llo");
  ASSERT_TRUE(t->runs[1].font);
  EXPECT_EQ(t->runs[1].font->name, std::optional<std::string>("F5"));
  // Runs running past the body: no text.
  body = txo(5, 40, cat({Bytes{0}, Bytes{'h', 'e', 'l', 'l', 'o'}}), fields({u16(0), u16(0), u32(0)}), continues);
  EXPECT_FALSE(parse_txo(body, continues, styles));
}

}  // namespace
}  // namespace tabvell::xls
