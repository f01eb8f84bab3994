// The XLS writer's drawings: notes, pictures, shapes, groups and form
// controls as OfficeArt records with their OBJ, TXO and NOTE records, read
// back through the OfficeArt and OBJ codecs; the numbering of shape and
// object ids across sheets; and the refusals of what BIFF8 cannot hold.
#include <gtest/gtest.h>

#include "base/log.h"
#include "core/drawing/preset_geometry.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "biff_fixture.h"
#include "core/drawing/drawing_build.h"
#include "core/drawing/sheet_drawings.h"
#include "core/workbook.h"
#include "xls/biff/obj.h"
#include "xls/biff/officeart.h"
#include "xls/biff/picture_store.h"
#include "xls/biff/records.h"
#include "xls/biff/shape_types.h"
#include "xls/reader/xls_reader.h"
#include "xls/writer/xls_writer.h"

namespace tabvell::xls {
namespace {


core::TwoCellAnchor cells(std::uint16_t c1, std::uint32_t r1, std::uint16_t c2, std::uint32_t r2) {
  core::TwoCellAnchor a;
  a.from = {c1, 0, r1, 0};
  a.to = {c2, 0, r2, 0};
  return a;
}

core::Drawing drawing(core::DrawingPayload payload, core::DrawingAnchor anchor) {
  core::Drawing d;
  d.payload = std::move(payload);
  d.placement = anchor;
  return d;
}

core::DrawingText text(std::string s) { return core::drawing_text_from_plain(std::move(s)); }

core::Box<core::EmbeddedImage> one_pixel_image() {
  core::EmbeddedImage image;
  image.format = core::ImageFormat::Png;
  image.data = core::SharedBytes(testing::one_pixel_png());
  return core::Box<core::EmbeddedImage>(std::move(image));
}

core::Shape shape(std::string geometry, std::optional<std::string> caption = std::nullopt) {
  core::Shape s;
  s.geometry = std::move(geometry);
  if (caption) s.text = text(*caption);
  s.fill = core::ShapeFill::solid_color(core::Color::rgb(0xFF, 0x80, 0x00));
  return s;
}

struct SheetRecords {
  std::vector<std::pair<std::uint16_t, Bytes>> records;  // as written, CONTINUE kept apart
  Bytes officeart;                                      // the MSODRAWING bodies joined
};

SheetRecords sheet_records(const Bytes& stream, std::size_t sheet) {
  SheetRecords out;
  std::size_t pos = 0, bofs = 0;
  while (pos + 4 <= stream.size()) {
    const std::uint16_t type = le16(stream.data() + pos);
    const std::size_t n = le16(stream.data() + pos + 2);
    if (type == kRecordBof) ++bofs;
    if (bofs == sheet + 2) {
      out.records.emplace_back(type, Bytes(stream.begin() + pos + 4, stream.begin() + pos + 4 + n));
      if (type == 0x00EC) out.officeart.insert(out.officeart.end(), stream.begin() + pos + 4, stream.begin() + pos + 4 + n);
      if (type == kRecordEof) break;
    }
    pos += 4 + n;
  }
  return out;
}

core::Workbook drawn_workbook() {
  core::Workbook wb;
  wb.add_worksheet("Sheet1");
  core::Worksheet& ws = *wb.worksheet(0);
  (void)ws.set_cell_value(0, 0, core::CellValue::boolean(true));
  core::EmbeddedImage image;
  image.format = core::ImageFormat::Png;
  image.data = core::SharedBytes(testing::one_pixel_png());
  ws.drawings().append(drawing(image, cells(1, 1, 3, 5)));
  ws.drawings().append(drawing(core::Box<core::Shape>(shape("rect", "Boxed text")), cells(4, 1, 6, 4)));
  core::DrawingGroup group;
  group.transform = {0, 0, 100000, 100000, 0, 0, 100000, 100000, 0, false, false};
  core::Drawing child1;
  child1.payload = core::Box<core::Shape>(shape("ellipse"));
  child1.placement = core::ChildTransform{0, 0, 50000, 50000, 0, true, false};
  core::Drawing child2;
  child2.payload = core::Box<core::Shape>(shape("line"));
  child2.placement = core::ChildTransform{50000, 50000, 50000, 50000, 0, false, false};
  group.children = {std::move(child1), std::move(child2)};
  ws.drawings().append(drawing(core::Box<core::DrawingGroup>(std::move(group)), cells(1, 8, 4, 12)));
  core::FormControl check;
  check.kind = core::CheckboxControl{text("Tick"), core::CheckState::Checked, std::string("$A$1"), false};
  ws.drawings().append(drawing(check, cells(6, 8, 8, 9)));
  core::FormControl list;
  list.kind = core::ListBoxControl{{1, 4}, std::string("$B$1:$B$10"), std::nullopt, core::ListSelection::Multi, false};
  ws.drawings().append(drawing(list, cells(6, 10, 8, 14)));
  core::FormControl button;
  button.kind = core::ButtonControl{text("Run")};
  button.macro_name = "Module1.Macro_2";
  ws.drawings().append(drawing(button, cells(9, 1, 10, 2)));
  ws.drawings().append(core::new_comment_drawing(2, 0, core::Comment{"Ann", text("A note")}));
  return wb;
}

TEST(XlsWriterDrawings, ObjectsRecordsAndTheDrawingGroup) {
  core::Workbook wb = drawn_workbook();
  wb.add_worksheet("Plain");
  wb.add_worksheet("Third");
  core::EmbeddedImage image;
  image.data = core::SharedBytes(testing::one_pixel_png());
  wb.worksheet(2)->drawings().append(drawing(image, cells(0, 0, 1, 1)));
  auto file = build_xls_file(wb);
  ASSERT_TRUE(file) << xls_error_display(file.error());
  if (const char* keep = std::getenv("TABVELL_KEEP_XLS")) {
    std::ofstream(keep, std::ios::binary).write(reinterpret_cast<const char*>(file->data()), file->size());
  }
  const Bytes stream = testing::workbook_stream(*file);

  // The drawing group: two drawings, their clusters, and the one picture
  // both sheets show stored once, counting both.
  Bytes group;
  for (const auto& r : read_biff8_records(stream)) {
    if (r.type == 0x00EB) group = r.body;
  }
  ASSERT_FALSE(group.empty());
  std::vector<std::uint16_t> types;
  std::optional<Bytes> fdgg;
  std::vector<std::uint32_t> blips;  // each entry's reference count
  walk_officeart(group, [&](const OfficeArtRecordHeader& h, ByteView record, int) {
    types.push_back(h.type);
    if (h.type == kOfficeArtFdgg) fdgg = Bytes(record.begin() + 8, record.end());
    if (h.type == kOfficeArtFbse) blips.push_back(le32(record.data() + 8 + 24));
    return true;
  });
  ASSERT_TRUE(fdgg);
  // Sheet 1: patriarch 1024 and nine shapes (1025-1033); sheet 3: 2048
  // and 2049.
  EXPECT_EQ(le32(fdgg->data()), 2050u);      // largest shape id + 1
  EXPECT_EQ(le32(fdgg->data() + 4), 3u);     // two clusters + 1
  EXPECT_EQ(le32(fdgg->data() + 8), 12u);    // shapes saved
  EXPECT_EQ(le32(fdgg->data() + 12), 2u);    // drawings saved
  EXPECT_EQ(Bytes(fdgg->begin() + 16, fdgg->end()), (Bytes{1, 0, 0, 0, 10, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0}));
  EXPECT_EQ(blips, std::vector<std::uint32_t>{2});

  // The first sheet: FDG, shape ids and types in drawing order, a group's
  // children with child anchors inside its container.
  const SheetRecords s = sheet_records(stream, 0);
  std::vector<std::pair<std::uint16_t, std::uint32_t>> fsps;  // (type, id)
  std::uint32_t child_anchors = 0;
  Bytes fdg;
  walk_officeart(s.officeart, [&](const OfficeArtRecordHeader& h, ByteView record, int) {
    if (h.type == kOfficeArtFsp) {
      auto fsp = parse_officeart_fsp(record);
      EXPECT_TRUE(fsp);
      if (fsp) fsps.emplace_back(fsp->record.shape_type, fsp->record.shape_id);
    }
    if (h.type == kOfficeArtChildAnchor) ++child_anchors;
    if (h.type == kOfficeArtFdg) fdg = Bytes(record.begin(), record.end());
    return true;
  });
  EXPECT_EQ(fsps, (std::vector<std::pair<std::uint16_t, std::uint32_t>>{
                      {0, 1024}, {75, 1025}, {1, 1026}, {0, 1027}, {3, 1028}, {20, 1029},
                      {201, 1030}, {201, 1031}, {201, 1032}, {202, 1033}}));
  EXPECT_EQ(child_anchors, 2u);
  ASSERT_EQ(fdg.size(), 16u);
  EXPECT_EQ(le16(fdg.data()) >> 4, 1);   // drawing id
  EXPECT_EQ(le32(fdg.data() + 8), 10u);  // shapes, the patriarch included
  EXPECT_EQ(le32(fdg.data() + 12), 1033u);

  // OBJ records in the same order, each after its MSODRAWING; text boxes
  // follow with their TXO; the NOTE closes the drawing.
  std::vector<std::uint16_t> objects;
  std::vector<std::uint16_t> after;  // the record after each OBJ
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < s.records.size(); ++i) {
    const auto& [type, body] = s.records[i];
    if (type == 0x005D) {
      auto obj = parse_obj_record(body);
      ASSERT_TRUE(obj);
      objects.push_back(obj->object_type);
      after.push_back(i + 1 < s.records.size() ? s.records[i + 1].first : 0);
      if (obj->object_type == 0x0B) {  // the check box: checked, linked to $A$1
        ASSERT_TRUE(obj->check);
        EXPECT_EQ(obj->check->checked, 1);
        EXPECT_EQ(obj->link.tokens, (Bytes{0x24, 0, 0, 0, 0}));
      }
      if (obj->object_type == 0x12) {  // the list box: ten items, two picked
        ASSERT_TRUE(obj->list);
        EXPECT_EQ(obj->list->lines, 10);
        EXPECT_EQ(obj->list->selected, 2);
        EXPECT_EQ(obj->list->selection, (std::vector<bool>{0, 1, 0, 0, 1, 0, 0, 0, 0, 0}));
      }
      if (obj->object_type == 0x07) {  // the button runs its macro's NAME
        EXPECT_EQ(obj->macro.state, ObjFormula::State::Present);
        EXPECT_EQ(obj->macro.tokens.front(), 0x23);
      }
    }
    if (type == kRecordContinue && i > 0 && s.records[i - 1].first == 0x01B6) {
      texts.emplace_back(body.begin() + 1, body.end());
    }
  }
  EXPECT_EQ(objects, (std::vector<std::uint16_t>{0x08, 0x1E, 0x00, 0x1E, 0x1E, 0x0B, 0x12, 0x07, 0x19}));
  EXPECT_EQ(texts, (std::vector<std::string>{"Boxed text", "Tick", "Run", "A note"}));
  const auto note = std::find_if(s.records.begin(), s.records.end(), [](const auto& r) { return r.first == 0x001C; });
  ASSERT_NE(note, s.records.end());
  EXPECT_EQ(Bytes(note->second.begin(), note->second.begin() + 8), (Bytes{2, 0, 0, 0, 0, 0, 9, 0}));
  // The macro of the button is a NAME of the workbook.
  const auto f = testing::read_biff_file(*file);
  ASSERT_FALSE(f.names.empty());
  EXPECT_EQ(f.names[0].name, "Module1.Macro_2");
}

TEST(XlsWriterDrawings, ControlsXlsCannotHoldAreLeftOutNamingWhy) {
  // Each control (alone, or in a group, which keeps its other drawings) is
  // left out with a warning that says why and names its sheet, and the
  // drawing beside it is written.
  auto checkbox = [](std::string link) {
    core::FormControl c;
    c.kind = core::CheckboxControl{text("x"), core::CheckState::Unchecked, std::move(link), false};
    return c;
  };
  core::FormControl long_list;
  long_list.kind = core::DropdownControl{std::string("A1:A40000"), std::nullopt, std::nullopt, 8, false};
  struct Case {
    std::string why;
    std::function<core::Drawing()> make;
  } cases[] = {
      {"XLS control formula \"B2+1\", must be one BIFF8 cell/range/name reference",
       [&] { return drawing(checkbox("B2+1"), cells(0, 0, 1, 1)); }},
      {"XLS list controls support at most 32767 items, got 40000",
       [&] { return drawing(long_list, cells(0, 0, 1, 1)); }},
      {"XLS control formula \"B2+1\", must be one BIFF8 cell/range/name reference",
       [&] {
         core::DrawingGroup group;
         core::Drawing child = drawing(checkbox("B2+1"), cells(0, 0, 1, 1));
         child.placement = core::ChildTransform{0, 0, 50000, 50000, 0, false, false};
         group.children.push_back(std::move(child));
         core::Drawing picture = drawing(one_pixel_image(), cells(0, 0, 1, 1));
         picture.placement = core::ChildTransform{50000, 0, 50000, 50000, 0, false, false};
         group.children.push_back(std::move(picture));
         return drawing(core::Box<core::DrawingGroup>(std::move(group)), cells(0, 0, 2, 2));
       }},
  };
  for (const Case& c : cases) {
    core::Workbook wb;
    wb.add_worksheet("Sheet1");
    wb.worksheet(0)->drawings().append(c.make());
    wb.worksheet(0)->drawings().append(drawing(core::Box<core::Shape>(shape("ellipse")), cells(3, 3, 4, 4)));
    auto sink = std::make_shared<MemoryLogSink>();
    set_log_sink(sink, LogLevel::kWarn);
    auto file = build_xls_file(wb);
    clear_log_sink();
    ASSERT_TRUE(file) << xls_error_display(file.error());
    ASSERT_EQ(sink->records().size(), 1u) << c.why;
    EXPECT_NE(sink->records()[0].message.find("form controls XLS cannot hold are not written: " + c.why +
                                              " (sheet 'Sheet1')"),
              std::string::npos) << sink->records()[0].message;
    auto back = read_xls_bytes(*file, {});
    ASSERT_TRUE(back) << xls_error_display(back.error());
    const core::SheetDrawings& d = back->worksheet(0)->drawings();
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(d[d.size() - 1].shape()->geometry, "ellipse");
    // The group keeps its picture.
    if (const core::DrawingGroup* g = d[0].group()) {
      ASSERT_EQ(d.size(), 2u);
      ASSERT_EQ(g->children.size(), 1u);
      EXPECT_TRUE(g->children[0].image());
    } else {
      EXPECT_EQ(d.size(), 1u) << c.why;
    }
  }
  // A note whose box cannot be placed keeps the default box instead.
  core::Workbook wb;
  wb.add_worksheet("Sheet1");
  core::Drawing note = core::new_comment_drawing(5, 2, core::Comment{"", text("n")});
  note.placement = core::DrawingAnchor(cells(300, 0, 301, 1));
  wb.worksheet(0)->drawings().append(std::move(note));
  auto r = build_xls_file(wb);
  ASSERT_TRUE(r) << xls_error_display(r.error());
  const SheetRecords s = sheet_records(testing::workbook_stream(*r), 0);
  std::optional<OfficeArtClientAnchor> anchor;
  walk_officeart(s.officeart, [&](const OfficeArtRecordHeader& h, ByteView record, int) {
    if (h.type == kOfficeArtClientAnchor) anchor = parse_officeart_client_anchor(record)->record;
    return true;
  });
  ASSERT_TRUE(anchor);
  EXPECT_EQ(*anchor, (OfficeArtClientAnchor{3, 3, 240, 5, 26, 5, 496, 9, 13}));
}

TEST(XlsWriterDrawings, WhatXlsCannotPlaceOrRunIsLeftOutWithAWarning) {
  // A picture and a group placed past the grid are left out, the drawings
  // inside it written; a button's macro named as XLSX files name it
  // ("[0]!") runs the workbook's procedure; one of another workbook is left
  // out and its button written without it.
  core::Workbook wb;
  wb.add_worksheet("Sheet1");
  core::Worksheet& ws = *wb.worksheet(0);
  core::EmbeddedImage image;
  image.format = core::ImageFormat::Png;
  image.data = core::SharedBytes(testing::one_pixel_png());
  ws.drawings().append(drawing(image, cells(1, 70000, 3, 70005)));
  core::DrawingGroup group;
  core::Drawing child;
  child.payload = core::Box<core::Shape>(shape("rect"));
  child.placement = core::ChildTransform{0, 0, 50000, 50000, 0, false, false};
  group.children.push_back(std::move(child));
  ws.drawings().append(drawing(core::Box<core::DrawingGroup>(std::move(group)), cells(250, 0, 300, 1)));
  ws.drawings().append(drawing(core::Box<core::Shape>(shape("ellipse", "kept")), cells(1, 1, 2, 2)));
  for (const char* macro : {"[0]!Module1.Run", "[1]!Elsewhere", "Sheet1!Macro"}) {
    core::FormControl c;
    c.kind = core::ButtonControl{text(macro)};
    c.macro_name = macro;
    ws.drawings().append(drawing(c, cells(4, 4, 5, 5)));
  }
  auto sink = std::make_shared<MemoryLogSink>();
  set_log_sink(sink, LogLevel::kWarn);
  auto file = build_xls_file(wb);
  clear_log_sink();
  ASSERT_TRUE(file) << xls_error_display(file.error());
  std::string warnings;
  for (const auto& e : sink->records()) warnings += e.message + "\n";
  EXPECT_NE(warnings.find("3 drawing objects (pictures, shapes, groups, controls) placed past row 65536"),
            std::string::npos) << warnings;
  EXPECT_NE(warnings.find("without the macros they run where the macro is not a procedure of this workbook: "
                          "\"Sheet1!Macro\", \"[1]!Elsewhere\""), std::string::npos) << warnings;
  auto back = read_xls_bytes(*file, {});
  ASSERT_TRUE(back) << xls_error_display(back.error());
  const core::SheetDrawings& drawings = back->worksheet(0)->drawings();
  ASSERT_EQ(drawings.size(), 4u);
  EXPECT_EQ(drawings[0].shape()->geometry, "ellipse");
  std::vector<std::optional<std::string>> macros;
  for (std::size_t i = 1; i < 4; ++i) macros.push_back(drawings[i].form_control()->macro_name);
  EXPECT_EQ(macros, (std::vector<std::optional<std::string>>{"Module1.Run", std::nullopt, std::nullopt}));
}

TEST(XlsWriterDrawings, ShapesKeepTheirKindOrBecomeRectangles) {
  // Each preset with an OfficeArt shape type is written as that type and
  // read back as the preset; a preset without one (a heptagon, a 6-point
  // star, a pie: type 100 is a notched circular arrow) is written as a rectangle that keeps its place, text and fill,
  // with one warning naming the kinds, and the save goes through.
  struct Case {
    const char* preset;
    std::uint16_t type;
    const char* read_back;
  };
  const std::vector<Case> cases = {
      {"rect", 1, "rect"},           {"diamond", 4, "diamond"},
      {"star5", 12, "star5"},        {"rightArrow", 13, "rightArrow"},
      {"can", 22, "can"},            {"wedgeRoundRectCallout", 62, "wedgeRoundRectCallout"},
      {"star16", 59, "star16"},      {"flowChartDecision", 110, "flowChartDecision"},
      {"cloudCallout", 106, "cloudCallout"}, {"actionButtonHome", 190, "actionButtonHome"},
      {"heptagon", 1, "rect"},       {"star6", 1, "rect"},
      {"heptagon", 1, "rect"},       {"pie", 1, "rect"},
  };
  core::Workbook wb;
  wb.add_worksheet("Sheet1");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    wb.worksheet(0)->drawings().append(drawing(core::Box<core::Shape>(shape(cases[i].preset, cases[i].preset)),
                                               cells(1, 3 * static_cast<std::uint32_t>(i), 3, 3 * static_cast<std::uint32_t>(i) + 2)));
  }
  auto sink = std::make_shared<MemoryLogSink>();
  set_log_sink(sink, LogLevel::kWarn);
  auto file = build_xls_file(wb);
  clear_log_sink();
  ASSERT_TRUE(file) << xls_error_display(file.error());
  std::vector<std::string> warnings;
  for (const auto& e : sink->records()) warnings.push_back(e.message);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("written as rectangles"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find("heptagon, pie, star6"), std::string::npos) << warnings[0];

  std::vector<std::uint16_t> types;
  const SheetRecords s = sheet_records(testing::workbook_stream(*file), 0);
  walk_officeart(s.officeart, [&](const OfficeArtRecordHeader& h, ByteView record, int) {
    if (h.type == kOfficeArtFsp && !(parse_officeart_fsp(record)->record.flags & kFspPatriarch)) types.push_back(h.instance);
    return true;
  });
  auto back = read_xls_bytes(*file, {});
  ASSERT_TRUE(back) << xls_error_display(back.error());
  const core::SheetDrawings& drawings = back->worksheet(0)->drawings();
  ASSERT_EQ(types.size(), cases.size());
  ASSERT_EQ(drawings.size(), cases.size());
  const core::SheetDrawings& original = wb.worksheet(0)->drawings();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(types[i], cases[i].type) << cases[i].preset;
    const core::Shape* read = drawings[i].shape();
    ASSERT_TRUE(read) << cases[i].preset;
    EXPECT_EQ(read->geometry, cases[i].read_back);
    EXPECT_EQ(read->fill, original[i].shape()->fill) << cases[i].preset;
    ASSERT_TRUE(read->text) << cases[i].preset;
    EXPECT_EQ(core::drawing_text_plain(*read->text), cases[i].preset);
    EXPECT_EQ(std::get<core::TwoCellAnchor>(*drawings[i].anchor()).from,
              std::get<core::TwoCellAnchor>(*original[i].anchor()).from) << cases[i].preset;
  }
}

TEST(XlsWriterDrawings, ShapesKeepTheObjectKindTheyWereReadAs) {
  // The older kinds (line, rectangle, oval, arc, text box, polygon) and
  // the OfficeArt shape (30) are written as they were read, a text box as
  // shape type 202 with its text, and read back the same; a kind the
  // geometry no longer draws (an oval made a rectangle) and a shape of no
  // kind are OfficeArt shapes, a text box of no kind a text box. A shape
  // drawn by its own outline is a freeform (type 0) of its kind, a polygon
  // or an OfficeArt shape, never a text box.
  struct Case {
    const char* preset;
    std::optional<std::uint16_t> kind;
    bool text_box;
    std::uint16_t written_kind;
    std::uint16_t shape_type;
    bool outline = false;
  };
  const std::vector<Case> cases = {
      {"line", 1, false, 1, 20},    {"rect", 2, false, 2, 1},      {"ellipse", 3, false, 3, 3},
      {"arc", 4, false, 4, 19},     {"rect", 6, true, 6, 202},     {"rect", std::nullopt, true, 6, 202},
      {"rect", 3, false, 30, 1},    {"rect", std::nullopt, false, 30, 1}, {"rect", 30, true, 30, 202},
      {"rect", 9, false, 9, 0, true}, {"rect", std::nullopt, true, 30, 0, true},
  };
  core::GeometryPath outline;
  outline.width = 200;
  outline.height = 100;
  outline.commands = {core::GeometryPath::Command::MoveTo, core::GeometryPath::Command::LineTo,
                      core::GeometryPath::Command::LineTo, core::GeometryPath::Command::Close};
  outline.points = {{0, 100}, {100, 0}, {200, 100}};
  core::Workbook wb;
  wb.add_worksheet("Sheet1");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    core::Shape s = shape(cases[i].preset, std::string("shape ") + std::to_string(i));
    s.legacy_object_type = cases[i].kind;
    s.text_box = cases[i].text_box;
    if (cases[i].outline) s.custom_paths = {outline};
    const auto row = 3 * static_cast<std::uint32_t>(i);
    wb.worksheet(0)->drawings().append(drawing(core::Box<core::Shape>(std::move(s)), cells(1, row, 3, row + 2)));
  }
  auto file = build_xls_file(wb);
  ASSERT_TRUE(file) << xls_error_display(file.error());
  const SheetRecords s = sheet_records(testing::workbook_stream(*file), 0);
  std::vector<std::uint16_t> types, kinds;
  walk_officeart(s.officeart, [&](const OfficeArtRecordHeader& h, ByteView record, int) {
    if (h.type == kOfficeArtFsp && !(parse_officeart_fsp(record)->record.flags & kFspPatriarch)) types.push_back(h.instance);
    return true;
  });
  for (const auto& [type, body] : s.records) {
    if (type == 0x005D) kinds.push_back(parse_obj_record(body)->object_type);
  }
  auto back = read_xls_bytes(*file, {});
  ASSERT_TRUE(back) << xls_error_display(back.error());
  const core::SheetDrawings& drawings = back->worksheet(0)->drawings();
  ASSERT_EQ(types.size(), cases.size());
  ASSERT_EQ(kinds.size(), cases.size());
  ASSERT_EQ(drawings.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(types[i], c.shape_type) << i;
    EXPECT_EQ(kinds[i], c.written_kind) << i;
    const core::Shape* read = drawings[i].shape();
    ASSERT_TRUE(read) << i;
    EXPECT_EQ(read->geometry, c.preset) << i;
    EXPECT_EQ(read->text_box, c.text_box && !c.outline) << i;
    EXPECT_EQ(read->custom_paths, c.outline ? std::vector<core::GeometryPath>{outline} : std::vector<core::GeometryPath>{})
        << i;
    EXPECT_EQ(read->legacy_object_type, c.written_kind) << i;
    ASSERT_TRUE(read->text) << i;
    EXPECT_EQ(core::drawing_text_plain(*read->text), "shape " + std::to_string(i));
  }
}

TEST(XlsWriterDrawings, ShapesKeepTheTypeTheyWereReadAsAndWordArtItsWarp) {
  // A type read as a near preset goes back as itself while the shape is
  // still that preset, and a type no table names as itself while it is
  // still a rectangle; a changed geometry is written as its own preset.
  // WordArt is written as the type of its warp, an OfficeArt shape with
  // its text, font and style in its own properties and no TXO, and read
  // back with the same text, warp and style.
  struct Case {
    const char* preset;
    std::optional<std::uint16_t> read_as;
    const char* warp;
    std::uint16_t written;
    bool text_box = false;
  };
  // Some programs mark WordArt a text box too: the warp decides.
  const std::vector<Case> cases = {
      {"rightArrow", 14, nullptr, 14},  {"leftArrow", 14, nullptr, 66},     {"callout1", 178, nullptr, 178},
      {"rect", 3000, nullptr, 3000},    {"ellipse", 3000, nullptr, 3},      {"rect", 27, nullptr, 27},
      {"rect", std::nullopt, "textArchUp", 144}, {"rect", 136, "textDoubleWave1", 158},
      {"rect", std::nullopt, "textCanUp", 174, true},
      {"rect", 144, nullptr, 1},        {"rect", std::nullopt, "textUnheardOf", 1},
  };
  core::Workbook wb;
  wb.add_worksheet("Sheet1");
  core::RunFont font;
  font.name = "Arial";
  font.size = 20;
  font.bold = true;
  font.italic = false;
  font.color = core::Color::rgb(0xC0, 0x20, 0x10);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    core::Shape s = shape(cases[i].preset, "art " + std::to_string(i));
    s.legacy_shape_type = cases[i].read_as;
    s.text_box = cases[i].text_box;
    if (cases[i].warp) {
      s.text_warp = cases[i].warp;
      s.text->runs.front().font = font;
    }
    const auto row = 3 * static_cast<std::uint32_t>(i);
    wb.worksheet(0)->drawings().append(drawing(core::Box<core::Shape>(std::move(s)), cells(1, row, 3, row + 2)));
  }
  auto file = build_xls_file(wb);
  ASSERT_TRUE(file) << xls_error_display(file.error());
  const SheetRecords s = sheet_records(testing::workbook_stream(*file), 0);
  std::vector<std::uint16_t> types;
  walk_officeart(s.officeart, [&](const OfficeArtRecordHeader& h, ByteView record, int) {
    if (h.type == kOfficeArtFsp && !(parse_officeart_fsp(record)->record.flags & kFspPatriarch)) types.push_back(h.instance);
    return true;
  });
  std::vector<std::uint16_t> kinds;
  std::size_t txos = 0;
  for (const auto& [type, body] : s.records) {
    if (type == 0x005D) kinds.push_back(parse_obj_record(body)->object_type);
    if (type == 0x01B6) ++txos;
  }
  const std::size_t word_art = 3;
  EXPECT_EQ(txos, cases.size() - word_art);
  auto back = read_xls_bytes(*file, {});
  ASSERT_TRUE(back) << xls_error_display(back.error());
  const core::SheetDrawings& drawings = back->worksheet(0)->drawings();
  ASSERT_EQ(types.size(), cases.size());
  ASSERT_EQ(drawings.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(types[i], c.written) << i;
    const core::Shape* read = drawings[i].shape();
    ASSERT_TRUE(read) << i;
    ASSERT_TRUE(read->text) << i;
    EXPECT_EQ(core::drawing_text_plain(*read->text), "art " + std::to_string(i));
    EXPECT_EQ(read->legacy_shape_type, c.written) << i;
    const bool art = c.written >= 136 && c.written <= 175;
    EXPECT_EQ(read->text_warp, art ? std::optional<std::string>(c.warp) : std::nullopt) << i;
    if (art) {
      EXPECT_EQ(kinds[i], kObjOfficeArtShape) << i;
      EXPECT_EQ(read->geometry, "rect") << i;
      // The letters keep their colour; the frame has no fill of its own.
      EXPECT_FALSE(read->fill.solid) << i;
      ASSERT_TRUE(read->text->runs.front().font) << i;
      const core::RunFont& f = *read->text->runs.front().font;
      EXPECT_EQ(f.name, font.name) << i;
      EXPECT_EQ(f.size, font.size) << i;
      EXPECT_EQ(f.bold, true) << i;
      EXPECT_EQ(f.italic, false) << i;
      EXPECT_EQ(f.color, font.color) << i;
    } else {
      EXPECT_EQ(read->geometry, std::string(officeart_shape_preset(c.written).value_or("rect"))) << i;
    }
  }
}

TEST(XlsShapeTypes, EveryTypeDrawsAPresetAndEachPresetOneType) {
  // Every preset read is one the drawing model knows; a preset written goes
  // back to the type it came from, except the older shapes read as another
  // preset (the thick arrow, the balloon, the seal, the text shapes, the
  // notched arrow, WordArt, the right-angled callouts, the text box).
  std::vector<std::uint16_t> read_only = {14, 17, 18, 100, 178, 179, 180, 181, 202};
  for (std::uint16_t t = 24; t <= 31; ++t) read_only.push_back(t);
  for (std::uint16_t t = 136; t <= 175; ++t) read_only.push_back(t);
  for (std::uint32_t type = 0; type <= 0x0FFF; ++type) {
    const auto preset = officeart_shape_preset(static_cast<std::uint16_t>(type));
    if (!preset) continue;
    EXPECT_TRUE(core::is_preset_geometry(*preset)) << type << " " << *preset;
    const auto back = officeart_shape_type(*preset);
    ASSERT_TRUE(back) << *preset;
    if (std::find(read_only.begin(), read_only.end(), type) == read_only.end()) {
      EXPECT_EQ(*back, type) << *preset;
    } else {
      EXPECT_NE(*back, type) << *preset;
    }
  }
  EXPECT_FALSE(officeart_shape_preset(0));   // a freeform
  EXPECT_FALSE(officeart_shape_preset(75));  // the picture frame
  EXPECT_FALSE(officeart_shape_type("star7"));
}

TEST(XlsShapeTypes, TextEffectsAreTheFortyWarpsInOrder) {
  // The text-effect types and DrawingML's warps pair one to one, in the
  // same order (the third wave is DrawingML's first double wave).
  const std::vector<std::string_view> warps = {
      "textPlain", "textStop", "textTriangle", "textTriangleInverted", "textChevron", "textChevronInverted",
      "textRingInside", "textRingOutside", "textArchUp", "textArchDown", "textCircle", "textButton",
      "textArchUpPour", "textArchDownPour", "textCirclePour", "textButtonPour", "textCurveUp", "textCurveDown",
      "textCascadeUp", "textCascadeDown", "textWave1", "textWave2", "textDoubleWave1", "textWave4", "textInflate",
      "textDeflate", "textInflateBottom", "textDeflateBottom", "textInflateTop", "textDeflateTop",
      "textDeflateInflate", "textDeflateInflateDeflate", "textFadeRight", "textFadeLeft", "textFadeUp",
      "textFadeDown", "textSlantUp", "textSlantDown", "textCanUp", "textCanDown"};
  for (std::size_t i = 0; i < warps.size(); ++i) {
    const auto type = static_cast<std::uint16_t>(136 + i);
    EXPECT_EQ(officeart_text_warp(type), warps[i]) << type;
    EXPECT_EQ(officeart_text_warp_type(warps[i]), type) << warps[i];
    EXPECT_EQ(officeart_shape_preset(type), "rect") << type;
  }
  EXPECT_FALSE(officeart_text_warp(135));
  EXPECT_FALSE(officeart_text_warp(176));
  EXPECT_FALSE(officeart_text_warp_type("textNoShape"));
}

}  // namespace
}  // namespace tabvell::xls
