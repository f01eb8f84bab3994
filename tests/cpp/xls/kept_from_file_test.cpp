// What an XLS workbook holds beside its cells that the model does not (its
// VBA project with the names it knows the workbook and sheets by, ...),
// kept through an XLS save: files made here record by record, wrapped in
// compound files with the storages such files hold.
#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "cfb/builder.h"
#include "cfb/compound_file.h"
#include "base/log.h"
#include "biff_fixture.h"
#include "cfb/storage_file.h"
#include "core/drawing/drawing.h"
#include "core/drawing/sheet_drawings.h"
#include "stream_builder.h"
#include "xls/biff/obj.h"
#include "xls/biff/officeart.h"
#include "xls/biff/records.h"
#include "xls/kept_from_file.h"
#include "xls/reader/xls_reader.h"
#include "xls/writer/xls_writer.h"

namespace tabvell::xls {
namespace {

using namespace testing;

Bytes code_name(const std::string& name) { return rec(kRecordCodeName, xl_string(name)); }

// Gives consecutive byte values from seed * 3, so seed 4 fills 12 to 27. The seeds used here give
// classes that differ from each other and from the all-zero class of a storage without one.
cfb::Clsid clsid_of(std::uint8_t seed) {
  cfb::Clsid c{};
  for (std::size_t i = 0; i < c.size(); ++i) c[i] = static_cast<std::uint8_t>(seed * 3 + i);
  return c;
}

// A compound file of the stream and the extra streams and storages given
// ("/path" -> bytes; a storage where the bytes are none).
struct Extra {
  std::string path;
  std::optional<Bytes> bytes;
  cfb::Clsid clsid{};
};
Bytes compound(const Bytes& stream, const std::vector<Extra>& extras) {
  cfb::CfbBuilder b;
  EXPECT_TRUE(cfb::cfb_add_stream(b, "/Workbook", stream));
  for (const Extra& e : extras) {
    auto r = e.bytes ? cfb::cfb_add_stream(b, e.path, *e.bytes) : cfb::cfb_add_storage(b, e.path, e.clsid);
    EXPECT_TRUE(r) << e.path;
  }
  auto out = cfb::cfb_build(std::move(b));
  EXPECT_TRUE(out);
  return *out;
}

// The step of 7 shares no factor with 256, so the pattern repeats after 256 bytes and no sooner. A
// stream that is cut, moved by a few bytes or swapped for one of another seed does not compare
// equal.
Bytes filler(std::size_t n, std::uint8_t seed) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(seed + i * 7);
  return out;
}

// The VBA project's storages and streams as a file holds them.
std::vector<Extra> vba_project() {
  // Each storage is listed before what it holds, and only the inner VBA storage has a class.
  // ThisWorkbook, with 5000 bytes, is above the 4096 bytes at which compound files change from the
  // mini stream to full sectors; the other streams are below, so both ways of storing one are gone
  // through.
  return {{"/_VBA_PROJECT_CUR", std::nullopt},
          {"/_VBA_PROJECT_CUR/PROJECT", filler(400, 1)},
          {"/_VBA_PROJECT_CUR/PROJECTwm", filler(60, 2)},
          {"/_VBA_PROJECT_CUR/VBA", std::nullopt, clsid_of(4)},
          {"/_VBA_PROJECT_CUR/VBA/_VBA_PROJECT", filler(7, 3)},
          {"/_VBA_PROJECT_CUR/VBA/dir", filler(900, 4)},
          {"/_VBA_PROJECT_CUR/VBA/ThisWorkbook", filler(5000, 5)},
          {"/_VBA_PROJECT_CUR/VBA/Sheet1", filler(1200, 6)}};
}

core::Workbook read_file(const Bytes& file) {
  // A failed read is recorded and an empty workbook handed back, because the ASSERT macros cannot
  // be used in a function that returns a value. This function takes a file's bytes; the one that
  // takes a path is called as testing::read_file.
  auto wb = read_xls_bytes(file, {});
  EXPECT_TRUE(wb) << (wb ? "" : xls_error_display(wb.error()));
  return wb ? std::move(*wb) : core::Workbook();
}

Bytes saved(const core::Workbook& wb) {
  auto bytes = build_xls_file(wb);
  EXPECT_TRUE(bytes) << (bytes ? "" : xls_error_display(bytes.error()));
  return bytes ? *bytes : Bytes{};
}

// The records of each substream of a file's workbook stream, by type.
std::vector<std::vector<OwnedBiff8Record>> substreams(const Bytes& file) {
  auto cf = cfb::read_compound_file(file);
  EXPECT_TRUE(cf);
  auto stream = cfb::cfb_read_stream(*cf, "/Workbook");
  EXPECT_TRUE(stream);
  std::vector<std::vector<OwnedBiff8Record>> out;
  for (OwnedBiff8Record& r : read_biff8_records(*stream)) {
    // Each BOF opens a new group, and records before the first one are dropped. Group 0 is the
    // workbook's globals, so the sheet at index n is found in group n + 1.
    if (r.type == kRecordBof) out.emplace_back();
    if (!out.empty()) out.back().push_back(std::move(r));
  }
  return out;
}

std::vector<std::string> code_names(const std::vector<OwnedBiff8Record>& records) {
  std::vector<std::string> out;
  for (const OwnedBiff8Record& r : records) {
    // Skips the string's header, a 16-bit length and a flags byte. The rest is the name as long as
    // its characters are stored in one byte each, which is enough for the plain Latin names used
    // here.
    if (r.type == kRecordCodeName) out.emplace_back(r.body.begin() + 3, r.body.end());
  }
  return out;
}

std::size_t count(const std::vector<OwnedBiff8Record>& records, std::uint16_t type) {
  std::size_t n = 0;
  for (const OwnedBiff8Record& r : records) n += r.type == type;
  return n;
}

TEST(XlsKeptVbaProject, TheProjectAndItsNamesComeThroughAnXlsSave) {
  StreamSpec spec;
  spec.globals = {rec(kRecordObProj, {}), code_name("ThisWorkbook")};
  spec.sheets.push_back({"Data", {code_name("Sheet1")}});
  // A sheet without a code name stands between two that have one, to show that names stay with
  // their own sheets and that none is made up for this one.
  spec.sheets.push_back({"Other", {}});
  spec.sheets.push_back({"Renamed", {code_name("Sheet3")}});
  core::Workbook wb = read_file(compound(build_stream(spec), vba_project()));
  // A sheet renamed keeps the name its code knows it by.
  wb.worksheet(2)->name = "Summary";

  const Bytes file = saved(wb);
  const auto subs = substreams(file);
  ASSERT_EQ(subs.size(), 4u);
  EXPECT_EQ(count(subs[0], kRecordObProj), 1u);
  EXPECT_EQ(code_names(subs[0]), std::vector<std::string>{"ThisWorkbook"});
  EXPECT_EQ(code_names(subs[1]), std::vector<std::string>{"Sheet1"});
  EXPECT_EQ(code_names(subs[2]), std::vector<std::string>{});
  EXPECT_EQ(code_names(subs[3]), std::vector<std::string>{"Sheet3"});

  // The storage as read: every stream, and each storage's class.
  auto cf = cfb::read_compound_file(file);
  ASSERT_TRUE(cf);
  for (const Extra& e : vba_project()) {
    const auto id = cfb::cfb_find_entry(cf->entries, e.path);
    ASSERT_TRUE(id) << e.path;
    if (e.bytes) {
      EXPECT_EQ(*cfb::cfb_read_stream(*cf, e.path), *e.bytes) << e.path;
    } else {
      EXPECT_EQ(cf->entries[*id].clsid, e.clsid) << e.path;
    }
  }
  // A second save writes the same.
  EXPECT_EQ(substreams(saved(read_file(file))).size(), 4u);
  auto again = cfb::read_compound_file(saved(read_file(file)));
  ASSERT_TRUE(again);
  EXPECT_EQ(*cfb::cfb_read_stream(*again, "/_VBA_PROJECT_CUR/VBA/ThisWorkbook"), filler(5000, 5));
}

TEST(XlsKeptVbaProject, WhatTheFileSaysIsWhatTheSaveSays) {
  // Code names without a project (a file whose macros were removed), and a
  // project without the globals' mark: each kept as it was.
  StreamSpec names_only;
  names_only.sheets.push_back({"Data", {code_name("Blatt1")}});
  const auto plain = substreams(saved(read_file(compound(build_stream(names_only), {}))));
  EXPECT_EQ(count(plain[0], kRecordObProj), 0u);
  EXPECT_EQ(code_names(plain[1]), std::vector<std::string>{"Blatt1"});
  auto cf = cfb::read_compound_file(saved(read_file(compound(build_stream(names_only), {}))));
  ASSERT_TRUE(cf);
  EXPECT_FALSE(cfb::cfb_find_entry(cf->entries, "/_VBA_PROJECT_CUR"));

  StreamSpec unmarked;
  unmarked.sheets.push_back({"Data", {}});
  const Bytes file = saved(read_file(compound(build_stream(unmarked), vba_project())));
  // The mark does not follow from the project being there: a save that added it whenever it writes
  // a project would fail here.
  EXPECT_EQ(count(substreams(file)[0], kRecordObProj), 0u);
  auto kept = cfb::read_compound_file(file);
  ASSERT_TRUE(kept);
  EXPECT_EQ(*cfb::cfb_read_stream(*kept, "/_VBA_PROJECT_CUR/VBA/dir"), filler(900, 4));

  // A workbook made anew has none of it.
  core::Workbook fresh = core::workbook_new_empty();
  (void)fresh.add_worksheet("Sheet1");
  const auto made = substreams(saved(fresh));
  // The counts are unsigned, so a sum of 0 means that each of the three is 0.
  EXPECT_EQ(count(made[0], kRecordObProj) + count(made[0], kRecordCodeName) + count(made[1], kRecordCodeName), 0u);
}


// An embedded document's storage as a compound file: its class, its
// CompObj stream and its content.
core::SharedBytes document_storage(std::uint8_t seed) {
  cfb::CfbBuilder b;
  // The class goes on the root entry here; once a workbook holds the document, the same class is
  // expected on the storage made for it.
  cfb::cfb_set_root_class(b, clsid_of(seed));
  // An octal escape ends after three digits. As a hex escape it would take the C that follows for
  // one more digit, and the stream would get another name.
  EXPECT_TRUE(cfb::cfb_add_stream(b, "/\001CompObj", filler(90, seed)));
  EXPECT_TRUE(cfb::cfb_add_stream(b, "/WordDocument", filler(6000, seed + 1)));
  auto bytes = cfb::cfb_build(std::move(b));
  return core::SharedBytes(std::string(bytes->begin(), bytes->end()));
}

core::Drawing picture_at(std::uint16_t col, std::optional<core::EmbeddedDocument> document) {
  core::EmbeddedImage image;
  image.data = core::SharedBytes(testing::one_pixel_png());
  image.document = std::move(document);
  core::TwoCellAnchor a;
  // Column, offset, row, offset: the picture is two columns wide and runs from row 1 to row 4, so
  // pictures set three columns apart do not overlap.
  a.from = {col, 0, 1, 0};
  a.to = {static_cast<std::uint16_t>(col + 2), 0, 4, 0};
  core::Drawing d;
  d.payload = image;
  d.placement = core::DrawingAnchor{a};
  return d;
}

// The pointers reach into the workbook's own drawings, so the workbook must outlive the list.
// Drawings that are not pictures are passed over, and an index into the result counts pictures
// only.
std::vector<const core::EmbeddedImage*> images(const core::Workbook& wb) {
  std::vector<const core::EmbeddedImage*> out;
  for (const core::Drawing& d : wb.worksheet(0)->drawings().items()) {
    if (const core::EmbeddedImage* i = d.image()) out.push_back(i);
  }
  return out;
}

TEST(XlsKeptEmbeddedDocuments, DocumentsBehindPicturesComeThroughAnXlsSave) {
  core::Workbook wb;
  wb.add_worksheet("Sheet1");
  core::Worksheet& ws = *wb.worksheet(0);
  ws.drawings().append(picture_at(0, core::EmbeddedDocument{"Word.Document.8", document_storage(7), false}));
  ws.drawings().append(picture_at(3, std::nullopt));
  ws.drawings().append(picture_at(6, core::EmbeddedDocument{"Package", document_storage(9), true}));
  const Bytes file = saved(wb);

  // Each document in a storage of its own, with its class.
  auto cf = cfb::read_compound_file(file);
  ASSERT_TRUE(cf);
  // Storages are numbered by document, not by picture: the plain picture in between takes no
  // number, so the third picture's document is in number 2.
  for (const auto& [name, seed] : {std::pair{"/MBD00000001", 7}, std::pair{"/MBD00000002", 9}}) {
    const auto id = cfb::cfb_find_entry(cf->entries, name);
    ASSERT_TRUE(id) << name;
    EXPECT_EQ(cf->entries[*id].clsid, clsid_of(static_cast<std::uint8_t>(seed)));
    EXPECT_EQ(*cfb::cfb_read_stream(*cf, std::string(name) + "/WordDocument"), filler(6000, seed + 1));
  }
  // The OBJ of each face names its document, the plain picture's nothing.
  std::vector<std::optional<ObjPicture>> faces;
  // Held in a variable because the loop runs over an element of it; before C++23 a temporary would
  // be destroyed ahead of the first pass.
  const auto subs = substreams(file);
  for (const OwnedBiff8Record& r : subs[1]) {
    if (r.type != kRecordObj) continue;
    auto obj = parse_obj_record(r.body);
    ASSERT_TRUE(obj) << xls_error_display(obj.error());
    faces.push_back(obj->picture);
  }
  ASSERT_EQ(faces.size(), 3u);
  ASSERT_TRUE(faces[0] && faces[2]);
  EXPECT_FALSE(faces[1]);
  EXPECT_TRUE(faces[0]->embedded());
  EXPECT_EQ(faces[0]->class_name, "Word.Document.8");
  // The position is the number in the storage's name, here MBD00000001, and is what ties a picture
  // to its document.
  EXPECT_EQ(faces[0]->position, std::optional<std::uint32_t>(1));
  EXPECT_EQ(faces[2]->position, std::optional<std::uint32_t>(2));
  EXPECT_EQ(faces[2]->flags & kPioIcon, kPioIcon);

  // Read back: the same pictures with the same documents, and so again.
  const core::Workbook back = read_file(file);
  const auto read = images(back);
  ASSERT_EQ(read.size(), 3u);
  ASSERT_TRUE(read[0]->document && read[2]->document);
  EXPECT_FALSE(read[1]->document);
  EXPECT_EQ(read[0]->document->prog_id, "Word.Document.8");
  EXPECT_FALSE(read[0]->document->shown_as_icon);
  EXPECT_EQ(read[2]->document->prog_id, "Package");
  EXPECT_TRUE(read[2]->document->shown_as_icon);
  const std::string_view bytes = read[2]->document->storage.view();
  auto storage = cfb::read_compound_file(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  ASSERT_TRUE(storage);
  // The front entry is the root. The class has gone from the storage in the workbook file back to
  // the root of a file of its own, and the content is the filler of seed 9 + 1 = 10.
  EXPECT_EQ(storage->entries.front().clsid, clsid_of(9));
  EXPECT_EQ(*cfb::cfb_read_stream(*storage, "/WordDocument"), filler(6000, 10));
  EXPECT_EQ(images(read_file(saved(back)))[2]->document, read[2]->document);
}

TEST(XlsKeptEmbeddedDocuments, ADamagedStorageLeavesThePictureAloneAndASharedOneIsWrittenOnce) {
  core::Workbook wb;
  wb.add_worksheet("Sheet1");
  core::Worksheet& ws = *wb.worksheet(0);
  const core::SharedBytes damaged("not a file");
  // The save must not fail over these bytes: the picture is written without a document and uses up
  // no storage number, which is why the shared storage below is number 1.
  ws.drawings().append(picture_at(0, core::EmbeddedDocument{"Word.Document.8", damaged, false}));
  // Pictures that share one storage (as a file read may make them) share
  // it in the file written: the storage is there once.
  const core::SharedBytes shared = document_storage(3);
  for (std::uint16_t col : {3, 6, 9}) {
    ws.drawings().append(picture_at(col, core::EmbeddedDocument{"Package", shared, false}));
  }
  const Bytes file = saved(wb);
  auto cf = cfb::read_compound_file(file);
  ASSERT_TRUE(cf);
  EXPECT_TRUE(cfb::cfb_find_entry(cf->entries, "/MBD00000001"));
  EXPECT_FALSE(cfb::cfb_find_entry(cf->entries, "/MBD00000002"));
  const core::Workbook back = read_file(file);
  const auto read = images(back);
  ASSERT_EQ(read.size(), 4u);
  EXPECT_FALSE(read[0]->document);
  for (std::size_t i = 1; i < 4; ++i) {
    ASSERT_TRUE(read[i]->document);
    // The storage read back is put together from entries of the workbook file, yet it must equal
    // the one handed in.
    EXPECT_EQ(read[i]->document->storage, shared);
  }
}

// --- the root's other entries -------------------------------------------------------------

TEST(XlsKeptFileEntries, OtherDataComesThroughAnXlsSaveAndWhatCannotIsNamed) {
  StreamSpec spec;
  spec.sheets.push_back({"Data", {}});
  const Bytes file = compound(build_stream(spec), {{"/\001CompObj", filler(80, 1)},
                                                   {"/ExtData", filler(5000, 2)},
                                                   {"/MsoDataStore", std::nullopt, clsid_of(5)},
                                                   {"/MsoDataStore/Item", filler(300, 3)},
                                                   {"/_signatures", std::nullopt},
                                                   {"/_signatures/sig", filler(40, 4)},
                                                   {"/_SX_DB_CUR", std::nullopt},
                                                   {"/_SX_DB_CUR/0001", filler(90, 5)}});
  const auto sink = std::make_shared<MemoryLogSink>();
  // Set before the read and cleared after the save, so a warning from either step is caught and
  // later tests do not log into this sink.
  set_log_sink(sink, LogLevel::kWarn);
  const Bytes again = saved(read_file(file));
  clear_log_sink();
  auto cf = cfb::read_compound_file(again);
  ASSERT_TRUE(cf);
  EXPECT_EQ(*cfb::cfb_read_stream(*cf, "/\001CompObj"), filler(80, 1));
  EXPECT_EQ(*cfb::cfb_read_stream(*cf, "/ExtData"), filler(5000, 2));
  EXPECT_EQ(*cfb::cfb_read_stream(*cf, "/MsoDataStore/Item"), filler(300, 3));
  EXPECT_EQ(cf->entries[*cfb::cfb_find_entry(cf->entries, "/MsoDataStore")].clsid, clsid_of(5));
  EXPECT_FALSE(cfb::cfb_find_entry(cf->entries, "/_signatures"));
  EXPECT_FALSE(cfb::cfb_find_entry(cf->entries, "/_SX_DB_CUR"));
  std::vector<std::string> said;
  for (const auto& r : sink->records()) said.push_back(r.message);
  // The whole list is compared, so one warning more, one less or another order fails. The outer
  // parentheses are needed because the preprocessor would otherwise split the macro's arguments at
  // the comma inside the braces.
  EXPECT_EQ(said, (std::vector<std::string>{
                      "the workbook's digital signature is not saved: it does not hold for the workbook saved anew",
                      "the file's pivot table caches are not saved: the workbook holds no pivot tables"}));
}

// --- ActiveX controls --------------------------------------------------------------------

struct SavedControl {
  std::uint32_t shape_id = 0;
  std::uint16_t shape_type = 0;
  std::uint32_t picture = 0;  // the pib property
  ObjRecord obj;
};

// The OfficeArt shapes of a sheet with their OBJ records, in order.
std::vector<SavedControl> sheet_objects(const Bytes& file, std::size_t sheet) {
  const auto subs = substreams(file);
  // A sheet's OfficeArt tree is cut into pieces with OBJ records between them, and a container's
  // length can run over several pieces, so they are joined before the walk.
  Bytes officeart;
  std::vector<ObjRecord> objs;
  for (const OwnedBiff8Record& r : subs.at(sheet + 1)) {
    if (r.type == kRecordMsoDrawing) officeart.insert(officeart.end(), r.body.begin(), r.body.end());
    if (r.type == kRecordObj) {
      auto obj = parse_obj_record(r.body);
      EXPECT_TRUE(obj);
      if (obj) objs.push_back(std::move(*obj));
    }
  }
  std::vector<SavedControl> out;
  walk_officeart(officeart, [&](const OfficeArtRecordHeader& h, ByteView record, int) {
    if (h.type == kOfficeArtFsp) {
      auto fsp = parse_officeart_fsp(record);
      // The top shape of a sheet's drawing has type 0 and no OBJ of its own. Leaving it out lets
      // the shapes and the OBJ records be paired by their order below.
      if (fsp && fsp->record.shape_type != 0) out.push_back({fsp->record.shape_id, fsp->record.shape_type, 0, {}});
    }
    // A shape's property table comes after its FSP, so the values go to the shape added last; a
    // table met before any shape was added is ignored.
    if (h.type == kOfficeArtFopt && !out.empty()) {
      if (auto fopt = parse_officeart_fopt(record)) {
        for (const OfficeArtFoptEntry& e : fopt->record) {
          if (e.id == 0x0104) out.back().picture = e.value;
        }
      }
    }
    return true;
  });
  EXPECT_EQ(out.size(), objs.size());
  for (std::size_t i = 0; i < out.size() && i < objs.size(); ++i) out[i].obj = std::move(objs[i]);
  return out;
}

std::size_t blips(const Bytes& file) {
  std::size_t n = 0;
  const auto subs = substreams(file);
  for (const OwnedBiff8Record& r : subs[0]) {
    if (r.type != kRecordMsoDrawingGroup) continue;
    // Counts the entries of the picture store, not the pictures on the sheets: shapes that show
    // the same image through one entry count once.
    walk_officeart(r.body, [&](const OfficeArtRecordHeader& h, ByteView, int) {
      n += h.type == kOfficeArtFbse;
      return true;
    });
  }
  return n;
}

Bytes controls_stream(const Bytes& file) {
  auto cf = cfb::read_compound_file(file);
  EXPECT_TRUE(cf);
  auto s = cfb::cfb_read_stream(*cf, "/Ctls");
  EXPECT_TRUE(s);
  return s ? *s : Bytes{};
}

TEST(XlsKeptActiveXControls, ControlsComeThroughAnXlsSaveWhereTheyStood) {
  const Bytes original = testing::read_file(testing::fixture_dir() / "activex_controls.xls");
  // Taken from the fixture's own records and not through the workbook reader, so the comparison
  // does not depend on what that reader keeps.
  const auto before = sheet_objects(original, 0);
  ASSERT_EQ(before.size(), 2u);
  core::Workbook wb = read_file(original);
  // The model holds none of them; a picture added after them stays after
  // them, on top.
  EXPECT_EQ(wb.worksheet(0)->drawings().size(), 0u);
  wb.worksheet(0)->drawings().append(picture_at(5, std::nullopt));
  const Bytes file = saved(wb);

  EXPECT_EQ(controls_stream(file), controls_stream(original));
  const auto after = sheet_objects(file, 0);
  ASSERT_EQ(after.size(), 3u);
  // The two controls show one preview picture: one entry of the store.
  EXPECT_EQ(blips(file), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(after[i].shape_type, 201);
    EXPECT_EQ(after[i].shape_id, 1025 + i);
    EXPECT_EQ(after[i].picture, 1u);
    ASSERT_TRUE(after[i].obj.picture);
    ASSERT_TRUE(before[i].obj.picture);
    EXPECT_EQ(after[i].obj.object_type, 8);
    EXPECT_EQ(after[i].obj.object_id, i + 1);
    EXPECT_EQ(after[i].obj.picture->class_name, before[i].obj.picture->class_name);
    EXPECT_EQ(after[i].obj.picture->flags, 0x0031);
    // Position and size locate a control's data in the Ctls stream. That stream is expected back
    // byte for byte, so these must stay the same too, or a control would be loaded from the wrong
    // bytes.
    EXPECT_EQ(after[i].obj.picture->position, before[i].obj.picture->position);
    EXPECT_EQ(after[i].obj.picture->size, before[i].obj.picture->size);
  }
  // The check box's link to $B$1, written again.
  EXPECT_EQ(after[1].obj.link.tokens, before[1].obj.link.tokens);
  EXPECT_EQ(after[2].shape_type, 75);
  // Picture numbers start at 1. The first entry of the store belongs to the two controls, so the
  // added picture refers to the second.
  EXPECT_EQ(after[2].picture, 2u);

  // And again from the save.
  const Bytes again = saved(read_file(file));
  EXPECT_EQ(sheet_objects(again, 0).size(), 3u);
  EXPECT_EQ(controls_stream(again), controls_stream(original));
}

TEST(XlsKeptActiveXControls, LinksAreWrittenAgainstTheSheetsAsTheyAre) {
  core::Workbook wb = read_file(testing::read_file(testing::fixture_dir() / "activex_controls.xls"));
  (void)wb.add_worksheet("Other");
  // The check box now links to a cell of another sheet, the button to a
  // sheet that is gone: that link no formula can express is left out.
  auto kept = std::make_shared<XlsKeptFromFile>(dynamic_cast<const XlsKeptFromFile&>(*wb.kept_from_file));
  std::vector<XlsKeptObject>& controls = kept->sheets.at(wb.worksheet(0)->id()).objects;
  ASSERT_EQ(controls.size(), 2u);
  ASSERT_EQ(controls[1].links.size(), 1u);
  EXPECT_EQ(controls[1].links[0].second, "$B$1");
  controls[1].links[0].second = "Other!$C$3";
  controls[0].links.emplace_back(kFtCblsFmla, "Gone!$A$1");
  wb.kept_from_file = kept;
  const auto sink = std::make_shared<MemoryLogSink>();
  set_log_sink(sink, LogLevel::kWarn);
  const Bytes file = saved(wb);
  clear_log_sink();
  const auto objects = sheet_objects(file, 0);
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(objects[0].obj.link.state, ObjFormula::State::Absent);
  const auto tokens = objects[1].obj.link.tokens;
  // One token byte, two bytes for the sheet reference, two for the row and two for the column make
  // 7. Rows and columns count from 0, so $C$3 is stored as 2 and 2.
  ASSERT_EQ(tokens.size(), 7u);
  // The mask drops the two bits of the operand class, so 0x3A, 0x5A and 0x7A all give 0x1A.
  EXPECT_EQ(tokens[0] & 0x1F, 0x1A);  // a cell of another sheet
  EXPECT_EQ(le16(tokens.data() + 3), 2u);  // row 3
  // The top two bits say whether the row and the column are relative, so they are masked off.
  EXPECT_EQ(le16(tokens.data() + 5) & 0x3FFF, 2u);  // column C
  bool warned = false;
  // The message has to begin with the number of links left out. It is 1 for the button's link to
  // the missing sheet; the check box's link to Other is written and not counted.
  for (const auto& r : sink->records()) warned = warned || r.message.find("1 links of ActiveX controls") == 0;
  EXPECT_TRUE(warned);
}

}  // namespace
}  // namespace tabvell::xls
