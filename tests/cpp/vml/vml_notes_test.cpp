// Notes joined with the sheet's drawings in VML order, controls built from
// VML shapes, the raw fragment rule, the VML part written for notes, and the
// streamed read of a part with its plain note shapes read from the window
// held to the read through events.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "core/drawing/drawing_build.h"
#include "core/drawing/sheet_drawings.h"
#include "core/worksheet.h"
#include "vml/client_data.h"
#include "vml/vml_notes.h"
#include "vml/vml_writer.h"

namespace tabvell::vml {
namespace {

using namespace core;

VmlShape note(std::uint32_t row, std::uint16_t col, bool visible = false, std::optional<VmlAnchor> anchor = {}) {
  return VmlShape{0, VmlNote{anchor, row, col, visible}};
}

VmlShape control(std::uint32_t id) { return VmlShape{id, VmlControlShape{}}; }

CommentEntry comment(std::uint32_t row, std::uint16_t col, std::string text) {
  return CommentEntry{row, col, Comment{"a", drawing_text_from_plain(std::move(text))}};
}

SheetDrawingEntry control_entry(std::uint32_t id) {
  Drawing d;
  d.payload = FormControl{ButtonControl{drawing_text_from_plain(std::to_string(id))}, {}, {}, {}, {}};
  return SheetDrawingEntry{std::move(d), id};
}

// Each drawing as the text of its note or the caption of its control.
std::vector<std::string> labels(const std::vector<Drawing>& drawings) {
  std::vector<std::string> out;
  for (const Drawing& d : drawings) {
    out.push_back(d.comment() ? comment_plain_text(*d.comment()) : *form_control_caption_text(*d.form_control()));
  }
  return out;
}

// A streamed read, the part given `piece` bytes at a time, as text: what it
// keeps of the markup, the boxes kept with where they stood, and how it ended.
std::string shown(std::string_view part, const std::vector<CommentEntry>& comments, bool scanned, std::size_t piece) {
  std::size_t at = 0;
  const ShownVml read = read_shown_vml(
      [&](char* out, std::size_t size, std::size_t& got) {
        got = std::min(size, part.size() - at);
        std::memcpy(out, part.data() + at, got);
        at += got;
        return true;
      },
      comments, scanned, piece);
  std::string out = read.text + "\n";
  for (std::size_t i = 0; i < read.note_boxes.size(); ++i) {
    const VmlShape& s = read.note_boxes[i];
    const VmlNote& n = *s.note();
    out += std::to_string(s.shape_id) + " " + std::to_string(n.row) + "," + std::to_string(n.column) +
           (n.visible ? " shown" : "") + " at " + std::to_string(read.note_box_at[i]);
    if (n.anchor) out += " anchor " + std::to_string(n.anchor->left_column) + "," + std::to_string(n.anchor->bottom_offset);
    out += "\n";
  }
  return out + (read.fault ? *read.fault : "read whole");
}

// The plain markup of note shapes (as Excel and xlsxwriter write them, and
// as bare as they come) is read from the reader's window; what it reads
// there is what the events read, for every form a shape takes - those it
// reads and those it leaves to the events - and wherever the window cuts.
TEST(VmlNotes, PlainShapesReadAsTheirEvents) {
  const std::string excel =
      "<v:shape id=\"_x0000_s1025\" type=\"#_x0000_t202\"\n style='position:absolute;margin-left:59.25pt;"
      "width:96pt;height:55.5pt;z-index:1;visibility:hidden'\n fillcolor=\"#ffffe1\" o:insetmode=\"auto\">\n"
      " <v:fill color2=\"#ffffe1\"/>\n <v:shadow on=\"t\" color=\"black\" obscured=\"t\"/>\n"
      " <v:path o:connecttype=\"none\"/>\n <v:textbox style='mso-direction-alt:auto'>\n"
      "  <div style='text-align:left'></div>\n </v:textbox>\n <x:ClientData ObjectType=\"Note\">\n"
      "  <x:MoveWithCells/>\n  <x:SizeWithCells/>\n  <x:Anchor>\n   1, 15, 0, 10, 3, 15, 4, 4</x:Anchor>\n"
      "  <x:AutoFill>False</x:AutoFill>\n  <x:Row>0</x:Row>\n  <x:Column>1</x:Column>\n </x:ClientData>\n</v:shape>";
  const auto bare = [](int row, std::string_view extra = "") {
    return "<v:shape id=\"_x0000_s" + std::to_string(2000 + row) + "\"><x:ClientData ObjectType=\"Note\">" +
           std::string(extra) + "<x:Row>" + std::to_string(row) + "</x:Row><x:Column>1</x:Column></x:ClientData></v:shape>";
  };
  const std::string head = "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\""
                           " xmlns:x=\"urn:schemas-microsoft-com:office:excel\">\n <o:shapelayout v:ext=\"edit\">"
                           "<o:idmap v:ext=\"edit\" data=\"1\"/></o:shapelayout>\n";
  const std::vector<std::string> bodies = {
      excel + "\n" + bare(2) + bare(3, "<x:Visible/>") + bare(2) + bare(9) + "\n",
      // Forms left to the events: a reference, a comment, CDATA, a shape in
      // a shape, a tab in a value, a name with a dot, a space before ">" of
      // an end tag, an end tag naming another element, a carriage return.
      bare(2, "<x:Anchor>1,2,3,4,5,6,7,&#56;</x:Anchor>") + bare(3, "<!-- c -->") + bare(4, "<x:X><![CDATA[a]]></x:X>") +
          "<v:shape id=\"_x0000_s7\"><v:shape id=\"_x0000_s8\"/>" + bare(5).substr(27) + bare(6, "<x:Y a=\"\t\"/>") +
          bare(7, "<x:Y.Z/>") + bare(8, "<x:Visible></x:Visible >") + bare(9, "<x:A></x:B>") + bare(10, "<x:Row>\r11</x:Row>"),
      // Shapes of other kinds, and notes in forms the boxes differ by: a
      // button, no client data, an empty shape and empty client data, two
      // anchors, a note's type in other letters, a box in a text box.
      "<v:shape id=\"_x0000_s3000\"><x:ClientData ObjectType=\"Button\"><x:Anchor>1,2,3,4,5,6,7,8</x:Anchor>"
      "<x:FmlaMacro>[0]!Go</x:FmlaMacro></x:ClientData></v:shape>"
      "<v:shape id=\"_x0000_s3001\"><v:fill/></v:shape><v:shape id=\"_x0000_s3002\"/>"
      "<v:shape id=\"_x0000_s3003\"><x:ClientData ObjectType=\"Note\"/></v:shape>" +
          bare(2, "<x:Anchor>1,2,3,4,5,6,7,8</x:Anchor><x:Anchor>9,2,3,4,5,6,7,80</x:Anchor><x:Visible>no</x:Visible>") +
          bare(3).replace(bare(3).find("Note"), 4, "note") +
          "<v:shape id=\"_x0000_s3004\"><v:textbox><x:ClientData ObjectType=\"Note\"><x:Row>4</x:Row><x:Column>1"
          "</x:Column></x:ClientData></v:textbox></v:shape>" + bare(5, "<x:Custom><x:Inner>t</x:Inner></x:Custom>"),
  };
  const std::vector<CommentEntry> comments = {comment(0, 1, "a"), comment(2, 1, "b"), comment(3, 1, "c"),
                                              comment(4, 1, "d"), comment(5, 1, "e"), comment(7, 1, "f"),
                                              comment(9, 1, "g"), comment(10, 1, "h")};
  for (const std::string& body : bodies) {
    for (const std::string& part : {head + body + "</xml>", head + body, head + body.substr(0, body.size() / 2),
                                    head + body + "</xml></xml>", head + body + std::string(1, '\0') + "</xml>"}) {
      const std::string events = shown(part, comments, false, 64 * 1024);
      for (const std::size_t piece : {std::size_t{64} * 1024, std::size_t{7}, std::size_t{100}, std::size_t{613}}) {
        EXPECT_EQ(shown(part, comments, true, piece), events) << piece << "\n" << part;
      }
    }
  }
  // The plain shapes were read: the Excel shape's box is kept as its events
  // keep it.
  const std::string read = shown(head + bodies[0] + "</xml>", comments, true, 64 * 1024);
  EXPECT_NE(read.find("1025 0,1 at"), std::string::npos) << read;
  EXPECT_NE(read.find("2003 3,1 shown at"), std::string::npos) << read;
}

TEST(VmlNotes, NotesFollowTheirControlsInVmlOrder) {
  const std::vector<VmlShape> shapes = {note(0, 0), control(5), note(1, 0), control(7), note(2, 0)};
  auto comments = [] { return std::vector{comment(0, 0, "A"), comment(1, 0, "B"), comment(2, 0, "C")}; };
  std::vector<SheetDrawingEntry> five_seven;
  five_seven.push_back(control_entry(5));
  five_seven.push_back(control_entry(7));
  EXPECT_EQ(labels(merge_vml_drawings(std::move(five_seven), comments(), shapes)),
            (std::vector<std::string>{"A", "5", "B", "7", "C"}));
  std::vector<SheetDrawingEntry> seven_five;
  seven_five.push_back(control_entry(7));
  seven_five.push_back(control_entry(5));
  EXPECT_EQ(labels(merge_vml_drawings(std::move(seven_five), comments(), shapes)),
            (std::vector<std::string>{"A", "7", "C", "5", "B"}));
}

TEST(VmlNotes, CommentsMeetTheirNotes) {
  // Two comments on B2 and one note there; a note without comment; a
  // comment without note, which comes last in the default box.
  const auto merged = merge_vml_drawings(
      {}, {comment(1, 1, "first"), comment(1, 1, "second"), comment(9, 9, "alone")},
      {note(1, 1, true, VmlAnchor{1, 15, 0, 10, 3, 15, 4, 4}), note(3, 3)});
  ASSERT_EQ(labels(merged), (std::vector<std::string>{"first", "alone"}));
  EXPECT_EQ(merged[0].meta.hidden, false);
  const auto& box = std::get<TwoCellAnchor>(*merged[0].anchor());
  EXPECT_EQ(box.from, (AnchorMarker{1, 142875, 0, 95250}));
  EXPECT_EQ(box.to, (AnchorMarker{3, 142875, 4, 38100}));
  EXPECT_EQ(box.edit_as, std::nullopt);
  EXPECT_EQ(merged[1].meta.hidden, true);
  EXPECT_EQ(std::get<TwoCellAnchor>(*merged[1].anchor()), default_note_anchor(9, 9));
}

TEST(VmlNotes, ControlsFromVmlShapes) {
  auto from = [](std::string type, auto edit) {
    VmlControlShape s;
    s.object_type = std::move(type);
    edit(s);
    return control_from_vml_shape(s);
  };
  auto none = [](VmlControlShape&) {};
  const auto checkbox = from("Checkbox", [](VmlControlShape& s) { s.checked = 3; });
  EXPECT_EQ(std::get<CheckboxControl>(checkbox->form_control()->kind).state, CheckState::Checked);
  EXPECT_EQ(std::get<UnknownControl>(from("CheckBox", none)->form_control()->kind).object_type, "CheckBox");
  EXPECT_TRUE(from("Drop", [](VmlControlShape& s) { s.lct = "Normal"; }));
  EXPECT_FALSE(from("Drop", [](VmlControlShape& s) { s.lct = "Other"; }));
  EXPECT_FALSE(from("Pict", none));
  EXPECT_FALSE(from("NOTE", none));
  EXPECT_FALSE(from("Button", [](VmlControlShape& s) { s.ui_obj = true; }));
  const auto multi = from("List", [](VmlControlShape& s) {
    s.sel_type = "Multi";
    s.multi_sel = {0, 2, 4};
  });
  EXPECT_EQ(std::get<ListBoxControl>(multi->form_control()->kind).selected, (std::vector<std::uint16_t>{1, 3}));
  const auto single = from("List", [](VmlControlShape& s) {
    s.sel_type = "Multi";
    s.sel = 3;
  });
  EXPECT_EQ(std::get<ListBoxControl>(single->form_control()->kind).selected, (std::vector<std::uint16_t>{2}));
  // VML spells extended selection "Extend"; "Extended" is read as it too.
  for (const char* extend : {"Extend", "Extended"}) {
    const auto extended = from("List", [&](VmlControlShape& s) { s.sel_type = extend; });
    EXPECT_EQ(std::get<ListBoxControl>(extended->form_control()->kind).selection, ListSelection::Extend) << extend;
  }
  EXPECT_FALSE(from("   ", none));
  const auto mixed = from("Radio", [](VmlControlShape& s) { s.checked = 2; });
  EXPECT_EQ(std::get<OptionButtonControl>(mixed->form_control()->kind).state, CheckState::Checked);

  EXPECT_EQ(std::get<TwoCellAnchor>(*from("Edit", none)->anchor()), TwoCellAnchor{});
  const auto absolute = from("Edit", [](VmlControlShape& s) {
    s.anchor = VmlAnchor{};
    s.move_with_cells = false;
  });
  EXPECT_EQ(std::get<TwoCellAnchor>(*absolute->anchor()).edit_as, EditAs::Absolute);
}

TEST(VmlNotes, RawFragmentRule) {
  struct Case {
    const char* fragment;
    const char* message;  // the start of the message; empty for success
  };
  for (const Case& c : {
           Case{"<x:A/>", ""},
           Case{" \n<x:A><!-- c --><![CDATA[d]]></x:A>\t", ""},
           Case{"<x:A/><x:B/>", "raw ClientData fragment must contain exactly one element: "},
           Case{"t<x:A/>", "raw ClientData fragment must contain exactly one element: "},
           Case{"<!-- c --><x:A/>", "raw ClientData fragment must start with its element, found a comment: "},
           Case{"<x:A>", "raw ClientData fragment has an unclosed element: "},
           Case{"", "raw ClientData fragment must contain an element: "},
           Case{"<x:A></x:B>", "raw ClientData fragment is not well-formed XML ("},
           Case{"<?xml version=\"1.0\"?><x:A/>", "raw ClientData fragment must not contain an XML declaration"},
           Case{"<x:A>]]></x:A>", "raw ClientData fragment contains a literal ]]> in text: "},
       }) {
    const auto r = validate_raw_client_data(c.fragment);
    if (*c.message == 0) {
      EXPECT_TRUE(r) << c.fragment << ": " << r.error();
    } else {
      ASSERT_FALSE(r) << c.fragment;
      EXPECT_TRUE(r.error().starts_with(c.message)) << r.error();
      EXPECT_TRUE(r.error().ends_with(c.fragment)) << r.error();
    }
  }
  EXPECT_EQ(check_xml_text("a\x01").error(), "character U+0001 is not permitted in XML");
  EXPECT_EQ(check_xml_text("\xff").error(), "content is not valid UTF-8");
}

TEST(VmlWriter, IdBlocksNeverCollide) {
  const std::vector<std::size_t> counts = {3, 0, 1023, 1024, 5000, 1};
  const auto blocks = plan_vml_id_blocks(counts);
  EXPECT_EQ(blocks[0].first, 1u);
  EXPECT_EQ(blocks[0].count, 1u);
  EXPECT_EQ(blocks[2].first, 3u);  // the sheet's own place
  EXPECT_EQ(blocks[2].count, 1u);  // ids 3073 .. 4095
  EXPECT_EQ(blocks[3].first, 4u);
  EXPECT_EQ(blocks[3].count, 2u);  // ids 4097 .. 5120 reach into block 5
  EXPECT_EQ(blocks[4].first, 6u);
  EXPECT_EQ(blocks[5].first, 6u + blocks[4].count);
  for (std::size_t i = 0; i < counts.size(); ++i) {
    if (!counts[i]) continue;
    const std::uint64_t last = blocks[i].first_shape_id() + counts[i] - 1;
    EXPECT_LT(last, std::uint64_t{blocks[i].first + blocks[i].count} * 1024) << i;
  }
}

TEST(VmlWriter, NotesPart) {
  Worksheet ws("S");
  ws.set_default_column_width(8.43);  // 64 pixels
  ASSERT_TRUE(ws.drawings().set_comment(4, 1, Comment{"a", {}}));  // B5
  ASSERT_TRUE(ws.drawings().set_comment(0, 0, Comment{"a", {}}));  // A1
  ASSERT_TRUE(ws.drawings().set_comment(2, 0, Comment{"a", {}}));  // A3
  std::get<TwoCellAnchor>(*ws.drawings()[1].anchor()) = TwoCellAnchor{std::nullopt, {2, 0, 1, 0}, {4, 0, 5, 0}};
  ws.drawings()[1].meta.hidden = false;
  const std::string text = *write_vml_drawing(ws, VmlIdBlocks{3, 1});
  EXPECT_NE(text.find("<o:idmap v:ext=\"edit\" data=\"3\"/>"), std::string::npos);
  const auto at = [&](std::string_view needle) { return text.find(needle); };
  // Ids follow the cells' order, z-indexes the drawing order.
  EXPECT_LT(at("_x0000_s3075"), at("_x0000_s3073"));
  EXPECT_LT(at("_x0000_s3073"), at("_x0000_s3074"));
  EXPECT_NE(at("margin-left:96pt;margin-top:15pt;width:96pt;height:60pt;z-index:2;visibility:visible'"),
            std::string::npos);
  EXPECT_NE(at("<x:Anchor>2, 0, 1, 0, 4, 0, 5, 0</x:Anchor>"), std::string::npos);
  EXPECT_EQ(text.find("<x:Visible/>"), text.rfind("<x:Visible/>"));  // the one shown note only
  EXPECT_EQ(text.find("_x0000_t201"), std::string::npos);
  EXPECT_TRUE(text.ends_with("</xml>"));
  EXPECT_FALSE(write_vml_drawing(Worksheet("E"), VmlIdBlocks{1, 1}));
  EXPECT_EQ(format_vml_points(0), "0");
  EXPECT_EQ(format_vml_points(1), "0.75");
  EXPECT_EQ(format_vml_points(10), "7.5");
  EXPECT_EQ(format_vml_points(133), "99.75");
}

}  // namespace
}  // namespace tabvell::vml
