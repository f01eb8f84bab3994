// The XLS reader's drawing data: the drawing group's pictures, a sheet's
// OfficeArt shape tree, and the texts of TXO records.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/log.h"

#include "stream_builder.h"
#include "xls/biff/officeart.h"
#include "xls/reader/drawing_group.h"
#include "xls/reader/shape_tree.h"
#include "xls/reader/object_records.h"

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

Bytes deflate(const Bytes& data) {
  Bytes out(compressBound(data.size()));
  uLongf size = out.size();
  EXPECT_EQ(compress(out.data(), &size, data.data(), data.size()), Z_OK);
  out.resize(size);
  return out;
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
  // A PICT as Mac writers store it: a metafile without the 512-byte header
  // of its file, deflated or not; read as a PICT file.
  const Bytes pict = {0x00, 0x10, 0, 0, 0, 0, 0, 30, 0, 40, 0x00, 0x11, 0x02, 0xFF, 0x00, 0xFF};
  Bytes pict_file(512 + pict.size(), 0);
  std::copy(pict.begin(), pict.end(), pict_file.begin() + 512);
  Bytes pict_header = emf_header;
  for (int i = 0; i < 4; ++i) pict_header[i] = static_cast<std::uint8_t>(pict.size() >> (8 * i));
  Bytes plain_pict_header = pict_header;
  plain_pict_header[32] = 0xFE;  // not compressed
  const auto pictures = parse_drawing_group_records(store({
      fbse(0xF01E, 0x6E1, {0xFF}, png),  // odd instance: two UIDs
      fbse(0xF01C, 0x542, pict_header, deflate(pict)),
      fbse(0xF01D, 0x46A, {0xFF}, jpeg),
      fbse(0xF01F, 0x7A8, {0xFF}, dib),
      fbse(0xF01A, 0x3D4, emf_header, deflated),
      fbse(0xF02A, 0x800, {0xFF}, {1, 2, 3}),  // a kind no drawing takes: no picture, still an entry
      fbse(0xF01C, 0x543, plain_pict_header, pict),
      fbse(0xF01C, 0x542, plain_pict_header, pict_file),  // stored with its file header
  }));
  ASSERT_EQ(pictures.size(), 8u);
  EXPECT_EQ(pictures[0].format, ImageFormat::Png);
  EXPECT_EQ(pictures[0].bytes, png);
  EXPECT_EQ(pictures[1].format, ImageFormat::Pict);
  EXPECT_EQ(pictures[1].bytes, pict_file);
  EXPECT_FALSE(pictures[5].bytes);
  EXPECT_EQ(pictures[6].format, ImageFormat::Pict);
  EXPECT_EQ(pictures[6].bytes, pict_file);
  EXPECT_EQ(pictures[7].bytes, pict_file);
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

// An EMF entry whose metafile header declares `declared` bytes and holds
// `stored` (deflated).
Bytes deflated_emf(std::size_t declared, const Bytes& stored) {
  Bytes header = fields({u32(static_cast<std::uint32_t>(declared))});
  header.resize(34, 0);
  header[32] = 0x00;  // deflated
  header[33] = 0xFE;
  return fbse(0xF01A, 0x3D4, header, stored);
}

// A metafile's header claims its size; a few bytes of deflate data must not
// make that size an allocation, and what it really inflates to is bounded
// by its compressed size and by the store's budget. A metafile past a bound
// is left out with one warning; the store's other pictures are read.
TEST(XlsDrawingGroup, MetafilesInflateWithinTheirBounds) {
  const Bytes small(300, 0x42);
  const Bytes zeros(std::size_t{8} << 20, 0);  // compresses a thousand times over
  const Bytes bomb = deflate(zeros);
  Bytes damaged = deflate(small);
  damaged[5] ^= 0xFF;
  const Bytes whole = deflate(small);
  const Bytes cut(whole.begin(), whole.begin() + 6);
  struct Case {
    const char* what;
    Bytes entry;
    std::optional<Bytes> picture;
  };
  const std::vector<Case> cases = {
      {"a metafile within its bounds", deflated_emf(small.size(), deflate(small)), small},
      {"a stream longer than declared is cut there", deflated_emf(100, deflate(small)), Bytes(100, 0x42)},
      {"a stream shorter than declared is what it holds", deflated_emf(1000, deflate(small)), small},
      {"damaged data", deflated_emf(small.size(), damaged), std::nullopt},
      {"data cut short", deflated_emf(small.size(), cut), std::nullopt},
      {"four bytes declaring 256 MB", deflated_emf(std::size_t{256} << 20, {0x78, 0x9C, 0x03, 0x00}), std::nullopt},
      {"a bomb past a hundred times its size", deflated_emf(zeros.size(), bomb), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto pictures = parse_drawing_group_records(store({c.entry}));
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0].bytes, c.picture);
  }

  // Three hundred entries that each declare 256 MB: no zero-filled buffers.
  std::vector<Bytes> many(300, deflated_emf(std::size_t{256} << 20, {0x78, 0x9C, 0x03, 0x00}));
  Bytes blips;
  for (const Bytes& b : many) put_bytes(blips, b);
  const auto pictures = parse_drawing_group_records(
      officeart(kOfficeArtDggContainer, 0, 15, officeart(kOfficeArtBStoreContainer, 300, 15, blips)));
  ASSERT_EQ(pictures.size(), 300u);

  // The store's budget: what fits is read in order, the rest left out.
  auto sink = std::make_shared<MemoryLogSink>();
  set_log_sink(sink, LogLevel::kWarn);
  const PictureStoreLimits tight{100, 0, 700};
  const auto budgeted = parse_drawing_group_records(
      store({deflated_emf(300, deflate(small)), deflated_emf(300, deflate(small)), deflated_emf(300, deflate(small)),
             deflated_emf(zeros.size(), bomb), fbse(0xF01D, 0x46A, {0xFF}, {0xFF, 0xD8})}),
      tight);
  clear_log_sink();
  ASSERT_EQ(budgeted.size(), 5u);
  EXPECT_EQ(budgeted[0].bytes, small);
  EXPECT_EQ(budgeted[1].bytes, small);
  EXPECT_FALSE(budgeted[2].bytes);
  EXPECT_FALSE(budgeted[3].bytes);
  EXPECT_EQ(budgeted[4].bytes, (Bytes{0xFF, 0xD8}));
  EXPECT_EQ(sink->records(),
            (std::vector<MemoryLogSink::Entry>{
                {LogLevel::kWarn, "tabvell_xls::reader",
                 "picture store: 2 metafile pictures left out, inflating past 100 times the compressed size or past "
                 "the workbook's budget of 0 MiB of metafiles"}}));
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
  // Runs out of order (3, then 1): every character still comes once.
  body = txo(5, 24, cat({Bytes{0}, Bytes{'a', 'b', 'c', 'd', 'e'}}),
             fields({u16(3), u16(6), u32(0), u16(1), u16(5), u32(0), u16(5), u16(0), u32(0)}), continues);
  t = parse_txo(body, continues, styles);
  ASSERT_TRUE(t);
  std::string joined;
  for (const auto& r : t->runs) joined += r.text;
  EXPECT_EQ(joined, "abcde");
  // Runs running past the body: no text.
  body = txo(5, 40, cat({Bytes{0}, Bytes{'h', 'e', 'l', 'l', 'o'}}), fields({u16(0), u16(0), u32(0)}), continues);
  EXPECT_FALSE(parse_txo(body, continues, styles));
}

}  // namespace
}  // namespace tabvell::xls

#include "biff_fixture.h"
#include "core/drawing/sheet_drawings.h"
#include "crypto/hash.h"
#include "xls/reader/xls_reader.h"
#include "xls/writer/xls_writer.h"

namespace tabvell::xls {
namespace {

std::string md5_hex(std::string_view bytes) {
  const auto digest = crypto::md5_digest(ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (const std::uint8_t b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

TEST(XlsDrawings, WhatLibreOfficeWrote) {
  auto wb = read_xls_file((testing::fixture_dir() / "lo_drawings.xls").string(), {});
  ASSERT_TRUE(wb) << xls_error_display(wb.error());
  const core::SheetDrawings& d = wb->worksheet(0)->drawings();
  std::string kinds;
  for (const core::Drawing& x : d.items()) kinds += std::string(core::enum_name(x.kind())) + " ";
  SCOPED_TRACE(kinds);
  std::map<std::string, std::string> pictures;
  for (const core::Drawing& x : d.items()) {
    if (const core::EmbeddedImage* image = x.image()) pictures[x.meta.name.value_or("?")] = md5_hex(image->data.view());
  }
  for (const auto& row : testing::read_tsv(testing::fixture_dir() / "lo_drawings.tsv")) {
    if (row[0] == "picture") {
      EXPECT_EQ(pictures[row[1]], row[2]) << row[1];
    }
  }
  EXPECT_EQ(d.comment_count(), 2u);
  const core::DrawingComment* note = d.comment_at(1, 0);
  ASSERT_TRUE(note);
  EXPECT_EQ(note->author, "Tester");
  EXPECT_EQ(core::comment_plain_text(*note), "First note \u00e9");
  std::vector<std::string> controls;
  for (const core::Drawing& x : d.items()) {
    if (const core::FormControl* c = x.form_control()) controls.push_back(std::string(core::enum_name(c->kind_code())));
  }
  // LibreOffice writes every control but the spin button.
  EXPECT_EQ(controls, (std::vector<std::string>{"checkbox", "option_button", "option_button", "list_box", "dropdown",
                                                "scrollbar"}));
  for (const core::Drawing& x : d.items()) {
    if (const core::Shape* shape = x.shape()) {
      EXPECT_EQ(x.meta.name, std::optional<std::string>("Box"));
      EXPECT_EQ(shape->geometry, "rect");
      ASSERT_TRUE(shape->text);
      EXPECT_EQ(core::drawing_text_plain(*shape->text), "Boxed text");
    }
    if (const core::DrawingGroup* group = x.group()) {
      ASSERT_EQ(group->children.size(), 2u);
      EXPECT_EQ(group->children[1].shape()->geometry, "ellipse");
    }
    if (const core::FormControl* c = x.form_control()) {
      if (const auto* box = std::get_if<core::CheckboxControl>(&c->kind)) {
        // LibreOffice writes no check-box data a reader takes a state from
        // (and reads its own file back unchecked).
        EXPECT_EQ(box->state, core::CheckState::Unchecked);
        EXPECT_EQ(box->cell_link, std::optional<std::string>("$C$1"));
        EXPECT_EQ(core::drawing_text_plain(box->caption), "Tick me");
      }
      if (const auto* list = std::get_if<core::ListBoxControl>(&c->kind)) {
        EXPECT_EQ(list->input_range, std::optional<std::string>("$A$1:$A$5"));
      }
      if (const auto* bar = std::get_if<core::ScrollbarControl>(&c->kind)) {
        EXPECT_EQ(bar->value, 1);  // as LibreOffice wrote it
        EXPECT_EQ(bar->max, 100);
        EXPECT_TRUE(bar->horizontal);
      }
    }
    // Every anchor is one the sheet's cells place.
    ASSERT_TRUE(x.anchor());
  }
}

}  // namespace
}  // namespace tabvell::xls

#include "core/drawing/emu.h"
#include "core/drawing/worksheet_metrics.h"
#include "xls/biff/obj.h"
#include "xls/client_anchor.h"

namespace tabvell::xls {
namespace {

using namespace testing;

Bytes obj_record(std::uint16_t type, std::uint16_t id, std::uint16_t flags) {
  Bytes body;
  write_ft_cmo(body, type, id, flags);
  write_ft_end(body);
  return rec(0x005D, body);
}
Bytes client_anchor(const OfficeArtClientAnchor& a) {
  Bytes out;
  write_officeart_client_anchor(out, a);
  return out;
}
// A TXO record whose text and closing run follow in CONTINUE records.
Bytes txo_records(const std::string& text) {
  return cat({rec(0x01B6, fields({u16(1 << 1), u16(0), u16(0), u16(0), u16(0), u16(text.size()), u16(16), u32(0)})),
              rec(0x003C, cat({Bytes{0}, Bytes(text.begin(), text.end())})),
              rec(0x003C, fields({u16(0), u16(0), u32(0), u16(text.size()), u16(0), u32(0)}))});
}

struct SheetWithDrawings {
  Bytes drawing_group;
  std::vector<Bytes> records;
};

SheetWithDrawings drawings_sheet(bool lose_an_obj) {
  const Bytes png = {0x89, 'P', 'N', 'G', 7};
  SheetWithDrawings s;
  s.drawing_group = rec(0x00EB, store({fbse(0xF01E, 0x6E0, {0xFF}, png)}));
  const Bytes data = officeart(kOfficeArtClientData, 0, 0, {});
  const OfficeArtClientAnchor picture_at{0, 1, 512, 1, 128, 3, 0, 4, 0};
  const OfficeArtClientAnchor note_at{0, 2, 0, 0, 0, 4, 0, 3, 0};
  const OfficeArtClientAnchor rect_at{2, 5, 0, 5, 0, 7, 0, 8, 0};
  const Bytes tree = officeart(
      kOfficeArtDgContainer, 0, 15,
      officeart(kOfficeArtSpgrContainer, 0, 15,
                cat({shape(0, 1024, kFspGroup | kFspPatriarch, {group_rect(0, 0, 0, 0)}),
                     shape(75, 1025, 0x0A00, {fopt({OfficeArtFoptEntry::simple(0x0104, 1, true)}),
                                              client_anchor(picture_at), data}),
                     shape(202, 1026, 0x0A00, {client_anchor(note_at), data}),
                     shape(1, 1027, 0x0A00,
                           {fopt({OfficeArtFoptEntry::simple(0x0004, 90 << 16),
                                  OfficeArtFoptEntry::simple(0x0181, 0x08000001),
                                  OfficeArtFoptEntry::simple(0x01BF, 0x00100010)}),
                            client_anchor(rect_at), data})})));
  s.records.push_back(rec(0x00EC, tree));
  s.records.push_back(obj_record(8, 1, 0x0001));  // a picture, locked but not printable
  s.records.push_back(obj_record(25, 2, 0x0011));
  s.records.push_back(txo_records("hello"));
  if (!lose_an_obj) s.records.push_back(obj_record(2, 3, 0x0011));
  s.records.push_back(rec(0x001C, cat({fields({u16(0), u16(0), u16(2), u16(2)}), xl_string("me")})));
  s.records.push_back(rec(0x001C, cat({fields({u16(5), u16(5), u16(0), u16(9)}), xl_string("alone")})));
  return s;
}

core::Workbook read_drawings(bool lose_an_obj) {
  const SheetWithDrawings s = drawings_sheet(lose_an_obj);
  StreamSpec spec;
  spec.globals.push_back(s.drawing_group);
  spec.sheets.push_back({"Sheet1", s.records});
  auto wb = read_xls_stream(build_stream(spec), {});
  EXPECT_TRUE(wb) << (wb ? "" : xls_error_display(wb.error()));
  return wb ? std::move(*wb) : core::Workbook();
}

// A workbook of one sheet of the records, its picture store one PNG.
core::Workbook read_with_picture(const Bytes& png, const std::vector<Bytes>& records) {
  StreamSpec spec;
  spec.globals.push_back(rec(0x00EB, store({fbse(0xF01E, 0x6E0, {0xFF}, png)})));
  spec.sheets.push_back({"Sheet1", records});
  auto wb = read_xls_stream(build_stream(spec), {});
  EXPECT_TRUE(wb) << (wb ? "" : xls_error_display(wb.error()));
  return wb ? std::move(*wb) : core::Workbook();
}

TEST(XlsDrawings, ShapesPairedWithTheirObjRecords) {
  const core::Workbook wb = read_drawings(false);
  const core::Worksheet& ws = *wb.worksheet(0);
  const core::SheetDrawings& d = ws.drawings();
  ASSERT_EQ(d.size(), 4u);
  // The picture: offsets are 1,024ths of the column and 256ths of the row.
  const core::WorksheetMetrics metrics(ws);
  const core::Drawing& picture = d[0];
  ASSERT_TRUE(picture.image());
  EXPECT_EQ(picture.image()->data.view(), std::string("\x89PNG\x07", 5));
  EXPECT_EQ(picture.meta.name, std::optional<std::string>("Picture 1025"));
  EXPECT_TRUE(picture.meta.locked);
  EXPECT_FALSE(picture.meta.printable);
  const auto& a = std::get<core::TwoCellAnchor>(*picture.anchor());
  EXPECT_EQ(a.from.col, 1);
  EXPECT_EQ(a.from.col_offset, (metrics.column_width_emu(1) * 512 + 512) / 1024);
  EXPECT_EQ(a.from.row_offset, metrics.row_height_emu(1) / 2);
  EXPECT_EQ(a.edit_as, std::nullopt);
  EXPECT_GT(picture.image()->width_emu, 0);
  // The note: its own box, its text, shown.
  const core::Drawing& note = d[1];
  ASSERT_TRUE(note.comment());
  EXPECT_EQ(note.comment()->author, "me");
  EXPECT_EQ(core::comment_plain_text(*note.comment()), "hello");
  EXPECT_EQ(note.meta.hidden, std::optional<bool>(false));
  EXPECT_EQ(std::get<core::TwoCellAnchor>(*note.anchor()).from.col, 2);
  // The rectangle: a scheme colour fills with the automatic colour; turned
  // by 90 degrees; anchor flags 2: it moves with its cells, keeping its size.
  const core::Drawing& rect = d[2];
  ASSERT_TRUE(rect.shape());
  EXPECT_EQ(rect.shape()->fill, core::ShapeFill::solid_color(core::Color::automatic()));
  EXPECT_EQ(rect.shape()->rotation, 5400000);
  EXPECT_EQ(std::get<core::TwoCellAnchor>(*rect.anchor()).edit_as, core::EditAs::OneCell);
  // A NOTE record without a shape of its own: the cell's note, hidden.
  const core::DrawingComment* alone = d.comment_at(5, 5);
  ASSERT_TRUE(alone);
  EXPECT_EQ(alone->author, "alone");
  EXPECT_EQ(d[3].meta.hidden, std::optional<bool>(true));
}

TEST(XlsDrawings, ShapesAndObjRecordsThatDoNotPair) {
  // Three shapes with client data, two OBJ records: pictures from the tree,
  // every note at its cell, nothing else.
  const core::Workbook wb = read_drawings(true);
  const core::SheetDrawings& d = wb.worksheet(0)->drawings();
  std::vector<std::string> kinds;
  for (const core::Drawing& x : d.items()) kinds.push_back(std::string(core::enum_name(x.kind())));
  EXPECT_EQ(kinds, (std::vector<std::string>{"image", "comment", "comment"}));
  EXPECT_EQ(d.comment_count(), 2u);
  ASSERT_TRUE(d.comment_at(0, 0));
  EXPECT_EQ(core::comment_plain_text(*d.comment_at(0, 0)), "hello");
}

// Shapes written as Excel writes them: each shape's drawing record ends
// with its client data and its OBJ record follows.
TEST(XlsDrawings, ShapesPairWithTheObjRecordThatFollowsThem) {
  const Bytes png = {0x89, 'P', 'N', 'G', 3};
  const Bytes data = officeart(kOfficeArtClientData, 0, 0, {});
  const OfficeArtClientAnchor at{0, 1, 0, 1, 0, 3, 0, 4, 0};
  const Bytes patriarch = shape(0, 1024, kFspGroup | kFspPatriarch, {group_rect(0, 0, 0, 0)});
  const Bytes lost = shape(1, 1025, 0x0A00, {client_anchor(at), data});
  const Bytes note = shape(202, 1026, 0x0A00, {client_anchor(at), data});
  const Bytes picture =
      shape(75, 1027, 0x0A00, {fopt({OfficeArtFoptEntry::simple(0x0104, 1, true)}), client_anchor(at), data});
  // The drawing container states more bytes than the sheet holds: the
  // shapes inside are still read.
  Bytes head = officeart(kOfficeArtDgContainer, 0, 15,
                         officeart(kOfficeArtSpgrContainer, 0, 15, cat({patriarch, lost, note, picture})));
  const std::uint32_t stated = le32(head.data() + 4) + 100;
  for (int i = 0; i < 4; ++i) head[4 + i] = static_cast<std::uint8_t>(stated >> (8 * i));
  head.resize(head.size() - note.size() - picture.size());
  std::vector<Bytes> records;
  records.push_back(rec(0x00EC, head));
  // The rectangle's OBJ record is missing: the note's and the picture's
  // still find their shapes.
  records.push_back(rec(0x00EC, note));
  records.push_back(obj_record(25, 7, 0x0011));
  records.push_back(txo_records("note text"));
  records.push_back(rec(0x00EC, picture));
  records.push_back(obj_record(8, 8, 0x0001));
  records.push_back(rec(0x001C, cat({fields({u16(4), u16(2), u16(2), u16(7)}), xl_string("me")})));
  const core::Workbook wb = read_with_picture(png, records);
  const core::SheetDrawings& d = wb.worksheet(0)->drawings();
  ASSERT_EQ(d.size(), 2u);
  ASSERT_TRUE(d[0].comment());
  EXPECT_EQ(core::comment_plain_text(*d[0].comment()), "note text");
  EXPECT_EQ(d[0].comment()->row, 4u);
  ASSERT_TRUE(d[1].image());
  EXPECT_FALSE(d[1].meta.printable);  // its own OBJ's flags
}

// Shapes continued as some writers continue them: after the first, each
// shape's drawing data is in a CONTINUE record that follows the previous
// object's OBJ record, or its TXO's text and runs, not in an MSODRAWING
// record. The TXO keeps its own text; every shape finds its OBJ.
TEST(XlsDrawings, ShapesCarriedInContinueRecords) {
  const Bytes png = {0x89, 'P', 'N', 'G', 4};
  const Bytes data = officeart(kOfficeArtClientData, 0, 0, {});
  const OfficeArtClientAnchor at{0, 1, 0, 1, 0, 3, 0, 4, 0};
  const Bytes patriarch = shape(0, 1024, kFspGroup | kFspPatriarch, {group_rect(0, 0, 0, 0)});
  const Bytes text_box = shape(202, 1025, 0x0A00, {client_anchor(at), data});
  const Bytes textbox_data = officeart(kOfficeArtClientTextbox, 0, 0, fields({u32(0)}));
  const Bytes picture =
      shape(75, 1026, 0x0A00, {fopt({OfficeArtFoptEntry::simple(0x0104, 1, true)}), client_anchor(at), data});
  const Bytes line = shape(20, 1027, 0x0A00, {client_anchor(at), data});
  const Bytes rect = shape(1, 1028, 0x0A00, {client_anchor(at), data});
  const Bytes all = officeart(kOfficeArtDgContainer, 0, 15,
                              officeart(kOfficeArtSpgrContainer, 0, 15,
                                        cat({patriarch, text_box, textbox_data, picture, line, rect})));
  // Text of two parts (narrow, then wide), runs of their own.
  auto txo_then = [&](const Bytes& more) {
    return cat({rec(0x01B6, fields({u16(1 << 1), u16(0), u16(0), u16(0), u16(0), u16(5), u16(16), u32(0)})),
                rec(0x003C, cat({Bytes{0}, Bytes{'h', 'e'}})), rec(0x003C, cat({Bytes{1}, utf16(u"llo")})),
                rec(0x003C, fields({u16(0), u16(0), u32(0), u16(5), u16(0), u32(0)})), rec(0x003C, more)});
  };
  const std::size_t head = all.size() - textbox_data.size() - picture.size() - line.size() - rect.size();
  std::vector<Bytes> records;
  records.push_back(rec(0x00EC, Bytes(all.begin(), all.begin() + head)));
  records.push_back(obj_record(6, 1, 0x0011));
  records.push_back(rec(0x00EC, textbox_data));
  records.push_back(txo_then(picture));
  records.push_back(cat({obj_record(8, 2, 0x0011), rec(0x003C, line)}));
  records.push_back(cat({obj_record(1, 3, 0x0011), rec(0x003C, rect)}));
  records.push_back(obj_record(2, 4, 0x0001));
  const core::Workbook wb = read_with_picture(png, records);
  const core::SheetDrawings& d = wb.worksheet(0)->drawings();
  std::vector<std::string> kinds;
  for (const core::Drawing& x : d.items()) kinds.push_back(std::string(core::enum_name(x.kind())));
  EXPECT_EQ(kinds, (std::vector<std::string>{"shape", "image", "shape", "shape"}));
  ASSERT_EQ(d.size(), 4u);
  ASSERT_TRUE(d[0].shape() && d[0].shape()->text);
  EXPECT_EQ(core::drawing_text_plain(*d[0].shape()->text), "hello");
  EXPECT_EQ(d[2].shape()->geometry, "line");
  EXPECT_EQ(d[3].shape()->geometry, "rect");
  EXPECT_FALSE(d[3].meta.printable);  // its own OBJ's flags
}

// The drawing's containers written with version 0 where 15 is due: the
// shapes inside are read all the same.
TEST(XlsDrawings, ContainersOfAnyVersion) {
  const Bytes png = {0x89, 'P', 'N', 'G', 5};
  const Bytes data = officeart(kOfficeArtClientData, 0, 0, {});
  const OfficeArtClientAnchor at{0, 1, 0, 1, 0, 3, 0, 4, 0};
  const Bytes shapes = cat({shape(0, 1024, kFspGroup | kFspPatriarch, {group_rect(0, 0, 0, 0)}),
                            shape(75, 1025, 0x0A00, {fopt({OfficeArtFoptEntry::simple(0x0104, 1, true)}),
                                                     client_anchor(at), data}),
                            shape(1, 1026, 0x0A00, {client_anchor(at), data})});
  std::vector<Bytes> records;
  records.push_back(
      rec(0x00EC, officeart(kOfficeArtDgContainer, 0, 0, officeart(kOfficeArtSpgrContainer, 0, 0, shapes))));
  records.push_back(obj_record(8, 1, 0x0011));
  records.push_back(obj_record(2, 2, 0x0011));
  const core::Workbook wb = read_with_picture(png, records);
  const core::SheetDrawings& d = wb.worksheet(0)->drawings();
  ASSERT_EQ(d.size(), 2u);
  EXPECT_TRUE(d[0].image());
  EXPECT_TRUE(d[1].shape());
}

TEST(XlsDrawings, ManyNotesWithoutShapes) {
  // More NOTE records than a sheet's objects can number, none with a
  // shape: each is the note of its cell, found by its cell.
  std::vector<Bytes> records;
  constexpr std::uint32_t kNotes = 120'000;
  for (std::uint32_t i = 0; i < kNotes; ++i) {
    records.push_back(rec(0x001C, cat({fields({u16(i % 60'000), u16(i / 60'000), u16(0), u16(i & 0xFFFF)}),
                                       xl_string("a")})));
  }
  // A second note for a cell replaces the first.
  records.push_back(rec(0x001C, cat({fields({u16(0), u16(0), u16(2), u16(1)}), xl_string("b")})));
  StreamSpec spec;
  spec.sheets.push_back({"Sheet1", records});
  auto wb = read_xls_stream(build_stream(spec), {});
  ASSERT_TRUE(wb) << xls_error_display(wb.error());
  const core::SheetDrawings& d = wb->worksheet(0)->drawings();
  EXPECT_EQ(d.comment_count(), kNotes);
  ASSERT_TRUE(d.comment_at(0, 0));
  EXPECT_EQ(d.comment_at(0, 0)->author, "b");
  // Saved again, the sheet keeps the 65,535 objects it can number.
  auto file = build_xls_file(*wb);
  ASSERT_TRUE(file) << xls_error_display(file.error());
  auto again = read_xls_bytes(*file, {});
  ASSERT_TRUE(again) << xls_error_display(again.error());
  EXPECT_EQ(again->worksheet(0)->drawings().comment_count(), 65'535u);
}

TEST(XlsDrawings, APicturePlacedManyTimesIsHeldOnce) {
  // A small file can show one large picture many times: every placement
  // shares the bytes of the picture store instead of copying them.
  const Bytes png = {0x89, 'P', 'N', 'G', 9};
  const Bytes data = officeart(kOfficeArtClientData, 0, 0, {});
  const OfficeArtClientAnchor at{0, 1, 0, 1, 0, 3, 0, 4, 0};
  Bytes shapes = shape(0, 1024, kFspGroup | kFspPatriarch, {group_rect(0, 0, 0, 0)});
  std::vector<Bytes> records;
  for (std::uint16_t i = 1; i <= 3; ++i) {
    shapes = cat({shapes, shape(75, 1024 + i, 0x0A00,
                                {fopt({OfficeArtFoptEntry::simple(0x0104, 1, true)}), client_anchor(at), data})});
  }
  records.push_back(
      rec(0x00EC, officeart(kOfficeArtDgContainer, 0, 15, officeart(kOfficeArtSpgrContainer, 0, 15, shapes))));
  for (std::uint16_t i = 1; i <= 3; ++i) records.push_back(obj_record(8, i, 0x0011));
  const core::Workbook wb = read_with_picture(png, records);
  const core::SheetDrawings& d = wb.worksheet(0)->drawings();
  ASSERT_EQ(d.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(d[i].image());
    EXPECT_EQ(d[i].image()->data.view(), std::string("\x89PNG\x09", 5));
    EXPECT_EQ(d[i].image()->data.view().data(), d[0].image()->data.view().data());
  }
}

// OBJ records of the form before BIFF8, in a BIFF8 sheet without drawing
// records: each object placed by its own record. Lines, rectangles, ovals
// and arcs are read as shapes of their kind; the other kinds are named in
// one warning.
Bytes legacy_obj(std::uint16_t type, std::uint16_t id, OfficeArtClientAnchor at, const Bytes& data) {
  return rec(0x005D, cat({fields({u32(6), u16(type), u16(id), u16(0x0214), u16(at.col1), u16(at.dx1), u16(at.row1),
                                  u16(at.dy1), u16(at.col2), u16(at.dx2), u16(at.row2), u16(at.dy2), u16(0)}),
                          Bytes(6, 0), data}));
}

TEST(XlsDrawings, ObjectsOfTheEarlierForm) {
  // Line: colour, style, weight, auto flags, arrows, start corner, unused.
  const Bytes red_dashed = fields({u8(10), u8(1), u8(2), u8(0), u16(0), u8(1), u8(0)});
  const Bytes automatic = fields({u8(0), u8(0), u8(0), u8(1), u16(0), u8(0), u8(0)});
  // Fill (back, fore, pattern, auto), outline, frame flags; an arc's quadrant.
  const Bytes blue_fill = fields({u8(9), u8(12), u8(1), u8(0), u8(8), u8(5), u8(0), u8(0), u16(0)});
  const Bytes no_fill = fields({u8(9), u8(12), u8(0), u8(0), u8(8), u8(0), u8(0), u8(0), u16(0)});
  const std::vector<Bytes> records = {
      legacy_obj(1, 1, {0, 1, 0, 2, 0, 1, 0, 10, 0}, red_dashed),
      legacy_obj(1, 2, {0, 3, 512, 2, 128, 6, 0, 2, 128}, automatic),
      legacy_obj(2, 3, {0, 7, 0, 2, 0, 9, 0, 6, 0}, blue_fill),
      legacy_obj(3, 4, {0, 7, 0, 8, 0, 9, 0, 12, 0}, no_fill),
      legacy_obj(4, 5, {0, 10, 0, 8, 0, 12, 0, 12, 0}, cat({no_fill, fields({u8(3), u8(0)})})),
      legacy_obj(6, 6, {0, 1, 0, 20, 0, 3, 0, 22, 0}, Bytes(20, 0)),
      legacy_obj(8, 7, {0, 1, 0, 24, 0, 3, 0, 26, 0}, Bytes(20, 0)),
      legacy_obj(6, 8, {0, 4, 0, 20, 0, 6, 0, 22, 0}, Bytes(20, 0)),
      // A chart: its OBJ record in that form, then the chart's substream.
      legacy_obj(5, 9, {0, 8, 0, 30, 0, 14, 0, 40, 0}, Bytes(26, 0)), bof(0x0020),
      rec(kRecordChart, Bytes(16, 0)), rec(kRecordBegin, {}),
      rec(kRecordAxisParent, cat({fields({u16(0)}), Bytes(16, 0)})), rec(kRecordBegin, {}),
      rec(kRecordChartFormat, Bytes(20, 0)), rec(kRecordBegin, {}), rec(kRecordBar, fields({u16(0), u16(150), u16(0)})),
      rec(kRecordEnd, {}), rec(kRecordEnd, {}), rec(kRecordEnd, {}), eof()};
  auto sink = std::make_shared<MemoryLogSink>();
  set_log_sink(sink, LogLevel::kWarn);
  const core::Workbook wb = read_with_picture({0x89, 'P', 'N', 'G', 1}, records);
  clear_log_sink();
  EXPECT_EQ(sink->records(),
            (std::vector<MemoryLogSink::Entry>{
                {LogLevel::kWarn, "tabvell_xls::reader",
                 "sheet 'Sheet1': 3 drawing objects stored in the form before BIFF8 are not read, only lines, "
                 "rectangles, ovals, arcs and charts are: pictures (1), text boxes (2)"}}));
  const core::Worksheet& ws = *wb.worksheet(0);
  const core::WorksheetMetrics metrics(ws);
  const core::SheetDrawings& d = ws.drawings();
  ASSERT_EQ(d.size(), 6u);
  ASSERT_EQ(d[5].kind(), core::DrawingKind::Chart);
  EXPECT_EQ(std::get<core::TwoCellAnchor>(*d[5].anchor()).from.col, 8);
  EXPECT_EQ(std::get<core::TwoCellAnchor>(*d[5].anchor()).to.row, 40u);
  struct Expected {
    const char* geometry;
    std::uint16_t object_type;
    std::optional<core::Color> line;
    std::optional<std::string> dash;
    std::optional<std::int64_t> width;
    bool no_line;
    core::ShapeFill fill;
    bool flip_h, flip_v;
  };
  const core::Color red = core::Color::rgb(0xFF, 0, 0), black = core::Color::rgb(0, 0, 0);
  const Expected expected[] = {
      {"line", 1, red, "sysDash", 25400, false, core::ShapeFill::none(), true, false},
      {"line", 1, std::nullopt, std::nullopt, std::nullopt, false, core::ShapeFill::none(), false, false},
      {"rect", 2, std::nullopt, std::nullopt, std::nullopt, true, core::ShapeFill::solid_color(core::Color::rgb(0, 0, 0xFF)),
       false, false},
      {"ellipse", 3, black, std::nullopt, std::nullopt, false, core::ShapeFill::none(), false, false},
      {"arc", 4, black, std::nullopt, std::nullopt, false, core::ShapeFill::none(), false, true}};
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const core::Shape* s = d[i].shape();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->geometry, expected[i].geometry);
    EXPECT_EQ(s->legacy_object_type, expected[i].object_type);
    EXPECT_EQ(s->line.color, expected[i].line);
    EXPECT_EQ(s->line.dash_style, expected[i].dash);
    EXPECT_EQ(s->line.width_emu, expected[i].width);
    EXPECT_EQ(s->line.no_fill, expected[i].no_line);
    EXPECT_EQ(s->fill, expected[i].fill);
    EXPECT_EQ(s->flip_h, expected[i].flip_h);
    EXPECT_EQ(s->flip_v, expected[i].flip_v);
  }
  // The anchor as the record gives it, offsets in 1,024ths of the column
  // and 256ths of the row.
  const auto& a = std::get<core::TwoCellAnchor>(*d[1].anchor());
  EXPECT_EQ(a.from.col, 3);
  EXPECT_EQ(a.from.col_offset, metrics.column_width_emu(3) / 2);
  EXPECT_EQ(a.from.row, 2);
  EXPECT_EQ(a.from.row_offset, metrics.row_height_emu(2) / 2);
  EXPECT_EQ(a.to.col, 6);
}

// Offsets past their cell, as some writers of the earlier form store them
// (a row's 256ths counted to 1,024), hold the corner at the cell's far
// edge: the object stays in the cells its record names.
TEST(XlsDrawings, EarlierFormOffsetsPastTheirCellStayInIt) {
  const Bytes line = fields({u8(0), u8(0), u8(0), u8(1), u16(0), u8(0), u8(0)});
  const core::Workbook wb =
      read_with_picture({0x89, 'P', 'N', 'G', 1}, {legacy_obj(1, 1, {0, 2, 4096, 3, 1024, 5, 700, 9, 0x8000}, line)});
  const core::Worksheet& ws = *wb.worksheet(0);
  const core::WorksheetMetrics metrics(ws);
  ASSERT_EQ(ws.drawings().size(), 1u);
  const auto& a = std::get<core::TwoCellAnchor>(*ws.drawings()[0].anchor());
  EXPECT_EQ(a.from.col, 2);
  EXPECT_EQ(a.from.col_offset, metrics.column_width_emu(2));
  EXPECT_EQ(a.from.row, 3u);
  EXPECT_EQ(a.from.row_offset, metrics.row_height_emu(3));
  // An offset within the cell is read as it stands.
  EXPECT_EQ(a.to.col_offset, scaled_rounded(metrics.column_width_emu(5), 700, 1024));
  EXPECT_EQ(a.to.row, 9u);
  EXPECT_EQ(a.to.row_offset, metrics.row_height_emu(9));
}

// A chart whose OBJ record no shape places (no drawing record on the sheet
// names it) takes the box its CHART record gives it, from the sheet's
// corner, never one of no size.
TEST(XlsDrawings, AChartNoShapePlacesTakesItsOwnFrame) {
  constexpr std::uint32_t kPoint = 65536;  // 16.16 fixed-point points
  const std::vector<Bytes> records = {
      obj_record(5, 1, 0x6011), bof(0x0020),
      rec(kRecordChart, fields({u32(0), u32(0), u32(300 * kPoint), u32(150 * kPoint)})), rec(kRecordBegin, {}),
      rec(kRecordAxisParent, cat({fields({u16(0)}), Bytes(16, 0)})), rec(kRecordBegin, {}),
      rec(kRecordChartFormat, Bytes(20, 0)), rec(kRecordBegin, {}), rec(kRecordBar, fields({u16(0), u16(150), u16(0)})),
      rec(kRecordEnd, {}), rec(kRecordEnd, {}), rec(kRecordEnd, {}), eof()};
  const core::Workbook wb = read_with_picture({0x89, 'P', 'N', 'G', 1}, records);
  const core::Worksheet& ws = *wb.worksheet(0);
  ASSERT_EQ(ws.drawings().size(), 1u);
  ASSERT_EQ(ws.drawings()[0].kind(), core::DrawingKind::Chart);
  const core::WorksheetMetrics metrics(ws);
  const core::TwoCellAnchor a = std::get<core::TwoCellAnchor>(*ws.drawings()[0].anchor());
  EXPECT_EQ(a.from, (core::AnchorMarker{}));
  EXPECT_EQ(static_cast<std::int64_t>(metrics.column_start_emu(a.to.col) + a.to.col_offset), 300 * 12700);
  EXPECT_EQ(static_cast<std::int64_t>(metrics.row_start_emu(a.to.row) + a.to.row_offset), 150 * 12700);
}

// A control whose link or list range names cells or a sheet since deleted
// links nowhere: it is read without them, and a save writes it.
TEST(XlsDrawings, ControlsLinkedToDeletedCellsLinkNowhere) {
  const Bytes data = officeart(kOfficeArtClientData, 0, 0, {});
  const OfficeArtClientAnchor at{0, 1, 0, 1, 0, 3, 0, 2, 0};
  const Bytes ref_error = {0x2A, 0, 0, 0, 0}, area_error = {0x2B, 0, 0, 0, 0, 0, 0, 0, 0};
  Bytes check;
  write_ft_cmo(check, 0x0B, 1, 0x6011);
  write_ft_cbls(check, 1);
  ASSERT_TRUE(write_ft_formula(check, kFtCblsFmla, ref_error));
  write_ft_cbls_data(check, 1, false);
  write_ft_end(check);
  Bytes list;
  write_ft_cmo(list, 0x12, 2, 0x6011);
  write_ft_sbs(list, ObjScrollData{0, 0, 0, 1, 6, false, 0x00010010});
  ObjListData items;
  items.link_tokens = area_error;
  items.lines = 3;
  ASSERT_TRUE(write_ft_lbs_data(list, items));
  const Bytes shapes = cat({shape(0, 1024, kFspGroup | kFspPatriarch, {group_rect(0, 0, 0, 0)}),
                            shape(201, 1025, 0x0A00, {client_anchor(at), data}),
                            shape(201, 1026, 0x0A00, {client_anchor(at), data})});
  const std::vector<Bytes> records = {
      rec(0x00EC, officeart(kOfficeArtDgContainer, 0, 15, officeart(kOfficeArtSpgrContainer, 0, 15, shapes))),
      rec(0x005D, check), rec(0x005D, list)};
  const core::Workbook wb = read_with_picture({0x89, 'P', 'N', 'G', 2}, records);
  const core::SheetDrawings& d = wb.worksheet(0)->drawings();
  ASSERT_EQ(d.size(), 2u);
  const auto* box = std::get_if<core::CheckboxControl>(&d[0].form_control()->kind);
  ASSERT_TRUE(box);
  EXPECT_EQ(box->cell_link, std::nullopt);
  EXPECT_EQ(box->state, core::CheckState::Checked);
  const auto* lb = std::get_if<core::ListBoxControl>(&d[1].form_control()->kind);
  ASSERT_TRUE(lb);
  EXPECT_EQ(lb->input_range, std::nullopt);
  auto file = build_xls_file(wb);
  ASSERT_TRUE(file) << xls_error_display(file.error());
  auto back = read_xls_bytes(*file, {});
  ASSERT_TRUE(back) << xls_error_display(back.error());
  EXPECT_EQ(back->worksheet(0)->drawings().size(), 2u);
}

}  // namespace
}  // namespace tabvell::xls
