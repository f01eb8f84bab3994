// Payload checks (anchors, shapes, form controls), image formats, the shape
// snapshots the writers rely on, and the text and colour forms of the
// drawing writers.
#include <gtest/gtest.h>

#include "core/drawing/drawing_validation.h"

namespace tabvell::core {
namespace {

// An empty text stands for a valid payload, so accepted and rejected cases can share one expected
// column.
std::string check(const DrawingPayload& payload) {
  auto r = validate_drawing_payload(payload);
  return r ? "" : r.error().display();
}

std::string check(const DrawingAnchor& anchor) {
  auto r = validate_anchor(anchor);
  return r ? "" : r.error().display();
}

// Leaves the last three members empty, so a table row shows only the kind and the macro under
// test.
FormControl control(FormControlKind kind, std::optional<std::string> macro = std::nullopt) {
  return FormControl{std::move(kind), std::move(macro), {}, {}, {}};
}

TEST(DrawingValidation, Anchors) {
  // A marker lists column, column offset, row and row offset. Equal end points are accepted, so an
  // anchor may have no extent.
  EXPECT_EQ(check(TwoCellAnchor{std::nullopt, {1, 5, 2, 0}, {1, 5, 2, 0}}), "");
  // Both markers lie in column 1, so the offsets decide: 4 is before 5, which makes the anchor
  // reversed.
  EXPECT_EQ(check(TwoCellAnchor{std::nullopt, {1, 5, 2, 0}, {1, 4, 2, 0}}), "drawing anchor endpoints are reversed");
  // Negative offsets inside a marker are accepted, unlike the negative sizes and absolute values
  // rejected below.
  EXPECT_EQ(check(TwoCellAnchor{std::nullopt, {0, -5, 0, -5}, {0, -5, 0, -5}}), "");
  EXPECT_EQ(check(TwoCellAnchor{std::nullopt, {0, 0, 0, 0}, {0, 0, 1048576, 0}}),
            "Row index 1048576 out of bounds (max: 1048575)");
  EXPECT_EQ(check(OneCellAnchor{{16384, 0, 0, 0}, 1, 1}), "Column index 16384 out of bounds (max: 16383)");
  EXPECT_EQ(check(OneCellAnchor{{0, 0, 0, 0}, -1, 0}), "drawing anchor dimensions cannot be negative");
  EXPECT_EQ(check(AbsoluteAnchor{0, -1, 0, 0}), "absolute drawing anchor values cannot be negative");
}

TEST(DrawingValidation, PayloadsAndFormControls) {
  Shape blank;
  // A name made of blanks counts as empty; the cell link and macro name below follow the same
  // rule.
  blank.geometry = "  ";
  EXPECT_EQ(check(Box<Shape>(blank)), "shape preset name cannot be empty");
  Shape wide;
  wide.line.width_emu = -1;
  EXPECT_EQ(check(Box<Shape>(wide)), "shape line width cannot be negative");
  EXPECT_EQ(check(DrawingComment{1048576, 0, "", {}, std::nullopt}), "Row index 1048576 out of bounds (max: 1048575)");

  ListBoxControl two_single;
  // The selection mode is left at its default, which allows one item, so two sorted indices are
  // enough to fail.
  two_single.selected = {1, 2};
  ListBoxControl unsorted;
  unsorted.selection = ListSelection::Multi;
  // The repeated 2 breaks the uniqueness rule. Multi is needed so that the single-select rule does
  // not apply.
  unsorted.selected = {2, 2};
  ListBoxControl max_index;
  // A single entry satisfies the selection mode, leaving only the index limit of 65534 to be
  // exceeded.
  max_index.selected = {65535};
  DropdownControl no_lines;
  no_lines.lines = 0;
  ScrollbarControl out_of_range;
  // The minimum keeps its default of 0, which is why the message reads 0 <= 5 <= 3.
  out_of_range.value = 5, out_of_range.max = 3;
  ScrollbarControl no_page;
  no_page.page = 0;
  SpinnerControl no_increment;
  no_increment.increment = 0;
  CheckboxControl blank_link;
  blank_link.cell_link = " ";
  OptionButtonControl mixed;
  mixed.state = CheckState::Mixed;
  struct Case {
    FormControl control;
    const char* text;
  };
  // The unknown types are matched without regard to case or outer blanks, as " ActiveX " and
  // "NOTE" show. The default scrollbar is accepted, so the two scrollbar failures come from the
  // fields changed above.
  const Case cases[] = {
      {control(ButtonControl{}, " "), "macro name cannot be empty"},
      {control(blank_link), "cell link cannot be empty"},
      {control(mixed), "option buttons cannot use the mixed state"},
      {control(two_single), "single-select list boxes can select at most one item"},
      {control(unsorted), "list selection indices must be sorted and unique"},
      {control(max_index), "list selection index 65535 exceeds the maximum of 65534"},
      {control(no_lines), "dropdown lines must be greater than zero"},
      {control(out_of_range), "control requires min <= value <= max, got 0 <= 5 <= 3"},
      {control(no_page), "scrollbar page must be greater than zero"},
      {control(no_increment), "control increment must be greater than zero"},
      {control(UnknownControl{" ActiveX ", {}, {}}), "ActiveX/OLE controls cannot be represented as unknown Forms controls"},
      {control(UnknownControl{"NOTE", {}, {}}), "cell-comment Note shapes are not unknown Forms controls"},
      {control(UnknownControl{"", {}, {}}), "unknown control object type cannot be empty"},
      {control(UnknownControl{"Edit", {}, {}}), ""},
      {control(ScrollbarControl{}), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(check(c.control), c.text);
  EXPECT_TRUE(is_ole_object_type(" Pict "));
  EXPECT_FALSE(is_ole_object_type(""));

  const FormControl box = control(CheckboxControl{drawing_text_from_plain("Go"), CheckState::Checked, "$A$1", false});
  EXPECT_EQ(form_control_caption_text(box), "Go");
  EXPECT_EQ(form_control_cell_link(box), "$A$1");
  // A kind without a caption or a cell link gives nullopt, so callers can ask without checking the
  // kind first.
  EXPECT_EQ(form_control_caption_text(control(ListBoxControl{})), std::nullopt);
  EXPECT_EQ(form_control_cell_link(control(ButtonControl{})), std::nullopt);
}

TEST(DrawingModel, ImageFormatsFromExtensions) {
  EXPECT_EQ(image_format_from_extension("JPG"), ImageFormat::Jpeg);
  EXPECT_EQ(image_format_from_extension("Jpeg"), ImageFormat::Jpeg);
  EXPECT_EQ(image_format_from_extension("TIF"), ImageFormat::Tiff);
  EXPECT_EQ(image_format_from_extension("svg"), ImageFormat::Svg);
  // The whole extension must match, without its dot; a near miss such as jpe gives nullopt.
  for (const char* none : {"jpe", "svgz", ".png", ""}) EXPECT_EQ(image_format_from_extension(none), std::nullopt);
  EXPECT_EQ(image_content_type(ImageFormat::Emf), "image/x-emf");
}

TEST(DrawingModel, ShapeSnapshotsTellWhatChanged) {
  Shape built = default_shape();
  // Without a snapshot every part counts as unchanged. That answer alone therefore does not mean
  // there is preserved XML to write back, as the next check shows.
  EXPECT_TRUE(shape_fill_unchanged(built) && shape_line_unchanged(built) && shape_text_unchanged(built));
  EXPECT_FALSE(built.preserved_properties_xml || built.text_as_read);

  Shape read = default_shape();
  read.fill = ShapeFill::solid_color(Color::rgb(1, 2, 3));
  // Attaching records the current fill and line, so it must come after the fill as read and before
  // the edit. Here 1, 2, 3 is recorded and 9, 9, 9 is then seen as a change.
  attach_preserved_shape_properties(read, "<a:solidFill/>");
  // Even a missing text body is recorded, so that text added later is noticed.
  attach_preserved_text_body(read, std::nullopt);  // read without text
  read.fill = ShapeFill::solid_color(Color::rgb(9, 9, 9));
  EXPECT_FALSE(shape_fill_unchanged(read));
  EXPECT_TRUE(shape_line_unchanged(read));
  EXPECT_TRUE(shape_geometry_unchanged(read));
  EXPECT_TRUE(shape_text_unchanged(read));
  read.text = drawing_text_from_plain("new");
  EXPECT_FALSE(shape_text_unchanged(read));
}

TEST(DrawingModel, WriterTextAndColourForms) {
  DrawingText text;
  // Paragraphs get plain centring for this cell alignment.
  text.horizontal_alignment = HorizontalAlignment::CenterContinuous;
  RunFont font;
  // An underline of None is carried over as no value at all.
  font.underline = UnderlineStyle::None;
  font.vertical_align = FontVerticalAlign::Subscript;
  font.color = Color::indexed(2);
  text.runs.push_back({"x", font});
  const ParagraphText p = copy_rich_text_with_alignment(text);
  EXPECT_EQ(p.alignment, ParagraphAlignment::Center);
  EXPECT_EQ(p.runs[0].underline, std::nullopt);
  EXPECT_EQ(p.runs[0].baseline, -25000);
  EXPECT_EQ(p.runs[0].color, (ControlColor{Rgb{0xFF, 0, 0}}));
  // The alpha value 1 is dropped and only red, green and blue remain.
  EXPECT_EQ(control_color_from_color(Color::argb(1, 2, 3, 4)), (ControlColor{Rgb{2, 3, 4}}));
  // An index outside the palette gives black, while the automatic colour below gives no colour.
  EXPECT_EQ(control_color_from_color(Color::indexed(200)), (ControlColor{Rgb{0, 0, 0}}));
  EXPECT_EQ(control_color_from_color(Color::automatic()), std::nullopt);
  // Covers the opposite direction, from paragraph to cell alignment, with no runs present.
  EXPECT_EQ(copy_text_runs_with_alignment({}, ParagraphAlignment::Distributed, VerticalAlignment::Bottom)
                .horizontal_alignment,
            HorizontalAlignment::Distributed);
}

}  // namespace
}  // namespace tabvell::core
