// Form controls as the writers put them out and the control-properties
// reader takes them in: VML control shapes, properties parts, the worksheet
// controls element, and the control built from an entry, its properties and
// its VML shape.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/drawing/sheet_drawings.h"
#include "core/drawing/worksheet_metrics.h"
#include "core/worksheet.h"
#include "vml/control_properties.h"
#include "vml/control_shapes.h"
#include "vml/controls_element.h"
#include "vml/placed_controls.h"
#include "vml/vml_writer.h"

namespace tabvell::vml {
namespace {

using namespace core;

// Builds sheets and controls in memory and compares the XML that comes out, mostly by searching
// for exact substrings, so line breaks, indents and element order count as much as values. Small
// helpers wrap a control kind into a drawing, and part_of turns a finished worksheet into VML
// text. The later tests go through the properties writer and parser, then join an entry, parsed
// properties and an optional VML shape into one drawing. Indexes are zero-based in the model and
// one-based in the markup, which explains most of the shifted numbers.
DrawingText caption(std::string text) { return drawing_text_from_plain(std::move(text)); }
// The three trailing members start empty. Tests that need raw client data or raw properties set
// them on the result afterwards.
FormControl control(FormControlKind kind, std::optional<std::string> macro = std::nullopt) {
  return FormControl{std::move(kind), std::move(macro), {}, {}, {}};
}
Drawing at(FormControl c, std::int64_t x, std::int64_t y, std::int64_t w = 100, std::int64_t h = 100) {
  Drawing d;
  d.placement = DrawingAnchor{AbsoluteAnchor{x, y, w, h}};
  d.payload = std::move(c);
  return d;
}
// Markers run column, column offset, row, row offset, so this box spans column 1, row 1 to column
// 3, row 2. Without edit_as the control moves and sizes with its cells.
Drawing two_cell(FormControl c, std::optional<EditAs> edit_as = std::nullopt) {
  Drawing d;
  d.placement = DrawingAnchor{TwoCellAnchor{edit_as, {1, 0, 1, 0}, {3, 0, 2, 0}}};
  d.payload = std::move(c);
  return d;
}

// The result is dereferenced unchecked, so the sheet must hold at least one note or control; an
// empty sheet yields no part. Sheet index 0 takes id block 1, whose first shape id is 1 * 1024 + 1
// = 1025.
std::string part_of(const Worksheet& ws, std::size_t sheet_index = 0) {
  return *write_vml_drawing(ws, VmlIdBlocks{static_cast<std::uint32_t>(sheet_index + 1), 1});
}
bool has(const std::string& text, std::string_view needle) { return text.find(needle) != std::string::npos; }

TEST(ControlShapeWriter, ButtonAndCheckboxShapes) {
  Worksheet ws("S");
  ws.drawings().append(two_cell(control(ButtonControl{caption("Button 1")}, "Module1.Go")));
  ws.drawings().append(two_cell(control(CheckboxControl{caption("Tick"), CheckState::Mixed, "$B$2", true})));
  const std::string text = part_of(ws);
  EXPECT_FALSE(has(text, "_x0000_t202"));  // no notes: no note shape type
  EXPECT_TRUE(has(text, "<v:shape id=\"_x0000_s1025\" type=\"#_x0000_t201\" style='position:absolute;\n"));
  EXPECT_TRUE(has(text, "z-index:1;\n  mso-wrap-style:tight'\n"));
  // Font sizes are in twentieths of a point: 220 is the button's 11 points, and the 160 expected
  // for the check box below is 8.
  EXPECT_TRUE(has(text, "   <div style='text-align:center'><font face=\"Segoe UI\" size=\"220\" color=\"auto\">"
                        "Button 1</font></div>\n"));
  // The model holds the macro name bare; the writer adds the [0]! prefix.
  EXPECT_TRUE(has(text, "   <x:FmlaMacro>[0]!Module1.Go</x:FmlaMacro>\n   <x:TextHAlign>Center</x:TextHAlign>\n"
                        "   <x:TextVAlign>Center</x:TextVAlign>\n   <x:AutoFill>False</x:AutoFill>\n"));
  EXPECT_TRUE(has(text, "<x:ClientData ObjectType=\"Checkbox\">"));
  EXPECT_TRUE(has(text, "size=\"160\" color=\"auto\">Tick</font>"));
  // The check state is written as a number, with Mixed as 2. The true passed last to the check box
  // becomes NoThreeD.
  EXPECT_TRUE(has(text, "   <x:Checked>2</x:Checked>\n   <x:FmlaLink>$B$2</x:FmlaLink>\n   <x:NoThreeD/>\n"));
  EXPECT_TRUE(has(text, "_x0000_s1026"));
  EXPECT_TRUE(has(text, "   <x:Anchor>\n    1, 0, 1, 0, 3, 0, 2, 0</x:Anchor>\n"));
  EXPECT_FALSE(has(text, "MoveWithCells"));  // a plain two-cell anchor binds nothing
}

TEST(ControlShapeWriter, KindChildrenAndCellBinding) {
  Worksheet ws("S");
  // The box covers 0 to 1000 both ways, so both option buttons below lie inside it and form one
  // group. Their last argument is set against their order, false on the first and true on the
  // second, to show that the writer works out the group's head itself.
  ws.drawings().append(at(control(GroupBoxControl{caption("G"), false}), 0, 0, 1000, 1000));
  ws.drawings().append(at(control(OptionButtonControl{caption("A"), CheckState::Checked, "C1", false, false}), 10, 10));
  ws.drawings().append(at(control(OptionButtonControl{caption("B"), CheckState::Unchecked, "C1", false, true}), 10, 300));
  ws.drawings().append(two_cell(control(ListBoxControl{{0, 2}, "A1:A5", "D1", ListSelection::Multi, false}),
                                EditAs::OneCell));
  ws.drawings().append(two_cell(control(ListBoxControl{{2}, {}, {}, ListSelection::Single, false})));
  ws.drawings().append(two_cell(control(ListBoxControl{{1}, {}, {}, ListSelection::Extend, false})));
  ws.drawings().append(two_cell(control(DropdownControl{"A1:A5", {}, 1, 12, true})));
  ws.drawings().append(two_cell(control(SpinnerControl{{}, 3, 0, 9, 2})));
  ws.drawings().append(two_cell(control(ScrollbarControl{{}, 3, 0, 9, 2, 4, true})));
  const std::string text = part_of(ws);
  // Only the first option button of the group heads it, whatever was read.
  EXPECT_EQ(text.find("<x:FirstButton/>"), text.rfind("<x:FirstButton/>"));
  // Ids follow append order here: the group box is 1025, button A 1026 and button B 1027. A
  // FirstButton found before 1027 therefore belongs to A.
  EXPECT_LT(text.find("<x:FirstButton/>"), text.find("_x0000_s1027"));
  // These elements work in reverse: their presence says that the control does not move or size
  // with the cells.
  EXPECT_TRUE(has(text, "<x:MoveWithCells/>\n   <x:SizeWithCells/>\n"));  // absolute anchors
  EXPECT_TRUE(has(text, "<x:SizeWithCells/>\n   <x:Anchor>"));
  // Zero-based selections 0 and 2 become 1 and 3. Sel carries only the first of them, and MultiSel
  // the whole list.
  EXPECT_TRUE(has(text, "<x:Sel>1</x:Sel>\n   <x:SelType>Multi</x:SelType>\n   <x:LCT>Normal</x:LCT>\n"
                        "   <x:MultiSel>1,3</x:MultiSel>\n"));
  // Index 2 is written as 3. The closing tag directly after LCT shows that a single-selection list
  // gets no MultiSel.
  EXPECT_TRUE(has(text, "<x:Sel>3</x:Sel>\n   <x:SelType>Single</x:SelType>\n   <x:LCT>Normal</x:LCT>\n"
                        "  </x:ClientData>"));
  // VML spells extended selection "Extend"; other programs read "Extended"
  // as a single-selection list.
  EXPECT_TRUE(has(text, "<x:SelType>Extend</x:SelType>\n   <x:LCT>Normal</x:LCT>\n   <x:MultiSel>2</x:MultiSel>\n"));
  EXPECT_TRUE(has(text, "<x:Sel>2</x:Sel>\n   <x:NoThreeD2/>\n   <x:SelType>Single</x:SelType>\n   <x:LCT>Normal</x:LCT>\n"
                        "   <x:DropStyle>Combo</x:DropStyle>\n   <x:DropLines>12</x:DropLines>\n"));
  // A spinner has no page step of its own, so 10 is written. Dx follows at once because only the
  // horizontal scrollbar below puts Horiz between them.
  EXPECT_TRUE(has(text, "<x:Inc>2</x:Inc>\n   <x:Page>10</x:Page>\n   <x:Dx>22</x:Dx>\n"));  // spinner
  EXPECT_TRUE(has(text, "<x:Inc>2</x:Inc>\n   <x:Page>4</x:Page>\n   <x:Horiz/>\n   <x:Dx>22</x:Dx>\n"));
}

TEST(ControlShapeWriter, TextIsEscapedAndFontsConverted) {
  Worksheet ws("S");
  DrawingText text;
  RunFont font;
  font.size = std::numeric_limits<double>::quiet_NaN();  // treated as absent
  font.bold = true;
  // The line break splits this run over two div paragraphs, and the font and bold tags are closed
  // and opened again around it.
  text.runs.push_back(RichTextRun{"Line1\r\nLine2 & <3>", font});
  RunFont sized;
  // Written as 10.5 * 20 = 210.
  sized.size = 10.5;
  // VML receives a plain RGB value, so the theme colour is resolved to #1F497D on writing.
  sized.color = Color::theme(3, 0);
  sized.name = "A \"B\"";
  text.runs.push_back(RichTextRun{"x", sized});
  FormControl c = control(UnknownControl{"Ed\"it<", text, std::nullopt});
  // Raw fragments are written back except where the writer produces that element itself: Anchor is
  // dropped, Accel stays.
  c.raw_client_data = {"<x:Anchor>1, 2, 3, 4, 5, 6, 7, 8</x:Anchor>", "<x:Accel>65</x:Accel>"};
  Drawing d = two_cell(std::move(c));
  d.meta.alt_text = "say \"hi\" & go";
  d.meta.hidden = true;
  d.meta.locked = false;
  d.meta.printable = false;
  ws.drawings().append(std::move(d));
  const std::string out = part_of(ws);
  EXPECT_TRUE(has(out, "alt=\"say &quot;hi&quot; &amp; go\""));
  EXPECT_TRUE(has(out, ";visibility:hidden;\n"));
  EXPECT_TRUE(has(out, "<x:ClientData ObjectType=\"Ed&quot;it&lt;\">\n   <x:Locked>False</x:Locked>\n"));
  EXPECT_TRUE(has(out, "<div style='text-align:left'><font face=\"Segoe UI\" size=\"160\" color=\"auto\"><b>Line1"
                       "</b></font></div>\n"));
  EXPECT_TRUE(has(out, "<b>Line2 &amp; &lt;3&gt;</b></font><font face=\"A &quot;B&quot;\" size=\"210\" "
                       "color=\"#1F497D\">x</font></div>"));
  EXPECT_TRUE(has(out, "<x:PrintObject>False</x:PrintObject>"));
  EXPECT_TRUE(has(out, "<x:TextVAlign>Top</x:TextVAlign>"));
  EXPECT_TRUE(has(out, "   <x:Accel>65</x:Accel>\n"));
  EXPECT_FALSE(has(out, "1, 2, 3, 4"));  // the writer writes its own anchor
}

TEST(ControlShapeWriter, IdsFollowTheNotesAndTheSheetsBlock) {
  Worksheet ws("S");
  // The label is appended before the notes, so it is first in drawing order although its id comes
  // last.
  ws.drawings().append(two_cell(control(LabelControl{caption("L")})));
  ASSERT_TRUE(ws.drawings().set_comment(0, 0, Comment{"a", {}}));
  ASSERT_TRUE(ws.drawings().set_comment(4, 0, Comment{"a", {}}));
  EXPECT_EQ(vml_shape_count(ws), 3u);
  // Sheet index 2 takes block 3, which starts at 3 * 1024 + 1 = 3073. The two notes use 3073 and
  // 3074, leaving 3075 for the label.
  const std::string text = part_of(ws, 2);
  EXPECT_TRUE(has(text, "data=\"3\""));
  EXPECT_TRUE(has(text, "_x0000_s3075\" type=\"#_x0000_t201\""));  // after the two notes
  // Shapes stack in the order they are written.
  EXPECT_LT(text.find("z-index:1"), text.find("_x0000_s3073"));
}

TEST(ControlProperties, WrittenAttributes) {
  // Joins the pairs in the order returned, so the comparisons below also fix attribute order.
  // Whether an option button heads its group is told by the caller, not read from the control.
  auto attrs = [](FormControl c, bool head = false) {
    std::string out;
    for (const auto& [n, v] : write_form_control_props(c, head)) out += n + "=" + v + " ";
    return out;
  };
  EXPECT_EQ(attrs(control(CheckboxControl{caption("c"), CheckState::Unchecked, {}, false})), "lockText=1 ");
  EXPECT_EQ(attrs(control(OptionButtonControl{caption("o"), CheckState::Checked, "$B$2", false, false}), true),
            "checked=Checked firstButton=1 fmlaLink=$B$2 lockText=1 ");
  // Properties spell this selection "extended", while the VML shape says "Extend"; the two must
  // not be swapped. With several items selected, multiSel is written and sel is not.
  EXPECT_EQ(attrs(control(ListBoxControl{{0, 2}, {}, {}, ListSelection::Extend, false})),
            "dx=22 multiSel=1,3 seltype=extended val=0 ");
  EXPECT_EQ(attrs(control(ListBoxControl{{4}, {}, {}, ListSelection::Single, false})), "dx=22 sel=5 val=0 ");
  EXPECT_EQ(attrs(control(DropdownControl{{}, {}, {}, 12, false})), "dropLines=12 dropStyle=combo dx=22 val=0 ");
  // Minimum 0 and increment 1 are left out; the scrollbar below has 2 for both, and both appear.
  EXPECT_EQ(attrs(control(SpinnerControl{{}, 1, 0, 5, 1})), "dx=22 max=5 page=10 val=1 ");
  EXPECT_EQ(attrs(control(ScrollbarControl{{}, 3, 2, 5, 2, 7, false})), "dx=22 inc=2 max=5 min=2 page=7 val=3 ");
  DrawingText centred = caption("b");
  // Properties have no separate word for this alignment in the output, so it is written as plain
  // center.
  centred.horizontal_alignment = HorizontalAlignment::CenterContinuous;
  EXPECT_EQ(attrs(control(ButtonControl{centred}, "Macro1")), "lockText=1 textHAlign=center macro=[0]!Macro1 ");

  FormControl raw = control(CheckboxControl{caption("c"), CheckState::Unchecked, "A1", false});
  // The modelled link A1 wins over the raw Z9, and the prefixed names and namespace declaration
  // are dropped. Only dx survives, after the modelled attributes.
  raw.raw_properties = {{"fmlaLink", "Z9"}, {"dx", "20"}, {"xmlns:q", "u"}, {"q:foo", "1"}};
  EXPECT_EQ(attrs(raw), "fmlaLink=A1 lockText=1 dx=20 ");
  EXPECT_TRUE(form_control_attribute_names("checkbox").empty());

  const std::string part = form_control_pr_part(control(UnknownControl{"A&B", {}, {}}), false);
  EXPECT_TRUE(part.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<formControlPr "));
  EXPECT_TRUE(part.ends_with("objectType=\"A&amp;B\"/>"));
}

TEST(ControlProperties, ReadAttributes) {
  // The made-up namespace and the x14 prefix show that the root is recognised by its local name.
  auto read = [](std::string attrs) {
    return parse_form_control_pr("<x14:formControlPr xmlns:x14=\"u\" " + attrs + "/>");
  };
  const auto p = read(R"(objectType="CheckBox" checked="checked" sel="abc" inc="abc" page="0" dx="20" )"
                      R"(lockText="1" noThreeD="1" noThreeD2="0" fmlaLink="A1" macro="[0]!Go[0]!x")");
  ASSERT_TRUE(p);
  // The value is matched by case: "checked" is not "Checked" and counts as unchecked.
  EXPECT_EQ(p->checked, 0);
  EXPECT_EQ(p->sel, 0);
  // Unreadable numbers fall back per attribute: inc to 1, sel to 0. A readable 0, as in page, is
  // kept.
  EXPECT_EQ(p->inc, 1);
  EXPECT_EQ(p->page, 0);
  EXPECT_TRUE(p->no_three_d);
  // Only the leading [0]! is removed; a later one is part of the name.
  EXPECT_EQ(p->macro, "Go[0]!x");
  // What the object type does not use is kept as written, whether read or not.
  EXPECT_EQ(p->raw_attributes, (std::vector<std::pair<std::string, std::string>>{
                                   {"sel", "abc"}, {"inc", "abc"}, {"page", "0"}, {"dx", "20"}, {"noThreeD2", "0"}}));
  const auto list = read(R"(objectType="List" seltype="multi" multiSel="3, 1,3;x7" lockText="1")");
  // Anything that is not a digit separates numbers, so "x7" gives 7. The result is sorted and the
  // repeated 3 appears once.
  EXPECT_EQ(list->multi_sel, (std::vector<std::uint16_t>{1, 3, 7}));
  EXPECT_EQ(list->raw_attributes, (std::vector<std::pair<std::string, std::string>>{{"lockText", "1"}}));
  EXPECT_FALSE(parse_form_control_pr("<other/>"));
  EXPECT_FALSE(parse_form_control_pr("<formControlPr objectType=\"Button\""));  // unreadable first
}

TEST(ControlProperties, BuildFromEntryPropertiesAndShape) {
  auto props = [](std::string attrs) { return *parse_form_control_pr("<formControlPr " + attrs + "/>"); };
  ControlEntryFacts entry;
  entry.name = "List 1";
  entry.locked = false;
  const auto list = build_form_control(entry, props(R"(objectType="List" seltype="multi" multiSel="1,3,5")"), nullptr);
  ASSERT_TRUE(list);
  // One-based 1, 3, 5 from the properties become zero-based 0, 2, 4.
  EXPECT_EQ(std::get<ListBoxControl>(list->form_control()->kind).selected, (std::vector<std::uint16_t>{0, 2, 4}));
  EXPECT_EQ(list->meta.name, "List 1");
  EXPECT_FALSE(list->meta.locked);
  // With no shape to supply a position, the anchor is a default one.
  EXPECT_EQ(std::get<TwoCellAnchor>(*list->anchor()), TwoCellAnchor{});

  // Option buttons have no mixed state, so Mixed is taken as Checked.
  const auto radio = build_form_control(entry, props(R"(objectType="Radio" checked="Mixed")"), nullptr);
  EXPECT_EQ(std::get<OptionButtonControl>(radio->form_control()->kind).state, CheckState::Checked);
  const auto single = build_form_control(entry, props(R"(objectType="List" seltype="Multi" sel="3")"), nullptr);
  EXPECT_EQ(std::get<ListBoxControl>(single->form_control()->kind).selection, ListSelection::Single);
  const auto edit = build_form_control(entry, props(R"(objectType="Edit")"), nullptr);
  EXPECT_EQ(std::get<UnknownControl>(edit->form_control()->kind).object_type, "Edit");
  // A blank type, a note, an ActiveX object and a missing type all give no control, whereas an
  // unfamiliar type such as Edit is kept as unknown.
  for (const char* type : {R"(objectType="   ")", R"(objectType="NOTE")", R"(objectType="ActiveX")", ""}) {
    EXPECT_FALSE(build_form_control(entry, props(type), nullptr)) << type;
  }

  VmlControlShape shape;
  shape.object_type = "NOTE";
  // A shape that is a note rules the control out even though the properties say Button.
  EXPECT_FALSE(build_form_control(entry, props(R"(objectType="Button")"), &shape));
  shape.object_type = "Button";
  shape.caption_runs = {RichTextRun{"Go", std::nullopt}};
  shape.fmla_macro = "FromShape";
  shape.anchor = VmlAnchor{1, 0, 2, 0, 3, 0, 4, 0};
  shape.hidden = true;
  // Sources are combined: vertical alignment comes from the properties, while caption, macro,
  // anchor and hidden state come from the shape, the only one giving them here.
  const auto button = build_form_control(entry, props(R"(objectType="Button" textVAlign="bottom")"), &shape);
  ASSERT_TRUE(button);
  EXPECT_EQ(form_control_caption_text(*button->form_control()), "Go");
  EXPECT_EQ(form_control_caption(*button->form_control())->vertical_alignment, VerticalAlignment::Bottom);
  EXPECT_EQ(button->form_control()->macro_name, "FromShape");
  EXPECT_TRUE(button->meta.hidden.value_or(false));
  EXPECT_EQ(std::get<TwoCellAnchor>(*button->anchor()).from.col, 1u);
}

TEST(ControlsElement, EntriesWithNamesIdsAndAnchors) {
  Worksheet ws("S");
  ws.set_default_column_width(8.43);  // 64 pixels
  Drawing button = two_cell(control(ButtonControl{caption("b")}, "Go"));
  button.meta.name = "A & \"B\" <c>";
  ws.drawings().append(std::move(button));
  Drawing box = two_cell(control(CheckboxControl{}), EditAs::Absolute);
  box.meta.locked = false;
  box.meta.printable = false;
  box.meta.alt_text = "it's";
  ws.drawings().append(std::move(box));
  Drawing one;
  one.placement = DrawingAnchor{OneCellAnchor{{0, 0, 0, 0}, 2000000, 100}};
  one.payload = control(GroupBoxControl{});
  ws.drawings().append(std::move(one));
  // Collect only after the last append: the result refers to the sheet's drawings, and the entries
  // below point into this vector, so both must outlive the write call.
  const std::vector<PlacedControl> placed = collect_placed_drawings(ws);
  std::vector<ControlElementEntry> entries;
  for (std::size_t i = 0; i < placed.size(); ++i) {
    // The number in a default name is the caller's. The unnamed check box at index 1 becomes
    // "Check Box 4", matching its rId4.
    const std::string name = placed[i].drawing->meta.name.value_or(control_default_name(*placed[i].control, i + 3));
    entries.push_back({"rId" + std::to_string(i + 3), name, 1027 + i, &placed[i]});
  }
  const std::string text = write_controls_element(entries, core::WorksheetMetrics(ws));
  EXPECT_TRUE(text.starts_with("<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/"
                               "markup-compatibility/2006\"><mc:Choice Requires=\"x14\"><controls>"));
  // Here the attributes state binding directly, the reverse of the VML elements: a plain two-cell
  // anchor sets both to 1, and an absolute one sets neither.
  EXPECT_TRUE(has(text, "<control shapeId=\"1027\" r:id=\"rId3\" name=\"A &amp; &quot;B&quot; &lt;c&gt;\">"
                        "<controlPr defaultSize=\"0\" macro=\"[0]!Go\" autoFill=\"0\" autoPict=\"0\">"
                        "<anchor moveWithCells=\"1\" sizeWithCells=\"1\">"));
  // The fallback repeats id, relationship and name but leaves out controlPr and its anchor.
  EXPECT_TRUE(has(text, "<mc:Fallback><control shapeId=\"1027\" r:id=\"rId3\" name=\"A &amp; &quot;B&quot; "
                        "&lt;c&gt;\"/></mc:Fallback>"));
  EXPECT_TRUE(has(text, "name=\"Check Box 4\"><controlPr defaultSize=\"0\" locked=\"0\" print=\"0\" "
                        "altText=\"it's\" autoFill=\"0\" autoLine=\"0\" autoPict=\"0\"><anchor>"));
  // A one-cell anchor 2,000,000 EMU wide ends inside column D (3 × 609,600).
  EXPECT_TRUE(has(text, "<anchor moveWithCells=\"1\"><from><xdr:col>0</xdr:col><xdr:colOff>0</xdr:colOff>"));
  // Three columns take 1,828,800 EMU, leaving 2,000,000 - 1,828,800 = 171,200 as the offset into
  // column index 3.
  EXPECT_TRUE(has(text, "<to><xdr:col>3</xdr:col><xdr:colOff>171200</xdr:colOff>"));
  EXPECT_TRUE(text.ends_with("</controls></mc:Choice></mc:AlternateContent>"));
  EXPECT_EQ(control_default_name(control(UnknownControl{"Edit", {}, {}}), 2), "Edit 2");
  // A reference that already has a bracketed workbook prefix is left as it is.
  EXPECT_EQ(macro_ref_with_prefix("[1]!Go"), "[1]!Go");
}

}  // namespace
}  // namespace tabvell::vml
