// Reading VML drawing parts: notes, control shapes with their client data,
// captions, the fallbacks of unreadable values and the raw fragments kept.
#include <gtest/gtest.h>

#include "vml/vml_shapes.h"

namespace tabvell::vml {
namespace {

std::string shape(std::string_view object_type, std::string_view client, std::string_view attrs = "",
                  std::string_view textbox = "") {
  std::string s = "<v:shape id=\"_x0000_s1025\" " + std::string(attrs) + ">";
  s += textbox;
  s += "<x:ClientData ObjectType=\"" + std::string(object_type) + "\">" + std::string(client) + "</x:ClientData>";
  return s + "</v:shape>";
}

std::string part(std::string_view body) {
  return "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:x=\"urn:schemas-microsoft-com:office:excel\">" +
         std::string(body) + "</xml>";
}

const VmlNote& note_of(const VmlShape& s) { return std::get<VmlNote>(s.kind); }
const VmlControlShape& control_of(const VmlShape& s) { return *std::get<core::Box<VmlControlShape>>(s.kind); }

TEST(VmlShapes, Notes) {
  const auto shapes = read_vml_shapes(part(
      shape("Note", "<x:Row>4</x:Row><x:Column>2</x:Column><x:Anchor> 1, 15, 0, 10, 3, 15, 4, 4 </x:Anchor>") +
      shape("Note", "<x:Row>4</x:Row>") + shape("Note", "<x:Row>1</x:Row><x:Column>70000</x:Column>") +
      shape("Note", "<x:Row>0</x:Row><x:Column>0</x:Column><x:Visible>False</x:Visible>",
            "style='Visibility : Visible'") +
      shape("Note", "<x:Row>0</x:Row><x:Column>1</x:Column>", "style='VISIBILITY:hidden'") +
      shape("Note", "<x:Row>0</x:Row><x:Column>2</x:Column><x:Visible/>") +
      shape("note", "<x:Row>0</x:Row><x:Column>2</x:Column>")));
  ASSERT_EQ(shapes.size(), 5u);
  EXPECT_EQ(shapes[0].shape_id, 1025u);
  EXPECT_EQ(note_of(shapes[0]).row, 4u);
  EXPECT_EQ(note_of(shapes[0]).column, 2u);
  EXPECT_EQ(note_of(shapes[0]).anchor, (VmlAnchor{1, 15, 0, 10, 3, 15, 4, 4}));
  EXPECT_FALSE(note_of(shapes[1]).visible);  // x:Visible "False" wins over the style
  EXPECT_FALSE(note_of(shapes[2]).visible);
  EXPECT_TRUE(note_of(shapes[3]).visible);
  EXPECT_EQ(control_of(shapes[4]).object_type, "note");  // only "Note" is a note
}

// A note's numbers and style as writers write them and as they may not:
// each row the anchor's text, the row's, the style; what the box reads.
TEST(VmlShapes, NoteNumbersAndStyleForms) {
  struct Case {
    const char* anchor;
    const char* row;
    const char* style;
    std::optional<VmlAnchor> want_anchor;
    bool has_box;  // the row read (a box needs its row and column)
    bool visible, hidden;
  };
  const VmlAnchor a{1, 15, 0, 10, 3, 15, 4, 4};
  const Case cases[] = {
      {"1, 15, 0, 10, 3, 15, 4, 4", "7", "position:absolute;visibility:visible", a, true, true, false},
      {"1,15,0,10,3,15,4,4", "7", "z-index:1;visibility:hidden", a, true, false, true},
      {"\t1 ,\n15, 0,10 , 3,15,4,4\r", "7", "VISIBILITY: Visible", a, true, true, false},
      {"\xC2\xA0" "1,15,0,10,3,15,4,\xE3\x80\x80" "4", "7", "visi bility:hid\tden", a, true, false, true},
      {"-1, +15, 0, 10, 3, 15, 4, 4", "+7", "\xC3\xA9;visibility:visible", VmlAnchor{-1, 15, 0, 10, 3, 15, 4, 4},
       true, true, false},
      {"1, 15, 0, 10, 3, 15, 4, 4, 5", "4294967295", "", std::nullopt, true, false, false},
      {"1, 15, x, 0, 10, 3, 15, 4, 4", "4294967296", "", a, false, false, false},
      {"99999999999999999999, 15, 0, 10, 3, 15, 4, 4", "-1", "", std::nullopt, false, false, false},
      {"-9223372036854775808, 15, 0, 10, 3, 15, 4, 4", "00000000000000000000007", "",
       VmlAnchor{INT64_MIN, 15, 0, 10, 3, 15, 4, 4}, true, false, false},
  };
  for (const Case& c : cases) {
    const std::string client = std::string("<x:Anchor>") + c.anchor + "</x:Anchor><x:Row>" + c.row +
                               "</x:Row><x:Column>1</x:Column>";
    const auto shapes = read_vml_shapes(part(shape("Note", client, std::string("style='") + c.style + "'")));
    if (!c.has_box) {
      EXPECT_TRUE(shapes.empty()) << c.anchor;
      continue;
    }
    ASSERT_EQ(shapes.size(), 1u) << c.anchor;
    EXPECT_EQ(note_of(shapes[0]).anchor, c.want_anchor) << c.anchor;
    EXPECT_EQ(note_of(shapes[0]).visible, c.visible) << c.style;
  }
  // (The style's hiding is read for controls.)
  for (const Case& c : cases) {
    const auto shapes = read_vml_shapes(part(shape("Button", "", std::string("style='") + c.style + "'")));
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_EQ(control_of(shapes[0]).hidden, c.hidden) << c.style;
  }
}

TEST(VmlShapes, ControlFieldsAndFallbacks) {
  const auto shapes = read_vml_shapes(part(
      shape("Scroll",
            "<x:MoveWithCells/><x:Inc>x</x:Inc><x:Val>7</x:Val><x:MultiSel>3;1 3,70000</x:MultiSel>"
            "<x:FmlaMacro>[0]!Go</x:FmlaMacro><x:Horiz/><x:Anchor>1,2,3,4,5,6,7</x:Anchor>",
            "alt=\"a &amp; b\"") +
      shape("Drop", "<x:SizeWithCells>False</x:SizeWithCells><x:FmlaMacro><![CDATA[m]]></x:FmlaMacro>"
                    "<x:Anchor>1, 2, word, 3, 4, 5, 6, 7, 8</x:Anchor>")));
  ASSERT_EQ(shapes.size(), 2u);
  const VmlControlShape& a = control_of(shapes[0]);
  EXPECT_FALSE(a.move_with_cells);
  EXPECT_TRUE(a.size_with_cells);
  EXPECT_EQ(a.inc, 0);  // unreadable: 0, not the default
  EXPECT_EQ(a.val, 7);
  EXPECT_EQ(a.page, 10);
  EXPECT_EQ(a.multi_sel, (std::vector<std::uint16_t>{1, 3}));
  EXPECT_EQ(a.fmla_macro, "Go");
  EXPECT_TRUE(a.horiz);
  EXPECT_EQ(a.anchor, std::nullopt);  // seven numbers
  EXPECT_EQ(a.alt_text, "a & b");
  const VmlControlShape& b = control_of(shapes[1]);
  EXPECT_TRUE(b.size_with_cells);  // the text "False" inverts to true
  EXPECT_EQ(b.drop_lines, 8);
  EXPECT_EQ(b.fmla_macro, "");  // CDATA is not read
  EXPECT_EQ(b.anchor, (VmlAnchor{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(VmlShapes, Captions) {
  const std::string two_paragraphs =
      "<v:textbox><div style='text-align:center'>A</div><div>\n   B   more\n  </div></v:textbox>";
  const std::string fonts =
      "<v:textbox><div><font face=\"Segoe UI\" size=\"220\">Go</font><font face=\"Segoe UI\" size=\"160\">"
      "x</font><font color=\"#FF0000\"><b>red</b></font> tail</div></v:textbox>";
  const auto shapes = read_vml_shapes(part(shape("Label", "", "", two_paragraphs) + shape("Button", "", "", fonts) +
                                           shape("Checkbox", "", "", fonts)));
  ASSERT_EQ(shapes.size(), 3u);
  const auto& runs = control_of(shapes[0]).caption_runs;
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].text, "A");
  EXPECT_EQ(runs[1].text, "\n");
  EXPECT_EQ(runs[2].text, "B   more");
  EXPECT_EQ(control_of(shapes[0]).text_h_align, core::HorizontalAlignment::Center);

  const auto& button = control_of(shapes[1]).caption_runs;
  ASSERT_EQ(button.size(), 4u);
  EXPECT_FALSE(button[0].font);  // Segoe UI 11 is the button's default
  ASSERT_TRUE(button[1].font);
  EXPECT_EQ(button[1].font->size, 8);
  ASSERT_TRUE(button[2].font);
  EXPECT_EQ(button[2].font->bold, true);
  EXPECT_EQ(button[2].font->color, core::Color::rgb(255, 0, 0));
  EXPECT_EQ(button[3].text, " tail");
  const auto& box = control_of(shapes[2]).caption_runs;
  EXPECT_TRUE(box[0].font);   // 11 points is not a check box's default
  EXPECT_FALSE(box[1].font);  // 8 points is
}

TEST(VmlShapes, RawClientDataAndIds) {
  const auto shapes = read_vml_shapes(part(
      "<v:shape id=\"_x0000_s1042\"><x:ClientData ObjectType=\"Button\"><x:Checked>1</x:Checked>"
      "<x:Custom a=\"1\"><x:Inner>t</x:Inner></x:Custom><x:AutoFill>False</x:AutoFill>"
      "<x:Bad><!-- a -- b --></x:Bad></x:ClientData></v:shape>"
      "<v:shape id=\"shape\"><x:ClientData ObjectType=\"Edit\"/></v:shape>"
      // A shape named by its program keeps its number in o:spid, whatever
      // number its name ends in; so does a copy whose id is still the
      // number of the shape it was copied from.
      "<v:shape id=\"Check_x0020_Box_x0020_1\" o:spid=\"_x0000_s1043\"><x:ClientData ObjectType=\"Edit\"/>"
      "</v:shape>"
      "<v:shape id=\"Boxes12\" o:spid=\"_x0000_s1044\"><x:ClientData ObjectType=\"Edit\"/></v:shape>"
      "<v:shape o:spid=\"_x0000_s1045\" id=\"_x0000_s1025\"><x:ClientData ObjectType=\"Edit\"/></v:shape>"
      // An o:spid without a number leaves the id's.
      "<v:shape id=\"_x0000_s1046\" o:spid=\"x\"><x:ClientData ObjectType=\"Edit\"/></v:shape>"));
  ASSERT_EQ(shapes.size(), 6u);
  EXPECT_EQ(shapes[2].shape_id, 1043u);
  EXPECT_EQ(shapes[3].shape_id, 1044u);
  EXPECT_EQ(shapes[4].shape_id, 1045u);
  EXPECT_EQ(shapes[5].shape_id, 1046u);
  EXPECT_EQ(shapes[0].shape_id, 1042u);
  const VmlControlShape& b = control_of(shapes[0]);
  EXPECT_EQ(b.checked, 1);  // read, and kept raw: buttons model no check state
  EXPECT_EQ(b.raw_client_data,
            (std::vector<std::string>{"<x:Checked>1</x:Checked>", "<x:Custom a=\"1\"><x:Inner>t</x:Inner></x:Custom>"}));
  EXPECT_EQ(shapes[1].shape_id, 0u);
}

TEST(VmlShapes, DamagedMarkup) {
  EXPECT_TRUE(read_vml_shapes("").empty());
  EXPECT_TRUE(read_vml_shapes("<<<").empty());
  EXPECT_TRUE(read_vml_shapes(part("<v:shape id=\"a\"/>")).empty());  // never ends
  // A mismatched end tag does not stop reading; one that closes nothing does.
  const auto shapes = read_vml_shapes("<xml><p></q>" + shape("Note", "<x:Row>1</x:Row><x:Column>1</x:Column>") +
                                      "</xml></xml>" + shape("Note", "<x:Row>2</x:Row><x:Column>2</x:Column>"));
  ASSERT_EQ(shapes.size(), 1u);
  EXPECT_EQ(note_of(shapes[0]).row, 1u);
  // What ends the reading early is said; a part read to its end says nothing.
  EXPECT_FALSE(read_vml_shapes_up_to_fault(part(shape("Note", "<x:Row>1</x:Row><x:Column>1</x:Column>"))).fault);
  EXPECT_EQ(read_vml_shapes_up_to_fault(part("<v:shape id=\"_x0000_s7\"><x:ClientData ObjectType=\"Note\">")).fault,
            "the part ends inside shape 7");
  EXPECT_TRUE(read_vml_shapes_up_to_fault("<<<").fault->starts_with("XML error at offset "));
}

// With the notes known, a note's box is kept when it is the first of a cell
// that holds a note; the other shapes are kept as ever.
TEST(VmlShapes, TheBoxesKeptAreThoseOfTheNotes) {
  const NoteCells notes{note_cell_key(1, 1)};
  const std::string box = shape("Note", "<x:Row>1</x:Row><x:Column>1</x:Column>");
  const VmlShapesRead read = read_vml_shapes_up_to_fault(
      part(shape("Note", "<x:Row>2</x:Row><x:Column>1</x:Column>") + box + box + shape("Button", "")), &notes);
  ASSERT_EQ(read.shapes.size(), 2u);
  EXPECT_EQ(note_of(read.shapes[0]).row, 1u);
  EXPECT_EQ(control_of(read.shapes[1]).object_type, "Button");
  EXPECT_EQ(read_vml_shapes(part(box + box)).size(), 2u);
}

TEST(VmlShapes, ValueReaders) {
  for (auto [text, value] : std::initializer_list<std::pair<const char*, bool>>{
           {"false", false}, {" F ", false}, {"0", false}, {"", true}, {"no", true}, {"True", true}}) {
    EXPECT_EQ(parse_vml_bool(text), value) << text;
  }
  EXPECT_EQ(parse_vml_horizontal_alignment("Distributed"), core::HorizontalAlignment::Distributed);
  EXPECT_EQ(parse_vml_horizontal_alignment("general"), std::nullopt);
  EXPECT_EQ(parse_vml_vertical_alignment(" bottom"), core::VerticalAlignment::Bottom);
  EXPECT_EQ(normalize_caption_whitespace("\n  a  b\n  c \n"), "a  b c");
  EXPECT_TRUE(is_modeled_client_data_child("Drop", "DropStyle"));
  EXPECT_FALSE(is_modeled_client_data_child("List", "DropStyle"));
  EXPECT_FALSE(is_modeled_client_data_child("Button", "Checked"));
}

}  // namespace
}  // namespace tabvell::vml
