/*
 * Assembles the controls block as one string, wrapping the whole block and also each control in
 * its own AlternateContent. Each entry carries its properties and a two-cell anchor in the Choice
 * branch and only its identifying attributes in the Fallback. The shape ids and relationship ids
 * come from the caller and must match the VML part and the sheet's relationships. The r, xdr and
 * x14 prefixes are used without being declared here, so the enclosing worksheet element has to
 * declare them.
 */
#include "vml/controls_element.h"

#include "base/xml/writer.h"

namespace tabvell::vml {
namespace {

// Opens two elements, so each use needs its own closing tags for Choice and AlternateContent.
constexpr std::string_view kCompatibility =
    R"(<mc:AlternateContent xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006">)"
    R"(<mc:Choice Requires="x14">)";

std::string escaped(std::string_view text) { return xml::escape(text, xml::Escape::kQuote); }

void marker(std::string& out, std::string_view name, const core::AnchorMarker& m) {
  out += "<" + std::string(name) + "><xdr:col>" + std::to_string(m.col) + "</xdr:col><xdr:colOff>" +
         std::to_string(m.col_offset) + "</xdr:colOff><xdr:row>" + std::to_string(m.row) + "</xdr:row><xdr:rowOff>" +
         std::to_string(m.row_offset) + "</xdr:rowOff></" + std::string(name) + ">";
}

// The default covers group boxes, list boxes, scroll bars, spinners and unknown controls.
std::string_view auto_attributes(core::FormControlKindCode kind) {
  using K = core::FormControlKindCode;
  switch (kind) {
    case K::Button:
    case K::Label:
    case K::Dropdown: return R"( autoFill="0" autoPict="0")";
    case K::Checkbox:
    case K::OptionButton: return R"( autoFill="0" autoLine="0" autoPict="0")";
    default: return R"( autoPict="0")";
  }
}

}  // namespace

std::string write_controls_element(const std::vector<ControlElementEntry>& entries, const core::SheetMetrics& metrics,
                                   std::string_view more, std::string_view fallback) {
  std::string out;
  // About what each control takes, so that the text is not copied as it grows.
  out.reserve(kCompatibility.size() + 64 + more.size() + fallback.size() + entries.size() * 720);
  out += kCompatibility;
  out += "<controls>";
  for (const ControlElementEntry& e : entries) {
    const core::Drawing& drawing = *e.placed->drawing;
    const core::FormControl& control = *e.placed->control;
    // Left unclosed because it is used twice: with the properties inside in the Choice, and as an
    // empty element in the Fallback. Both branches thus name the same control.
    const std::string head = "<control shapeId=\"" + std::to_string(e.shape_id) + "\" r:id=\"" +
                             escaped(e.relationship_id) + "\" name=\"" + escaped(e.name) + "\"";
    out += kCompatibility;
    out += head + "><controlPr defaultSize=\"0\"";
    if (!drawing.meta.locked) out += R"( locked="0")";
    if (!drawing.meta.printable) out += R"( print="0")";
    if (control.macro_name) out += " macro=\"" + escaped(macro_ref_with_prefix(*control.macro_name)) + "\"";
    if (drawing.meta.alt_text) out += " altText=\"" + escaped(*drawing.meta.alt_text) + "\"";
    out += auto_attributes(control.kind_code());
    out += "><anchor";
    // A two-cell anchor with no edit_as moves and sizes, like TwoCell; OneCell only moves, and
    // Absolute does neither.
    bool move = true, size = true;
    if (const auto* two = std::get_if<core::TwoCellAnchor>(&e.placed->anchor)) {
      move = two->edit_as != core::EditAs::Absolute;
      size = !two->edit_as || two->edit_as == core::EditAs::TwoCell;
    } else if (std::holds_alternative<core::OneCellAnchor>(e.placed->anchor)) {
      size = false;
    } else {
      move = size = false;
    }
    if (move) out += R"( moveWithCells="1")";
    if (size) out += R"( sizeWithCells="1")";
    out += ">";
    // One-cell and absolute anchors are converted too, as the markup here has only from and to
    // markers.
    const core::TwoCellAnchor a = core::to_two_cell_with_metrics(e.placed->anchor, metrics);
    marker(out, "from", a.from);
    marker(out, "to", a.to);
    out += "</anchor></controlPr></control></mc:Choice><mc:Fallback>";
    out += head + "/></mc:Fallback></mc:AlternateContent>";
  }
  // Inserted without escaping, as is the fallback below, so both must already be well-formed
  // markup.
  out += more;
  out += "</controls></mc:Choice>";
  if (!fallback.empty()) {
    out += "<mc:Fallback><controls>";
    out += fallback;
    out += "</controls></mc:Fallback>";
  }
  out += "</mc:AlternateContent>";
  return out;
}

}  // namespace tabvell::vml
