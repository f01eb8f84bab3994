// The drawing part reader: the part's anchors (followed through part-level
// markup-compatibility alternatives), each captured as XML and re-read for
// its placement, client data and object; pictures, graphic frames, groups
// and object-level alternatives.
#include "base/overloaded.h"
#include "core/drawing/drawing.h"
#include "drawingml/parsed_drawing.h"
#include "drawingml/xml_capture.h"

namespace tabvell::drawingml {
namespace {

using xml::EventKind;

// What the dispatcher gives for one object element: an object, nothing (not
// modelled), or - for an empty Choice - no answer at all.
using ObjectResult = ChartResult<std::optional<ParsedObject>>;

// Declared early because groups and alternatives call back into it. The reader must stand on the
// element's start tag. The level counts nesting from 1 at the anchor, and read_group checks it
// against the depth limit.
ObjectResult read_drawing_object(xml::Reader& r, std::size_t level);

// Keeps the low 32 bits instead of clamping, so 4294967297 becomes 1 and 4294967295 becomes -1.
// The step through an unsigned type does the wrapping.
std::int32_t truncate32(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

// A self-closing tag is a separate event with no end event after it, so depth counters and section
// flags must react to this test and not to is_tag.
bool is_start(const xml::Event& e) { return e.kind == EventKind::kStartElement; }
bool is_tag(const xml::Event& e) { return e.kind == EventKind::kStartElement || e.kind == EventKind::kEmptyElement; }

// A missing attribute reads as false, and so does any spelling other than these two, such as
// "TRUE".
bool one_or_true(const xml::Reader& r, std::string_view local) {
  const auto v = attribute_value(r, local);
  return v && (*v == "1" || *v == "true");
}

// The shape reader works on its own copy of the element.
ChartResult<ParsedObject> read_sp(xml::Reader& r) {
  TABVELL_TRY(captured, capture_element_xml(r, foreign_declarations(r)));
  TABVELL_TRY(shape, read_shape(captured));
  // The shape reader answers with one of two types, an ordinary shape or a control's shape. Both
  // are wrapped as a ParsedObject, so callers need not tell them apart.
  if (auto* s = std::get_if<ParsedShape>(&shape)) return ParsedObject(std::move(*s));
  return ParsedObject(std::move(std::get<ParsedControlShape>(shape)));
}

// Expects the reader on the picture's start tag, which is why depth begins at 1, and returns at
// the matching end tag. Elements are matched by local name at any depth, so a nested svgBlip is
// found without following its parents.
ChartResult<ParsedPicture> read_picture(xml::Reader& r) {
  ParsedPicture pic;
  std::size_t depth = 1;
  bool in_props = false, in_xfrm = false;
  while (true) {
    if (!r.advance()) return Err(xml_error(r));
    const xml::Event& e = r.event();
    if (e.kind == EventKind::kEndOfInput) break;
    if (e.kind == EventKind::kEndElement) {
      const std::string_view n = e.local_name();
      // The flags are cleared by name before the depth test, so leaving a section takes effect
      // before the next sibling is looked at.
      if (n == "spPr") in_props = false;
      if (n == "xfrm") in_xfrm = false;
      if (depth == 1) break;
      --depth;
      continue;
    }
    if (!is_tag(e)) continue;
    const std::string_view n = e.local_name();
    // Flags are raised for opening tags alone. An empty xfrm has no end event to lower the flag
    // again, and later elements would then be read as if they were inside it.
    if (is_start(e)) {
      if (n == "spPr") in_props = true;
      if (n == "xfrm" && in_props) in_xfrm = true;
    }
    // The section check matters because DrawingML also uses the name "ext" for entries of
    // extension lists. Without it, such an entry has no cx or cy and would reset the picture's
    // size to 0.
    if (n == "off" && in_xfrm) {
      pic.x = read_int_attribute(r, "x").value_or(0);
      pic.y = read_int_attribute(r, "y").value_or(0);
    } else if (n == "ext" && in_xfrm) {
      pic.cx = read_int_attribute(r, "cx").value_or(0);
      pic.cy = read_int_attribute(r, "cy").value_or(0);
    } else if (n == "xfrm" && in_props) {
      if (auto rot = read_int_attribute(r, "rot")) pic.rotation = truncate32(*rot);
      pic.flip_h = one_or_true(r, "flipH");
      pic.flip_v = one_or_true(r, "flipV");
    } else if (n == "blip") {
      // A blip with no embed attribute leaves the id as it was. If none is ever found,
      // read_drawing_object reports the picture as not modelled.
      if (auto id = attribute_value(r, "embed")) pic.embed_rel_id = std::move(id);
    } else if (n == "svgBlip") {
      pic.svg_embed_rel_id = attribute_value(r, "embed");
    } else if (n == "cNvPr") {
      if (auto v = attribute_value(r, "name")) pic.name = *v;
      if (auto v = attribute_value(r, "descr")) pic.descr = v;
      pic.title = attribute_value(r, "title");
      pic.hidden = read_bool_attribute(r, "hidden");
    }
    // Raised after the element has been handled, and not for self-closing tags, so that each
    // increment is paired with one end event.
    if (is_start(e)) ++depth;
  }
  return pic;
}

// The graphicData uri that marks a frame as holding an extended chart and not a classic one.
constexpr std::string_view kChartExUri = "http://schemas.microsoft.com/office/drawing/2014/chartex";

// Collects what a control and a chart would each need in a single pass and decides between them at
// the end. The control record doubles as the holder of name, description and title, which are
// moved into the chart frame if it turns out to be a chart.
ObjectResult read_graphic_frame(xml::Reader& r) {
  std::size_t depth = 1;
  bool in_xfrm = false, control = false, chart_ex = false;
  std::optional<std::string> uri, chart_id;
  ParsedControlShape ctl;
  bool hidden = false;
  while (true) {
    if (!r.advance()) return Err(xml_error(r));
    const xml::Event& e = r.event();
    if (e.kind == EventKind::kEndOfInput) break;
    if (e.kind == EventKind::kEndElement) {
      if (e.local_name() == "xfrm") in_xfrm = false;
      if (depth == 1) break;
      --depth;
      continue;
    }
    if (!is_tag(e)) continue;
    const std::string_view n = e.local_name();
    if (is_start(e)) {
      if (n == "xfrm") in_xfrm = true;
      // Stored when graphicData opens, because the chart element nested in it is judged by this
      // value further down.
      if (n == "graphicData") uri = attribute_value(r, "uri");
    }
    if (n == "off" && in_xfrm) {
      ctl.transform.x = read_int_attribute(r, "x").value_or(0);
      ctl.transform.y = read_int_attribute(r, "y").value_or(0);
    } else if (n == "ext" && in_xfrm) {
      ctl.transform.cx = read_int_attribute(r, "cx").value_or(0);
      ctl.transform.cy = read_int_attribute(r, "cy").value_or(0);
    } else if (n == "compatSp") {
      // The presence of spid is what makes the frame a control. The text is kept as written, and
      // the number is an extra that may stay unset.
      if (auto spid = attribute_value(r, "spid")) {
        control = true;
        ctl.spid = *spid;
        // Same rule as a shape's link: the digits after the last "s".
        const std::size_t s = spid->find_last_of("sS");
        // With no "s" in the id the whole text is tried. For "_x0000_s1025" the last "s" is
        // followed by 1025, which becomes the number.
        const std::string_view digits = s == std::string::npos ? std::string_view(*spid)
                                                               : std::string_view(*spid).substr(s + 1);
        std::uint64_t v = 0;
        bool ok = !digits.empty();
        for (char c : digits) {
          // The limit is tested after every digit, so the value before a multiplication is at most
          // 4294967295 and the 64-bit sum cannot overflow. 4294967295 is accepted; 4294967296 is
          // refused at its last digit.
          if (c < '0' || c > '9' || (v = v * 10 + static_cast<std::uint64_t>(c - '0')) > UINT32_MAX) {
            ok = false;
            break;
          }
        }
        if (ok) ctl.spid_number = static_cast<std::uint32_t>(v);
      }
    } else if (n == "cNvPr") {
      if (auto v = attribute_value(r, "name")) ctl.name = v;
      ctl.descr = attribute_value(r, "descr");
      ctl.title = attribute_value(r, "title");
      hidden = read_bool_attribute(r, "hidden");
    } else if (n == "chart") {
      // A chart element without an id is passed over, since there would be no relationship to
      // follow to the chart part.
      if (auto id = attribute_value(r, "id")) {
        chart_id = std::move(id);
        chart_ex = uri && *uri == kChartExUri;
      }
    }
    if (is_start(e)) ++depth;
  }
  // A control takes precedence if the frame names both a control and a chart. With neither, the
  // empty result at the end tells the caller that the frame is not modelled.
  if (control) return std::optional<ParsedObject>(ParsedObject(std::move(ctl)));
  if (chart_id) {
    ParsedChartFrame f;
    f.chart_rel_id = std::move(*chart_id);
    f.is_chart_ex = chart_ex;
    f.name = std::move(ctl.name);
    f.descr = std::move(ctl.descr);
    f.title = std::move(ctl.title);
    f.hidden = hidden;
    return std::optional<ParsedObject>(ParsedObject(std::move(f)));
  }
  return std::optional<ParsedObject>();
}

// Declared here to close a recursive loop: an alternative reads its Choice through this function,
// which calls read_drawing_object, which may meet another alternative.
ChartResult<std::optional<std::optional<ParsedObject>>> read_first_object(std::string_view text,
                                                                          std::size_t level);

// An mc:AlternateContent standing in place of an object. The outer optional
// is empty when no Choice gave an answer.
ChartResult<std::optional<std::optional<ParsedObject>>> read_object_alternate_content(xml::Reader& r,
                                                                                     std::size_t level) {
  std::optional<std::optional<ParsedObject>> result;
  std::optional<std::string> fallback;
  while (true) {
    if (!r.advance()) return Err(xml_error(r));
    const xml::Event& e = r.event();
    // Children are consumed whole by the capture and skip calls below, so an end tag seen here
    // belongs to the AlternateContent itself.
    if (e.kind == EventKind::kEndOfInput || e.kind == EventKind::kEndElement) break;
    if (!is_start(e)) continue;
    const std::string_view n = e.local_name();
    if (n == "Choice") {
      // Captured even when an answer already exists, because the capture is also what moves the
      // reader past this Choice.
      TABVELL_TRY(inner, capture_inner_xml(r));
      // The first Choice that holds an element settles the matter, even if that element is not
      // modelled. An empty Choice leaves the result unset, and the next one is tried.
      if (!result) {
        TABVELL_TRY(first, read_first_object(inner, level));
        result = std::move(first);
      }
    } else if (n == "Fallback") {
      TABVELL_TRY(inner, capture_inner_xml(r));
      fallback = std::move(inner);
    } else {
      TABVELL_TRY_VOID(skip_element(r));
    }
  }
  // Attached after the loop, since the Fallback normally follows the Choice. It is kept as text
  // for chart frames and dropped for other objects; it is not read as an object here.
  if (result && *result) {
    if (auto* frame = std::get_if<ParsedChartFrame>(&**result)) frame->fallback_xml = std::move(fallback);
  }
  return result;
}

ChartResult<std::optional<ParsedGroup>> read_group(xml::Reader& r, std::size_t level) {
  // Bounds the recursion between groups and objects. The error does not fail the whole part:
  // parse_anchor gives up on the anchor, and parse_drawing_tree keeps its XML as read.
  if (level > core::kMaxDrawingDepth) {
    return Err(ChartError::parse("drawing groups nest deeper than " + std::to_string(core::kMaxDrawingDepth) +
                                 " levels"));
  }
  ParsedGroup g;
  // The first three flags say which section of the group is open. The last drops to false at the
  // first child that cannot be modelled, and the group is then given up as a whole, not returned
  // with a child missing.
  bool in_identity = false, in_props = false, in_xfrm = false, complete = true;
  // Moves a read object into the group's children. A chart frame has no place there and marks the
  // group incomplete instead.
  auto child_from = [&](ParsedObject&& obj) {
    const auto child = [&](auto& o) { g.children.emplace_back(std::move(o)); };
    std::visit(Overloaded{
                   [&](ParsedShape& o) { child(o); },
                   [&](ParsedPicture& o) { child(o); },
                   [&](ParsedControlShape& o) { child(o); },
                   [&](core::Box<ParsedGroup>& o) { child(o); },
                   [&](ParsedChartFrame&) { complete = false; },  // a chart inside a group is never modelled
               },
               obj);
  };
  auto read_xfrm_attrs = [&] {
    g.transform.rotation = truncate32(read_int_attribute(r, "rot").value_or(0));
    g.transform.flip_h = one_or_true(r, "flipH");
    g.transform.flip_v = one_or_true(r, "flipV");
  };
  // The off and ext pair places the group in its parent's space, while chOff and chExt give the
  // coordinate space its children are placed in. Both pairs are needed to map a child's position
  // outwards.
  auto read_coords = [&](std::string_view n) {
    if (n == "off") {
      g.transform.x_emu = read_int_attribute(r, "x").value_or(0);
      g.transform.y_emu = read_int_attribute(r, "y").value_or(0);
    } else if (n == "ext") {
      g.transform.cx_emu = read_int_attribute(r, "cx").value_or(0);
      g.transform.cy_emu = read_int_attribute(r, "cy").value_or(0);
    } else if (n == "chOff") {
      g.transform.child_x_emu = read_int_attribute(r, "x").value_or(0);
      g.transform.child_y_emu = read_int_attribute(r, "y").value_or(0);
    } else if (n == "chExt") {
      g.transform.child_cx_emu = read_int_attribute(r, "cx").value_or(0);
      g.transform.child_cy_emu = read_int_attribute(r, "cy").value_or(0);
    }
  };
  auto read_identity = [&] {
    if (auto v = attribute_value(r, "name")) g.name = *v;
    if (auto v = attribute_value(r, "descr")) g.descr = v;
    g.title = attribute_value(r, "title");
    g.hidden = read_bool_attribute(r, "hidden");
  };
  while (true) {
    if (!r.advance()) return Err(xml_error(r));
    const xml::Event e = r.event();
    if (e.kind == EventKind::kEndOfInput) break;
    const std::string_view n = e.local_name();
    // No depth counter is needed. Nested objects, including inner groups, are consumed up to their
    // own end tags by their readers, so a grpSp end tag arriving here closes this group.
    if (e.kind == EventKind::kEndElement) {
      if (n == "xfrm") in_xfrm = false;
      else if (n == "grpSpPr") in_props = false;
      else if (n == "nvGrpSpPr") in_identity = false;
      else if (n == "grpSp") break;
      continue;
    }
    if (e.kind == EventKind::kStartElement) {
      // Outside the identity and property sections an open element is taken as a child of the
      // group. Inside them, unknown elements are passed over and do not affect completeness.
      if (!in_identity && !in_props) {
        if (n == "sp" || n == "pic" || n == "grpSp" || n == "graphicFrame" || n == "AlternateContent") {
          if (n == "AlternateContent") {
            // A child reached through an alternative sits one level deeper, as a direct child
            // does. No answer and an unmodelled answer both make the group incomplete.
            TABVELL_TRY(alt, read_object_alternate_content(r, level + 1));
            if (alt && *alt) child_from(std::move(**alt));
            else complete = false;
          } else {
            TABVELL_TRY(obj, read_drawing_object(r, level + 1));
            if (obj) child_from(std::move(*obj));
            else complete = false;
          }
          in_identity = in_props = false;
        } else if (n == "nvGrpSpPr") {
          in_identity = true;
        } else if (n == "grpSpPr") {
          in_props = true;
        } else {
          // Skipping the whole element keeps its descendants from being mistaken for children of
          // this group. Connectors, for example, end up here.
          TABVELL_TRY_VOID(skip_element(r));
          complete = false;
        }
        continue;
      }
      if (n == "cNvPr" && in_identity) {
        read_identity();
      } else if (n == "xfrm" && in_props) {
        read_xfrm_attrs();
        in_xfrm = true;
      } else if (in_xfrm) {
        read_coords(n);
      }
      continue;
    }
    if (e.kind == EventKind::kEmptyElement) {
      if (n == "cNvPr" && in_identity) {
        read_identity();
      } else if (n == "xfrm" && in_props) {
        // An empty xfrm can still carry rotation and flips, but it has no coordinates inside, so
        // in_xfrm stays false.
        read_xfrm_attrs();
      } else if (in_xfrm) {
        read_coords(n);
      } else if (!in_identity && !in_props &&
                 (n == "sp" || n == "pic" || n == "grpSp" || n == "cxnSp" || n == "contentPart" ||
                  n == "graphicFrame")) {
        // A self-closing child has nothing to model, yet it is a child, so the group cannot be
        // complete. Empty elements with other names are ignored.
        complete = false;
        in_identity = in_props = false;
      }
    }
  }
  // For a group directly in an anchor, parse_anchor then leaves the content empty and still stores
  // the captured XML, so nothing from the file is lost.
  if (!complete) return std::optional<ParsedGroup>();
  return std::optional<ParsedGroup>(std::move(g));
}

// Chooses the reader by local name and leaves the input past the element whichever branch is
// taken, which the loops of the callers rely on. An empty result means not modelled; an error
// means the XML could not be read or a limit was exceeded.
ObjectResult read_drawing_object(xml::Reader& r, std::size_t level) {
  const std::string_view n = r.event().local_name();
  if (n == "sp") {
    TABVELL_TRY(obj, read_sp(r));
    return std::optional<ParsedObject>(std::move(obj));
  }
  if (n == "pic") {
    TABVELL_TRY(pic, read_picture(r));
    // Without an embedded image id, as with a picture that is merely linked, there is no media to
    // attach.
    if (!pic.embed_rel_id) return std::optional<ParsedObject>();
    return std::optional<ParsedObject>(ParsedObject(std::move(pic)));
  }
  if (n == "grpSp") {
    TABVELL_TRY(group, read_group(r, level));
    if (!group) return std::optional<ParsedObject>();
    return std::optional<ParsedObject>(ParsedObject(core::Box<ParsedGroup>(std::move(*group))));
  }
  if (n == "graphicFrame") return read_graphic_frame(r);
  if (n == "AlternateContent") {
    TABVELL_TRY(alt, read_object_alternate_content(r, level));
    // Here the difference between no answer and an unmodelled answer no longer matters, so both
    // become an empty result.
    if (!alt) return std::optional<ParsedObject>();
    return std::move(*alt);
  }
  TABVELL_TRY_VOID(skip_element(r));
  return std::optional<ParsedObject>();
}

// The first object of a Choice's content: an outer none when the content
// holds no element; an inner none when its first element is not modelled
// (which still decides).
ChartResult<std::optional<std::optional<ParsedObject>>> read_first_object(std::string_view text,
                                                                          std::size_t level) {
  using Answer = std::optional<std::optional<ParsedObject>>;
  xml::Reader r(text, drawing_reader_options());
  while (true) {
    if (!r.advance()) return Err(xml_error(r));
    const xml::Event& e = r.event();
    if (e.kind == EventKind::kEndOfInput) return Answer();
    // Text and self-closing elements do not count as an answer. Whatever follows the first opened
    // element is left unread.
    if (e.kind == EventKind::kStartElement) {
      TABVELL_TRY(obj, read_drawing_object(r, level));
      return Answer(std::move(obj));
    }
  }
}

// ---------------------------------------------------------------------------
// Anchors

core::AnchorMarker read_marker(xml::Reader& r, bool& failed) {
  // Reads the content of a from or to element up to its end tag, with count starting at 1 for that
  // element itself. A reader error is reported through the flag, and the marker returned with it
  // is partial.
  core::AnchorMarker m;
  std::size_t count = 1;
  enum class Field { None, Col, ColOff, Row, RowOff } field = Field::None;
  std::string scratch;
  while (true) {
    if (!r.advance()) {
      failed = true;
      return m;
    }
    const xml::Event& e = r.event();
    if (e.kind == EventKind::kEndOfInput) return m;
    if (e.kind == EventKind::kStartElement) {
      ++count;
      const std::string_view n = e.local_name();
      field = n == "col"      ? Field::Col
              : n == "colOff" ? Field::ColOff
              : n == "row"    ? Field::Row
              : n == "rowOff" ? Field::RowOff
                              : Field::None;
    } else if (e.kind == EventKind::kEndElement) {
      if (count == 1) return m;
      --count;
      // Any end tag clears the field, so the whitespace between two fields is not parsed as a
      // number.
      field = Field::None;
    } else if (e.kind == EventKind::kText && field != Field::None) {
      auto t = xml::unescape_text(e.content, scratch);
      if (!t) continue;
      std::string_view v = t->text;
      while (!v.empty() && (v.front() == ' ' || v.front() == '\t' || v.front() == '\n' || v.front() == '\r')) {
        v.remove_prefix(1);
      }
      while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\n' || v.back() == '\r')) {
        v.remove_suffix(1);
      }
      const bool unsigned_field = field == Field::Col || field == Field::Row;
      std::optional<std::int64_t> n;
      // A minus sign rules out a number for a column or row, while offsets may be negative.
      if (!(unsigned_field && !v.empty() && v.front() == '-')) n = parse_signed_decimal(v);
      switch (field) {
        // Out-of-range values become 0 and are neither clamped nor wrapped: a column of 70000
        // gives 0, not 65535 or 4464.
        case Field::Col: m.col = n && *n >= 0 && *n <= 65535 ? static_cast<std::uint16_t>(*n) : 0; break;
        case Field::Row: m.row = n && *n >= 0 && *n <= 4294967295LL ? static_cast<std::uint32_t>(*n) : 0; break;
        case Field::ColOff: m.col_offset = n.value_or(0); break;
        case Field::RowOff: m.row_offset = n.value_or(0); break;
        case Field::None: break;
      }
    }
  }
}

// Turns one captured anchor into its model. An empty result means some of it could not be read,
// and the caller then falls back to the bare XML.
std::optional<ParsedAnchor> parse_anchor(std::string_view captured) {
  xml::Reader r(captured, drawing_reader_options());
  while (true) {
    if (!r.advance()) return std::nullopt;
    const xml::Event& e = r.event();
    if (e.kind == EventKind::kEndOfInput) return std::nullopt;
    if (is_tag(e)) break;
  }
  // Copied into a string because it is needed after the loop, when the reader has long moved on
  // from this event.
  const std::string kind(r.event().local_name());
  std::optional<core::EditAs> edit_as;
  // An unknown value leaves the setting empty. It is used for two-cell anchors alone.
  if (auto v = attribute_value(r, "editAs")) {
    if (*v == "twoCell") edit_as = core::EditAs::TwoCell;
    else if (*v == "oneCell") edit_as = core::EditAs::OneCell;
    else if (*v == "absolute") edit_as = core::EditAs::Absolute;
  }
  ParsedAnchor out;
  core::AnchorMarker from, to;
  std::int64_t x = 0, y = 0, cx = 0, cy = 0;
  bool recorded = false, several = false;
  std::optional<ParsedObject> object;
  // A self-closing anchor has no children and no end tag, so the loop must not run for it.
  if (r.event().kind == EventKind::kStartElement) {
    while (true) {
      if (!r.advance()) return std::nullopt;
      const xml::Event& e = r.event();
      if (e.kind == EventKind::kEndOfInput || e.kind == EventKind::kEndElement) break;
      if (!is_tag(e)) continue;
      const std::string_view n = e.local_name();
      const bool start = is_start(e);
      if (start && (n == "from" || n == "to")) {
        bool failed = false;
        const core::AnchorMarker m = read_marker(r, failed);
        if (failed) return std::nullopt;
        (n == "from" ? from : to) = m;
      } else if (n == "pos" || n == "ext" || n == "clientData") {
        if (n == "pos") {
          x = read_int_attribute(r, "x").value_or(0);
          y = read_int_attribute(r, "y").value_or(0);
        } else if (n == "ext") {
          cx = read_int_attribute(r, "cx").value_or(0);
          cy = read_int_attribute(r, "cy").value_or(0);
        } else {
          out.locks_with_sheet = attribute_flag(r, "fLocksWithSheet");
          out.prints_with_sheet = attribute_flag(r, "fPrintsWithSheet");
        }
        // The attributes are read first, because skipping moves the reader off this tag. A
        // self-closing tag has no content to skip.
        if (start && !skip_element(r)) return std::nullopt;
      } else if (start) {
        auto obj = read_drawing_object(r, 1);
        if (!obj) return std::nullopt;
        // Kept apart from the object itself because the first object may be unmodelled and still
        // counts as recorded. A second one then sets several.
        if (!recorded) {
          object = std::move(*obj);
          recorded = true;
        } else {
          several = true;
        }
      }
    }
  }
  // All placement values were gathered whatever the kind; the element name now selects those that
  // count. Any other name is treated as a two-cell anchor.
  if (kind == "absoluteAnchor") {
    out.anchor = core::AbsoluteAnchor{x, y, cx, cy};
  } else if (kind == "oneCellAnchor") {
    out.anchor = core::OneCellAnchor{from, cx, cy};
  } else {
    out.anchor = core::TwoCellAnchor{edit_as, from, to};
  }
  // With more than one object no single one can stand for the anchor, so the content stays empty
  // and the XML speaks for it.
  if (!several) out.content = std::move(object);
  out.xml = std::string(captured);
  return out;
}

ChartResult<std::vector<ParsedAnchor>> parse_drawing_tree(std::string_view bytes, const NamespaceDecls& inherited);

// Gives the anchors of the first Choice that yields at least one, otherwise those of the Fallback,
// otherwise none.
ChartResult<std::vector<ParsedAnchor>> read_alternate_content(xml::Reader& r, const NamespaceDecls& decls) {
  std::optional<std::vector<ParsedAnchor>> answer;
  std::optional<std::pair<std::string, NamespaceDecls>> fallback;
  while (true) {
    if (!r.advance()) return Err(xml_error(r));
    const xml::Event& e = r.event();
    if (e.kind == EventKind::kEndOfInput) break;
    if (e.kind == EventKind::kEndElement) {
      if (e.local_name() == "AlternateContent") break;
      continue;
    }
    if (!is_start(e)) continue;
    const std::string_view n = e.local_name();
    if (n == "Choice" || n == "Fallback") {
      // The inner capture leaves out the Choice or Fallback tag, so namespaces declared on that
      // tag must be carried along by hand.
      NamespaceDecls merged = decls;
      merge_declarations(merged, collect_declarations(r));
      TABVELL_TRY(inner, capture_inner_xml(r));
      if (n == "Choice") {
        if (!answer) {
          TABVELL_TRY(anchors, parse_drawing_tree(inner, merged));
          // A Choice without anchors does not count as an answer, which leaves the way open for a
          // later Choice or the Fallback.
          if (!anchors.empty()) answer = std::move(anchors);
        }
      } else {
        // Set aside unparsed, so that an error inside it does no harm when a Choice has already
        // answered.
        fallback.emplace(std::move(inner), std::move(merged));
      }
    } else {
      TABVELL_TRY_VOID(skip_element(r));
    }
  }
  if (answer) return std::move(*answer);
  if (fallback) return parse_drawing_tree(fallback->first, fallback->second);
  return std::vector<ParsedAnchor>();
}

// Looks at opening tags in document order and simply walks through unknown wrappers. It therefore
// works both on a whole part with a root element and on the inner text of a Choice.
ChartResult<std::vector<ParsedAnchor>> parse_drawing_tree(std::string_view bytes, const NamespaceDecls& inherited) {
  std::vector<ParsedAnchor> out;
  xml::Reader r(bytes, drawing_reader_options());
  while (true) {
    if (!r.advance()) return Err(xml_error(r));
    const xml::Event& e = r.event();
    if (e.kind == EventKind::kEndOfInput) break;
    if (!is_start(e)) continue;
    const std::string_view n = e.local_name();
    if (n == "twoCellAnchor" || n == "oneCellAnchor" || n == "absoluteAnchor") {
      // The copy carries what its ancestors declared, so that it stays
      // bound wherever it is written back.
      NamespaceDecls decls = inherited;
      merge_declarations(decls, foreign_declarations(r));
      TABVELL_TRY(captured, capture_element_xml(r, decls));
      if (auto anchor = parse_anchor(captured)) {
        out.push_back(std::move(*anchor));
      } else {
        // An anchor that could not be read keeps its XML with a default placement and no content.
        // The captured text is still intact here because parse_anchor works on a view and copies
        // it.
        ParsedAnchor raw;
        raw.xml = std::move(captured);
        raw.anchor = core::TwoCellAnchor{};
        out.push_back(std::move(raw));
      }
    } else if (n == "AlternateContent") {
      NamespaceDecls merged = inherited;
      merge_declarations(merged, foreign_declarations(r));
      // The alternative's own tag is not part of any capture made beneath it, so its declarations
      // are added to those of its ancestors.
      merge_declarations(merged, collect_declarations(r));
      TABVELL_TRY(anchors, read_alternate_content(r, merged));
      // Appended at this point, so the chosen anchors take the alternative's place in the
      // drawing's order.
      for (ParsedAnchor& a : anchors) out.push_back(std::move(a));
    }
  }
  return out;
}

}  // namespace

ChartResult<std::vector<ParsedAnchor>> read_drawing_part(std::string_view bytes) {
  return parse_drawing_tree(bytes, {});
}

}  // namespace tabvell::drawingml
