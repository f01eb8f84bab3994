// OBJ records: the subrecords case by case, what the writers refuse, and
// the objects of LibreOffice's file (notes, pictures, shapes and form
// controls made with known settings) and of the corpus.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "biff_fixture.h"
#include "xls/biff/formula_decode.h"
#include "xls/biff/obj.h"
#include "../corpus.h"

namespace tabvell::xls {
namespace {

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

template <class T>
std::string error_of(const Result<T, XlsError>& r) {
  return r ? "ok" : xls_error_display(r.error());
}

Bytes cmo(std::uint16_t type, std::uint16_t id = 1) {
  Bytes out;
  write_ft_cmo(out, type, id, 0x6011);
  return out;
}

TEST(ObjRecord, ReadsTheSubrecordsItKnows) {
  EXPECT_EQ(error_of(parse_obj_record(Bytes{0x14, 0x00, 0x04, 0x00})),
            "Parse error: Obj record does not start with ftCmo (got 0x0014)");
  EXPECT_EQ(error_of(parse_obj_record(Bytes{0x15, 0x00, 0x04, 0x00, 1, 0, 2, 0})), "Parse error: ftCmo truncated");
  EXPECT_EQ(error_of(parse_obj_record(Bytes{0x15})), "Parse error: unexpected end of data at offset 0, need 2 bytes");

  // A check box: ftCbls is skipped, ftCblsData read.
  Bytes check = cmo(11, 7);
  write_ft_cbls(check, 1);
  write_ft_cbls_data(check, 1, true);
  write_ft_end(check);
  auto c = parse_obj_record(check);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->object_type, 11);
  EXPECT_EQ(c->object_id, 7);
  EXPECT_EQ(c->flags, 0x6011);
  ASSERT_TRUE(c->check);
  EXPECT_EQ(c->check->checked, 1);
  EXPECT_TRUE(c->check->no_3d);
  EXPECT_EQ(c->body, check);

  // Scroll data, radio data, a group box, formulas.
  Bytes scroll = cmo(17);
  const ObjScrollData sd{30, 1, 100, 1, 10, true, 0x00010010};
  write_ft_sbs(scroll, sd);
  ASSERT_TRUE(write_ft_formula(scroll, kFtSbsFmla, Bytes{0x24, 4, 0, 2, 0}));
  ASSERT_TRUE(write_ft_formula(scroll, kFtMacro, Bytes{}));
  write_ft_rbo_data(scroll, 9, true);
  write_ft_gbo_data(scroll, false);
  write_ft_end(scroll);
  auto s = parse_obj_record(scroll);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->scroll, sd);
  EXPECT_EQ(s->link.state, ObjFormula::State::Present);
  EXPECT_EQ(s->link.tokens, (Bytes{0x24, 4, 0, 2, 0}));
  EXPECT_EQ(s->radio, (ObjRadioData{9, true}));
  EXPECT_EQ(s->group_no_3d, false);
  // An ftMacro of cbFmla 0 has a body of 0 bytes: too short to be a formula.
  EXPECT_EQ(s->macro.state, ObjFormula::State::Unreadable);

  // A formula subrecord too short for its tokens, and one that runs past
  // the body: the first is unreadable, the second ends the scan.
  Bytes odd = cmo(11);
  odd.insert(odd.end(), {0x04, 0x00, 0x05, 0x00, 1, 0, 0, 0, 0});
  odd.insert(odd.end(), {0x12, 0x00, 0x40, 0x00, 1, 0});
  auto o = parse_obj_record(odd);
  ASSERT_TRUE(o);
  EXPECT_EQ(o->macro.state, ObjFormula::State::Unreadable);
  EXPECT_FALSE(o->check);
}

TEST(ObjRecord, ListData) {
  auto list_body = [](std::uint16_t type, Bytes data) {
    Bytes b = cmo(type);
    put_u16(b, kFtLbsData);
    b.insert(b.end(), data.begin(), data.end());
    return b;
  };
  // cbFContinued 0: empty list data.
  auto empty = parse_obj_record(list_body(18, {0, 0}));
  ASSERT_TRUE(empty && empty->list);
  EXPECT_EQ(*empty->list, ObjListData{});
  // Selection type 1, three lines, a byte that is not a boolean.
  Bytes multi = {8, 0, 0, 0, 3, 0, 0, 0, 0x10, 0, 0, 0, 1, 0, 2};
  auto m = parse_obj_record(list_body(18, multi));
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->list_unreadable);
  EXPECT_FALSE(m->list);
  struct Case {
    Bytes data;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{1}, "Parse error: unexpected end of data at offset 0, need 2 bytes"},
      {{1, 0, 9, 0, 1}, "Parse error: ObjFmla truncated"},
      {{1, 0, 4, 0, 9, 0, 0, 0}, "Parse error: ObjectParsedFormula rgce truncated"},
      {{1, 0, 0, 0, 2, 0, 3, 0, 0, 0, 0, 0}, "Parse error: invalid FtLbsData list metadata"},
      {{1, 0, 0, 0, 2, 0, 1, 0, 0x30, 0, 0, 0}, "Parse error: invalid FtLbsData list metadata"},
      {{1, 0, 0, 0, 1, 0, 0, 0, 0x02, 0, 0, 0, 5, 0, 0, 'a'}, "Parse error: FtLbsData rgLines truncated"},
      {{1, 0, 0, 0, 3, 0, 0, 0, 0x10, 0, 0, 0, 1, 0}, "Parse error: unexpected end of data at offset 14, need 1 byte"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(parse_ft_lbs_data(c.data, 18)), c.error) << hex(c.data);
  // A drop-down's edit text and its padding byte.
  EXPECT_EQ(error_of(parse_ft_lbs_data(Bytes{1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 8, 0, 40, 0, 2, 0, 0, 'a', 'b'},
                                       kObjDropDown)),
            "Parse error: FtLbsData dropdown padding truncated");
  EXPECT_EQ(error_of(parse_ft_lbs_data(Bytes{1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 8, 0, 40, 0, 3, 0, 0, 'a'},
                                       kObjDropDown)),
            "Parse error: FtLbsData dropdown string truncated");

  // What the writer writes reads back, drop-down and selections included.
  ObjListData list;
  list.link_tokens = {0x3A, 0, 0, 1, 0, 2, 0};
  list.lines = 3;
  list.selected = 2;
  list.no_3d = true;
  list.selection_type = 1;
  list.high_flags = 0x40;
  list.selection = {true, false, true};
  Bytes body = cmo(18);
  ASSERT_TRUE(write_ft_lbs_data(body, list));
  auto back = parse_obj_record(body);
  ASSERT_TRUE(back && back->list);
  EXPECT_EQ(*back->list, list);
  ObjListData drop;
  drop.lines = 5;
  drop.drop_down = ObjDropDownData{2, 8, 40};
  Bytes d = cmo(kObjDropDown);
  ASSERT_TRUE(write_ft_lbs_data(d, drop));
  auto dd = parse_obj_record(d);
  ASSERT_TRUE(dd && dd->list) << dd->list_unreadable;
  EXPECT_EQ(*dd->list, drop);
}

TEST(ObjRecord, WritersRefuseWhatTheFormatCannotHold) {
  Bytes out = {0xEE};
  ObjListData list;
  struct Case {
    std::function<void(ObjListData&)> change;
    std::string error;
  };
  const std::vector<Case> cases = {
      {[](ObjListData& l) { l.lines = 32768; }, "FtLbsData cLines 32768 exceeds 32767"},
      {[](ObjListData& l) { l.lines = 3, l.selected = 4, l.use_callback = true; }, "FtLbsData iSel 4 exceeds cLines 3"},
      {[](ObjListData& l) { l.selection_type = 3; }, "FtLbsData selection type 3 is reserved"},
      {[](ObjListData& l) { l.lines = 2, l.selection_type = 2, l.selection = {true}; },
       "FtLbsData bsels has 1 entries but cLines is 2"},
      {[](ObjListData& l) { l.lines = 1, l.selection = {true}; }, "single-select FtLbsData cannot contain bsels"},
  };
  for (const Case& c : cases) {
    ObjListData l;
    c.change(l);
    EXPECT_EQ(error_of(write_ft_lbs_data(out, l)), "Invalid XLS format: " + c.error);
  }
  EXPECT_EQ(error_of(write_obj_subrecord(out, 0x13, Bytes(70000, 0))),
            "Invalid XLS format: Obj subrecord 0x0013 payload is 70000 bytes; maximum is 65535");
  // A refused formula leaves nothing behind, its ft included.
  EXPECT_EQ(error_of(write_ft_formula(out, kFtMacro, Bytes(32768, 0x1E))),
            "Invalid XLS format: ObjectParsedFormula rgce is 32768 bytes; maximum is 32767");
  EXPECT_EQ(out, Bytes{0xEE});

  // The fixed subrecords, byte for byte.
  Bytes fixed;
  write_ft_cbls_data(fixed, 1, false);
  EXPECT_EQ(hex(fixed), "12 00 08 00 01 00 00 00 00 00 02 00");
  fixed.clear();
  ASSERT_TRUE(write_object_parsed_formula(fixed, Bytes{1, 2, 3, 4, 5}));
  EXPECT_EQ(hex(fixed), "0C 00 05 00 00 00 00 00 01 02 03 04 05 00");
  fixed.clear();
  write_ft_cmo(fixed, 11, 3, 0x6011);
  EXPECT_EQ(fixed.size(), 22u);
  EXPECT_EQ(hex(ByteView(fixed).first(10)), "15 00 12 00 0B 00 03 00 11 60");
}

std::vector<ObjRecord> objects_of(const Bytes& stream, std::vector<std::string>& errors) {
  std::vector<ObjRecord> out;
  Biff8RecordReader reader(stream);
  while (auto r = reader.next()) {
    if (r->type != 0x005D) continue;
    auto o = parse_obj_record(r->body);
    if (o) {
      out.push_back(std::move(*o));
    } else {
      errors.push_back(xls_error_display(o.error()));
    }
  }
  return out;
}

std::string link_text(const ObjFormula& f) {
  if (f.state != ObjFormula::State::Present) return "-";
  formula::FormulaRenderContext ctx;
  ctx.sheet_names = {"Sheet1"};
  return biff8_formula_to_text(f.tokens, {}, ctx);
}

TEST(ObjRecord, LibreOfficeObjects) {
  // lo_drawings.xls was made with two notes, two pictures, shapes, a check
  // box (linked to C1), two option buttons, a list box and a
  // drop-down over A1:A5 (linked to C2 and C3) and a scroll bar (1 to 100
  // in steps of 1, page 10, linked to C5).
  std::vector<std::string> errors;
  const auto objects =
      objects_of(testing::workbook_stream(testing::read_file(testing::fixture_dir() / "lo_drawings.xls")), errors);
  EXPECT_TRUE(errors.empty());
  std::map<std::uint16_t, std::vector<const ObjRecord*>> by_type;
  for (const ObjRecord& o : objects) by_type[o.object_type].push_back(&o);
  EXPECT_EQ(by_type[25].size(), 2u);  // notes
  EXPECT_EQ(by_type[8].size(), 2u);   // pictures
  ASSERT_EQ(by_type[11].size(), 1u);  // check box
  const ObjRecord& check = *by_type[11][0];
  // LibreOffice writes the state into ftCbls, whose bytes MS-XLS leaves
  // unused, and no ftCblsData: the check data is absent, as for any reader
  // of the documented layout.
  EXPECT_FALSE(check.check);
  EXPECT_EQ(link_text(check.link), "$C$1");
  EXPECT_EQ(by_type[12].size(), 2u);  // option buttons
  ASSERT_EQ(by_type[18].size(), 1u);  // list box
  ASSERT_TRUE(by_type[18][0]->list) << by_type[18][0]->list_unreadable;
  EXPECT_EQ(link_text(by_type[18][0]->link), "$C$2");
  EXPECT_EQ(formula::render_formula_tokens(decode_biff8_rgce(by_type[18][0]->list->link_tokens, {}), {}),
            "$A$1:$A$5");
  ASSERT_EQ(by_type[20].size(), 1u);  // drop-down
  ASSERT_TRUE(by_type[20][0]->list) << by_type[20][0]->list_unreadable;
  EXPECT_TRUE(by_type[20][0]->list->drop_down);
  EXPECT_EQ(link_text(by_type[20][0]->link), "$C$3");
  ASSERT_EQ(by_type[17].size(), 1u);  // scroll bar
  ASSERT_TRUE(by_type[17][0]->scroll);
  const ObjScrollData& sd = *by_type[17][0]->scroll;
  EXPECT_EQ(sd.value, 1);  // LibreOffice takes it from the empty linked cell, at the minimum
  EXPECT_EQ(sd.min, 1);
  EXPECT_EQ(sd.max, 100);
  EXPECT_EQ(sd.increment, 1);
  EXPECT_EQ(sd.page, 10);
  EXPECT_TRUE(sd.horizontal);
  EXPECT_EQ(link_text(by_type[17][0]->link), "$C$5");
}

TEST(ObjRecord, CorpusObjects) {
  const auto dir = test_corpus::corpus_dir() / "real";
  TABVELL_SKIP_WITHOUT_CORPUS(dir);
  std::size_t objects = 0, lists = 0;
  for (const auto& entry : testing::fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".xls") continue;
    std::vector<std::string> errors;
    for (const ObjRecord& o : objects_of(testing::workbook_stream(testing::read_file(entry.path())), errors)) {
      ++objects;
      if (o.object_type == kObjDropDown) {
        EXPECT_TRUE(o.list) << entry.path().filename();
        lists += o.list.has_value();
      }
    }
    EXPECT_TRUE(errors.empty()) << entry.path().filename() << ": " << errors[0];
  }
  EXPECT_GE(objects, 30u);
  EXPECT_GE(lists, 25u);  // the filter drop-downs of one file
}

}  // namespace
}  // namespace tabvell::xls
