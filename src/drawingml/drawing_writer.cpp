// The drawing part writer: the document and its anchors, chart frames, kept
// drawings, and the object writers for pictures, shapes (with the XML kept
// from reading copied back where the shape is unchanged) and groups.
#include "drawingml/drawing_writer.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string_view>

#include "base/overloaded.h"
#include "base/xml/reader.h"
#include "base/xml/writer.h"
#include "base/unicode.h"

namespace tabvell::drawingml {
namespace {

using xml::EventKind;

// These prefixes are bound once, on the root element that write_part opens, so the writers below
// may use xdr, a, r, mc and a14 freely. The chart, chartEx and SVG namespaces are declared where
// their elements are written instead.
constexpr std::string_view kXdrNs = "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing";
constexpr std::string_view kANs = "http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr std::string_view kRNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view kMcNs = "http://schemas.openxmlformats.org/markup-compatibility/2006";
constexpr std::string_view kA14Ns = "http://schemas.microsoft.com/office/drawing/2010/main";

// Offset, size, rotation and flips of one object in EMU, ready for write_xfrm. An empty rotation
// is distinct from a rotation of zero: pictures write out a zero that is present, shapes leave it
// out.
struct Placement {
  std::int64_t x = 0, y = 0, cx = 0, cy = 0;
  std::optional<std::int32_t> rotation;
  bool flip_h = false, flip_v = false;
};

// Running state of one part, shared by top-level and grouped objects. The indexes walk the plan's
// lists in the order objects are written, depth first through groups, so the plan must be built in
// that same order. An object that is skipped takes no entry.
struct Context {
  const DrawingRelationshipPlan& plan;
  std::size_t chart_index = 0, chart_ex_index = 0, image_index = 0;
  std::uint64_t next_id = 2;
  // Counts charts and chartEx charts together, named or not, so that default names follow the
  // chart's position: an unnamed chart after one named chart becomes "Chart 2".
  std::size_t chart_count = 0;
  std::size_t raw_index = 0, shape_index = 0;
  // Form controls point at their legacy shapes, numbered in drawing order.
  std::uint64_t first_legacy_shape_id = 1025;
  // Added to first_legacy_shape_id to number the next control, so the legacy shapes must be
  // numbered in the order the controls are written here.
  std::uint64_t form_controls_written = 0;

  // Hands out the next cNvPr id. At the top of the range the counter stays put instead of wrapping
  // round to 0.
  std::uint64_t take_id() { return next_id == UINT64_MAX ? next_id : next_id++; }
};

// The returned and the streamed form of the part both get their writer here, so the two escape
// text and attributes alike.
xml::Writer new_writer() { return xml::Writer(xml::WriterOptions{xml::kFiveEntities, xml::kFiveEntities}); }

// Writes cNvPr as an empty element, so it suits objects without an extension list; form controls
// write their own because they need a child inside it. Optional attributes are left out when
// unset, and hidden appears just when it is true.
void write_c_nv_pr(xml::Writer& w, std::uint64_t id, std::string_view name, const DrawingWriteItem& item) {
  w.empty_element("xdr:cNvPr");
  w.attribute_uint("id", id);
  w.attribute("name", name);
  if (item.alt_text) w.attribute("descr", *item.alt_text);
  if (item.title) w.attribute("title", *item.title);
  if (item.hidden) w.attribute("hidden", "1");
}

// The element name is a parameter because the same x and y pair serves a:off, a:chOff and xdr:pos.
// write_extent does the same for sizes.
void write_position(xml::Writer& w, std::string_view name, std::int64_t x, std::int64_t y) {
  w.empty_element(name);
  w.attribute_int("x", x);
  w.attribute_int("y", y);
}
void write_extent(xml::Writer& w, std::string_view name, std::int64_t cx, std::int64_t cy) {
  w.empty_element(name);
  w.attribute_int("cx", cx);
  w.attribute_int("cy", cy);
}

// Rotation and flips are attributes of a:xfrm, so they must be written before the offset and
// extent children. With rotation_when_zero set, a present rotation of 0 is written as rot="0";
// without it, a zero is treated like no rotation.
void write_xfrm(xml::Writer& w, const Placement& p, bool rotation_when_zero) {
  w.start_element("a:xfrm");
  if (p.rotation && (rotation_when_zero || *p.rotation != 0)) w.attribute_int("rot", *p.rotation);
  if (p.flip_h) w.attribute("flipH", "1");
  if (p.flip_v) w.attribute("flipV", "1");
  write_position(w, "a:off", p.x, p.y);
  write_extent(w, "a:ext", p.cx, p.cy);
  w.end_element("a:xfrm");
}

// The schema fixes the order col, colOff, row, rowOff. Columns and rows go out as unsigned
// numbers, while the offsets are signed.
void write_marker(xml::Writer& w, std::string_view tag, const core::AnchorMarker& m) {
  w.start_element(tag);
  w.start_element("xdr:col");
  w.text_uint(m.col);
  w.end_element("xdr:col");
  w.start_element("xdr:colOff");
  w.text_int(m.col_offset);
  w.end_element("xdr:colOff");
  w.start_element("xdr:row");
  w.text_uint(m.row);
  w.end_element("xdr:row");
  w.start_element("xdr:rowOff");
  w.text_int(m.row_offset);
  w.end_element("xdr:rowOff");
  w.end_element(tag);
}

// Both flags default to true in the format, so just the false ones are written. The element itself
// must be there even when it has no attributes.
void write_client_data(xml::Writer& w, bool locked, bool printable) {
  w.empty_element("xdr:clientData");
  if (!locked) w.attribute("fLocksWithSheet", "0");
  if (!printable) w.attribute("fPrintsWithSheet", "0");
}

// Writes one colour element for use inside a fill. RGB becomes six hex digits; a scheme colour
// becomes a theme name, with its tint expressed as luminance changes.
void write_color(xml::Writer& w, const core::ControlColor& color) {
  if (const auto* rgb = std::get_if<core::Rgb>(&color)) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const std::uint8_t b[3] = {rgb->r, rgb->g, rgb->b};
    std::string v;
    // High half of the byte first, then the low half: 255, 128, 0 gives "FF8000".
    for (std::uint8_t x : b) {
      v += kHex[x >> 4];
      v += kHex[x & 15];
    }
    w.empty_element("a:srgbClr");
    w.attribute("val", v);
    return;
  }
  // ControlColor is taken to hold a SchemeColor whenever it holds no Rgb; std::get throws for any
  // further alternative, so a new one needs a branch of its own above.
  const auto& s = std::get<core::SchemeColor>(color);
  // Indexed by SchemeColor::index, with the light colour before the dark one in both pairs. An
  // index of 10 or more falls back to dk1.
  static constexpr std::string_view kNames[] = {"lt1",     "dk1",     "lt2",     "dk2",     "accent1",
                                                "accent2", "accent3", "accent4", "accent5", "accent6"};
  const std::string_view name = s.index < 10 ? kNames[s.index] : "dk1";
  if (s.tint == 0.0) {
    w.empty_element("a:schemeClr");
    w.attribute("val", name);
    return;
  }
  w.start_element("a:schemeClr");
  w.attribute("val", name);
  // The tint is clamped to -1..1 and scaled to thousandths of a percent. A tint of 0.4 gives v =
  // 40000, hence lumMod 60000 and lumOff 40000, which lightens. A tint of -0.25 gives v = -25000,
  // hence lumMod 75000 alone, which darkens. NaN leaves v at 0 and so lumMod at 100000, which
  // changes nothing.
  std::int32_t v = 0;
  if (!std::isnan(s.tint)) v = static_cast<std::int32_t>(std::round(std::clamp(s.tint, -1.0, 1.0) * 100000.0));
  w.empty_element("a:lumMod");
  w.attribute_int("val", 100000 - std::abs(v));
  if (v > 0) {
    w.empty_element("a:lumOff");
    w.attribute_int("val", v);
  }
  w.end_element("a:schemeClr");
}

void write_solid_fill(xml::Writer& w, const core::ControlColor& color) {
  w.start_element("a:solidFill");
  write_color(w, color);
  w.end_element("a:solidFill");
}

// True when trimming would shorten the text, that is, when it starts or ends with white space.
// Empty text gives false.
bool edge_white_space(std::string_view text) { return !text.empty() && trim_white_space(text).size() != text.size(); }

// Writes the text as a single paragraph with one a:r per run. A warp turns it into WordArt;
// otherwise bodyPr has no children. Child order throughout follows the schema.
void write_text_body(xml::Writer& w, const core::ParagraphText& text,
                     const std::optional<std::string>& warp = std::nullopt) {
  w.start_element("xdr:txBody");
  // With a warp, bodyPr needs a child and is opened as a full element. In both cases it still
  // accepts attributes at this point, which is why the anchor below can be written once for the
  // two.
  if (warp) {
    w.start_element("a:bodyPr");
  } else {
    w.empty_element("a:bodyPr");
  }
  if (text.vertical_alignment) {
    static constexpr std::string_view kV[] = {"t", "ctr", "b", "just", "dist"};
    // The remainder keeps the index inside the five-entry table whatever value the enum holds. The
    // table order must match the enum's order; the same goes for the horizontal names below.
    w.attribute("anchor", kV[static_cast<std::size_t>(*text.vertical_alignment) % 5]);
  }
  if (warp) {
    // WordArt: its text follows the warp.
    w.attribute_raw("fromWordArt", "1");
    w.start_element("a:prstTxWarp");
    w.attribute("prst", *warp);
    w.empty_element("a:avLst");
    w.end_element("a:prstTxWarp");
    w.end_element("a:bodyPr");
  }
  w.empty_element("a:lstStyle");
  w.start_element("a:p");
  if (text.alignment) {
    static constexpr std::string_view kH[] = {"l", "ctr", "r", "just", "dist"};
    w.empty_element("a:pPr");
    w.attribute("algn", kH[static_cast<std::size_t>(*text.alignment) % 5]);
  }
  for (const core::ParagraphRun& run : text.runs) {
    w.start_element("a:r");
    // True when a font field is present, even one that says "not bold": an explicit false must be
    // written as b="0" so that it overrides an inherited setting. A run with none of them gets no
    // rPr and inherits everything.
    const bool has_font = run.size || run.typeface || run.bold || run.italic || run.strikethrough ||
                          run.underline || run.baseline || run.color;
    if (has_font) {
      w.start_element("a:rPr");
      w.attribute("lang", "en-US");
      if (run.size) {
        // Sizes are in hundredths of a point: 11.5 becomes 1150. Anything that rounds below 1
        // becomes 1, and large values, infinity included, stop at the 32-bit maximum, so the cast
        // never sees a number out of range. NaN is tested first because it would pass both
        // comparisons, and gives 0.
        std::int64_t sz = 0;
        if (!std::isnan(*run.size)) {
          const double scaled = std::round(*run.size * 100.0);
          sz = scaled < 1.0 ? 1 : scaled > 2147483647.0 ? 2147483647 : static_cast<std::int64_t>(scaled);
        }
        w.attribute_int("sz", sz);
      }
      if (run.bold) w.attribute("b", *run.bold ? "1" : "0");
      if (run.italic) w.attribute("i", *run.italic ? "1" : "0");
      if (run.underline) {
        // DrawingML has no accounting underlines, so these fall to the plain single and double
        // ones. Other values write no attribute.
        switch (*run.underline) {
          case core::UnderlineStyle::Single:
          case core::UnderlineStyle::SingleAccounting: w.attribute("u", "sng"); break;
          case core::UnderlineStyle::Double:
          case core::UnderlineStyle::DoubleAccounting: w.attribute("u", "dbl"); break;
          default: break;
        }
      }
      if (run.strikethrough) w.attribute("strike", *run.strikethrough ? "sngStrike" : "noStrike");
      if (run.baseline) w.attribute_int("baseline", *run.baseline);
      // The attributes of rPr end here: the colour and the typeface are child elements, and the
      // fill has to come before a:latin.
      if (run.color) write_solid_fill(w, *run.color);
      if (run.typeface) {
        w.empty_element("a:latin");
        w.attribute("typeface", *run.typeface);
      }
      w.end_element("a:rPr");
    }
    w.start_element("a:t");
    // Without this mark a reader may drop leading or trailing blanks, so " a" could come back as
    // "a".
    if (edge_white_space(run.text)) w.attribute("xml:space", "preserve");
    w.text(run.text);
    w.end_element("a:t");
    w.end_element("a:r");
  }
  w.empty_element("a:endParaRPr");
  w.attribute("lang", "en-US");
  w.end_element("a:p");
  w.end_element("xdr:txBody");
}

// A shape drawn by its own outline: each path in its own coordinates.
void write_custom_geometry(xml::Writer& w, const std::vector<core::GeometryPath>& paths) {
  using Command = core::GeometryPath::Command;
  w.start_element("a:custGeom");
  w.empty_element("a:avLst");
  w.empty_element("a:gdLst");
  w.empty_element("a:ahLst");
  w.empty_element("a:cxnLst");
  // Names the built-in guides for the shape's own edges, so the text rectangle covers the whole
  // shape.
  w.empty_element("a:rect");
  w.attribute("l", "l");
  w.attribute("t", "t");
  w.attribute("r", "r");
  w.attribute("b", "b");
  w.start_element("a:pathLst");
  for (const core::GeometryPath& p : paths) {
    w.start_element("a:path");
    // Width and height set the path's own coordinate space, which is scaled to the shape's extent.
    // Negative values are written as 0.
    w.attribute_int("w", std::max<std::int64_t>(p.width, 0));
    w.attribute_int("h", std::max<std::int64_t>(p.height, 0));
    // Filled and stroked are the defaults for a path, so just the exceptions are written.
    if (!p.filled) w.attribute("fill", "none");
    if (!p.stroked) w.attribute("stroke", "0");
    // Position in p.points, shared by all commands of the path; it moves forward as points are
    // written.
    std::size_t at = 0;
    for (const Command c : p.commands) {
      const std::size_t n = core::geometry_command_points(c);
      // A command that asks for more points than are left ends the path there, dropping it and the
      // commands after it, so no half-filled element is written. With 4 points, a moveTo (1 point)
      // leaves 3, enough for one cubicBezTo; a lnTo after that would end the path. Since at never
      // exceeds the size, the subtraction cannot wrap.
      if (p.points.size() - at < n) break;
      if (c == Command::Close) {
        w.empty_element("a:close");
        continue;
      }
      // Close was dealt with above, so what is neither a move nor a line is written as a cubic
      // curve. A new command kind needs its own name here.
      const char* name = c == Command::MoveTo ? "a:moveTo" : c == Command::LineTo ? "a:lnTo" : "a:cubicBezTo";
      w.start_element(name);
      for (std::size_t i = 0; i < n; ++i, ++at) {
        w.empty_element("a:pt");
        w.attribute_int("x", p.points[at].x);
        w.attribute_int("y", p.points[at].y);
      }
      w.end_element(name);
    }
    w.end_element("a:path");
  }
  w.end_element("a:pathLst");
  w.end_element("a:custGeom");
}

// ---------------------------------------------------------------------------
// Kept XML

DrawingWriteError err(std::string m) { return DrawingWriteError{std::move(m)}; }

// Checking and splitting kept XML share these options, so text that passes validate_raw_xml is
// read the same way by top_elements.
xml::Options kept_reader_options() { return xml::Options{}; }

using NameSet = std::span<const std::string_view>;
// Compares local names, so the prefix used in the kept XML does not matter.
bool in_set(std::string_view local, NameSet set) {
  for (std::string_view s : set) {
    if (s == local) return true;
  }
  return false;
}

// The sets that decide which kept elements may stand in for a property of the shape. kFill leaves
// out noFill: a kept noFill is not copied, and write_shape writes its own when the shape has no
// fill.
constexpr std::string_view kGeometry[] = {"prstGeom", "custGeom"};
constexpr std::string_view kFill[] = {"solidFill", "gradFill", "blipFill", "pattFill", "grpFill"};
constexpr std::string_view kLine[] = {"ln"};
// Elements that write_shape places itself. Whatever is not listed is copied as it stands after the
// line, so an element added to a set above must be added here too, or it would be written twice.
constexpr std::string_view kHandled[] = {"xfrm",     "prstGeom", "custGeom", "noFill", "solidFill",
                                                              "gradFill", "blipFill", "pattFill", "grpFill", "ln"};

// The top-level elements of a kept text, each with its bytes.
struct TopElement {
  std::string_view local;
  std::string_view bytes;
};
// Splits a kept text into its outermost elements by tracking depth. For
// <a:prstGeom><a:avLst/></a:prstGeom><a:ln/> it returns two entries, prstGeom with its child
// inside its bytes, and ln. Text and comments between the elements are not returned. Reading stops
// quietly at an error, so callers validate first.
std::vector<TopElement> top_elements(std::string_view text) {
  std::vector<TopElement> out;
  xml::Reader r(text, kept_reader_options());
  std::size_t depth = 0, begin = 0;
  std::string_view local;
  while (r.advance()) {
    const xml::Event& e = r.event();
    if (e.kind == EventKind::kEndOfInput) break;
    if (e.kind == EventKind::kStartElement) {
      // The test uses the depth before the increment: 0 means this tag opens an outermost element,
      // whose start and name are remembered until its end tag brings the depth back to 0.
      if (depth++ == 0) {
        begin = e.begin;
        local = e.local_name();
      }
    } else if (e.kind == EventKind::kEndElement) {
      // An empty element has no end tag, so inside another element it is skipped here and simply
      // forms part of the outer element's bytes.
      if (--depth == 0) out.push_back(TopElement{local, text.substr(begin, e.end - begin)});
    } else if (e.kind == EventKind::kEmptyElement && depth == 0) {
      out.push_back(TopElement{e.local_name(), text.substr(e.begin, e.end - e.begin)});
    }
  }
  return out;
}

// Replaces old relationship ids by new ones in kept XML by searching the text, without parsing. It
// matches any attribute whose whole value is the old id, whatever the attribute's name.
std::string apply_remaps(std::string text, const std::vector<std::pair<std::string, std::string>>& remaps) {
  // Pairs are applied in turn to the result so far, so a new id must not be the old id of a later
  // pair: with rId1 to rId2 followed by rId2 to rId3, the first id would end as rId3.
  for (const auto& [old_id, new_id] : remaps) {
    for (char q : {'"', '\''}) {
      // The equals sign and both quotes are part of the search text, so rId1 does not match inside
      // rId10. Both quote styles are tried because kept XML may use either.
      const std::string from = std::string("=") + q + old_id + q;
      const std::string to = std::string("=") + q + new_id + q;
      std::string out;
      std::size_t pos = 0;
      while (true) {
        const std::size_t hit = text.find(from, pos);
        if (hit == std::string::npos) break;
        out.append(text, pos, hit - pos);
        out += to;
        // The search goes on after the hit in the source text, so a replacement is not searched
        // again in this pass.
        pos = hit + from.size();
      }
      out.append(text, pos, std::string::npos);
      text = std::move(out);
    }
  }
  return text;
}

// ---------------------------------------------------------------------------
// Objects

Placement placement_of_anchor(const core::DrawingAnchor& anchor, const core::SheetMetrics& metrics) {
  Placement p;
  auto corner = [&](const core::AnchorMarker& m, std::int64_t& x, std::int64_t& y) {
    // A marker is the start of its column or row plus an offset. If column 2 starts at 1219200 and
    // the offset is 100000, x is 1319200. The sum is brought into the 64-bit range before it is
    // stored.
    x = core::saturate_emu(metrics.column_start_emu(m.col) + m.col_offset);
    y = core::saturate_emu(metrics.row_start_emu(m.row) + m.row_offset);
  };
  auto sub = [](std::int64_t a, std::int64_t b) {
    // Two 64-bit values of opposite sign can differ by more than 64 bits hold, so the subtraction
    // is done in 128 bits. An end before the start gives a size of 0 instead of a negative one.
    const core::Emu128 d = static_cast<core::Emu128>(a) - b;
    const std::int64_t v = core::saturate_emu(d);
    return v < 0 ? 0 : v;
  };
  if (const auto* a = std::get_if<core::AbsoluteAnchor>(&anchor)) {
    p.x = a->x;
    p.y = a->y;
    p.cx = std::max<std::int64_t>(a->width, 0);
    p.cy = std::max<std::int64_t>(a->height, 0);
  } else if (const auto* o = std::get_if<core::OneCellAnchor>(&anchor)) {
    corner(o->from, p.x, p.y);
    p.cx = std::max<std::int64_t>(o->width, 0);
    p.cy = std::max<std::int64_t>(o->height, 0);
  } else {
    const auto& t = std::get<core::TwoCellAnchor>(anchor);
    std::int64_t x2 = 0, y2 = 0;
    corner(t.from, p.x, p.y);
    corner(t.to, x2, y2);
    p.cx = sub(x2, p.x);
    p.cy = sub(y2, p.y);
  }
  return p;
}

// Writes the objects into one xml::Writer and advances the shared Context. It holds references, so
// all three must outlive it. Errors come from the checks on kept shape XML; after one, the output
// is incomplete and its elements are left open.
struct Writer {
  xml::Writer& w;
  Context& ctx;
  const core::SheetMetrics& metrics;

  // Writes one xdr:sp. For geometry, fill, line and text in turn it copies the kept XML when that
  // aspect is flagged unchanged and the XML has it, and otherwise builds it from the fields. With
  // a changed fill and kept prstGeom, solidFill and effectLst, the geometry is copied, the new
  // fill written and effectLst copied.
  WriteResult<void> write_shape(const WriteShape& s, std::uint64_t id, const DrawingWriteItem& item,
                                const Placement& p) {
    // A shape past the end of the list has no ids to change. Both branches are lvalues of the same
    // type, so this binds to an existing list without a copy.
    const auto& remaps = ctx.plan.shape_id_remaps.size() > ctx.shape_index ? ctx.plan.shape_id_remaps[ctx.shape_index]
                                                                            : kNoRemaps;
    // Advanced for a shape without kept XML as well, so that later shapes still find their own
    // entry in the plan.
    ++ctx.shape_index;
    w.start_element("xdr:sp");
    w.attribute("macro", "");
    w.attribute("textlink", "");
    w.start_element("xdr:nvSpPr");
    // Ids start at 2 by default, so the first unnamed shape is "Shape 1". The test keeps an id of
    // 0 from wrapping.
    const std::string name = item.name ? *item.name : "Shape " + std::to_string(id == 0 ? 0 : id - 1);
    write_c_nv_pr(w, id, name, item);
    w.empty_element("xdr:cNvSpPr");
    if (s.text_box) w.attribute_raw("txBox", "1");
    w.end_element("xdr:nvSpPr");
    std::string props, body;
    // Checked before use because raw bytes go straight into the part: an unbalanced tag here would
    // break the whole drawing.
    if (s.preserved_properties_xml) {
      TABVELL_TRY_VOID(validate_raw_xml(*s.preserved_properties_xml, "preserved shape properties"));
      props = apply_remaps(*s.preserved_properties_xml, remaps);
    }
    if (s.preserved_text_body_xml) {
      TABVELL_TRY_VOID(validate_preserved_text_body(*s.preserved_text_body_xml));
      body = apply_remaps(*s.preserved_text_body_xml, remaps);
    }
    // The entries point into props, so props must not change from here until the last copy below.
    const std::vector<TopElement> kept = top_elements(props);
    auto contains = [&](NameSet set) {
      for (const TopElement& e : kept) {
        if (in_set(e.local, set)) return true;
      }
      return false;
    };
    auto copy_named = [&](NameSet set) {
      for (const TopElement& e : kept) {
        if (in_set(e.local, set)) w.raw(e.bytes);
      }
    };
    w.start_element("xdr:spPr");
    // The kept xfrm is never copied: the position comes from the anchor or the group, which may
    // have changed since reading.
    write_xfrm(w, p, false);
    // The kept geometry wins over custom paths, and those win over the preset name. The flag alone
    // is not enough: kept XML without a geometry element falls through to the fields.
    if (s.geometry_unchanged && contains(kGeometry)) {
      copy_named(kGeometry);
    } else if (!s.custom_paths.empty()) {
      write_custom_geometry(w, s.custom_paths);
    } else {
      w.start_element("a:prstGeom");
      w.attribute("prst", s.geometry);
      w.empty_element("a:avLst");
      w.end_element("a:prstGeom");
    }
    if (s.fill_unchanged && contains(kFill)) {
      copy_named(kFill);
    } else if (s.fill) {
      write_solid_fill(w, *s.fill);
    } else {
      w.empty_element("a:noFill");
    }
    if (s.line_unchanged && contains(kLine)) {
      copy_named(kLine);
    } else {
      // A line is written even when no field is set. An empty a:ln states no colour, whereas
      // line_no_fill states that no line is drawn, and it wins over line_color.
      w.start_element("a:ln");
      if (s.line_width) w.attribute_int("w", std::max<std::int64_t>(*s.line_width, 0));
      if (s.line_no_fill) {
        w.empty_element("a:noFill");
      } else if (s.line_color) {
        write_solid_fill(w, *s.line_color);
      }
      if (s.dash_style) {
        w.empty_element("a:prstDash");
        w.attribute("val", *s.dash_style);
      }
      w.end_element("a:ln");
    }
    // Effects, 3-D settings and extensions that the fields do not model survive this way. They
    // come last because the schema puts them after the line.
    for (const TopElement& e : kept) {
      if (!in_set(e.local, kHandled)) w.raw(e.bytes);
    }
    w.end_element("xdr:spPr");
    if (s.text) {
      // The flag counts just when there is kept XML to copy; otherwise the body is rebuilt. A
      // shape whose text is unset gets no body, even if one was kept.
      if (s.text_unchanged && s.preserved_text_body_xml) {
        w.raw(body);
      } else {
        write_text_body(w, *s.text, s.text_warp);
      }
    }
    w.end_element("xdr:sp");
    return {};
  }

  // The picture's relationship ids, taken in order.
  std::pair<std::string, std::optional<std::string>> take_image_ids() {
    // Call this once per picture, since it consumes the index. The SVG list may be shorter than
    // the image list or have empty entries; the bitmap id is required and looked up with a bounds
    // check.
    const std::size_t i = ctx.image_index++;
    std::optional<std::string> svg;
    if (i < ctx.plan.svg_image_ids.size()) svg = ctx.plan.svg_image_ids[i];
    return {ctx.plan.image_ids.at(i), std::move(svg)};
  }

  // Writes an xdr:pic that stretches the image over its frame. The bitmap is embedded in both
  // branches; an SVG id only adds an extension beside it.
  void write_picture(std::uint64_t id, const std::pair<std::string, std::optional<std::string>>& rel,
                     const DrawingWriteItem& item, const Placement& p) {
    w.start_element("xdr:pic");
    w.start_element("xdr:nvPicPr");
    write_c_nv_pr(w, id, item.name ? *item.name : "", item);
    w.start_element("xdr:cNvPicPr");
    w.empty_element("a:picLocks");
    w.attribute("noChangeAspect", "1");
    w.end_element("xdr:cNvPicPr");
    w.end_element("xdr:nvPicPr");
    w.start_element("xdr:blipFill");
    if (rel.second) {
      // The SVG version rides in the blip's extension list; programs that
      // do not draw SVG show the bitmap.
      w.start_element("a:blip");
      w.attribute("xmlns:r", kRNs);
      w.attribute("r:embed", rel.first);
      w.start_element("a:extLst");
      w.start_element("a:ext");
      w.attribute("uri", "{96DAC541-7B7A-43D3-8B79-37D633B846F1}");
      w.empty_element("asvg:svgBlip");
      w.attribute("xmlns:asvg", "http://schemas.microsoft.com/office/drawing/2016/SVG/main");
      w.attribute("r:embed", *rel.second);
      w.end_element("a:ext");
      w.end_element("a:extLst");
      w.end_element("a:blip");
    } else {
      w.empty_element("a:blip");
      w.attribute("xmlns:r", kRNs);
      w.attribute("r:embed", rel.first);
    }
    w.start_element("a:stretch");
    w.empty_element("a:fillRect");
    w.end_element("a:stretch");
    w.end_element("xdr:blipFill");
    w.start_element("xdr:spPr");
    // Passing true keeps an explicit rotation of 0, unlike shapes and groups.
    write_xfrm(w, p, true);
    w.start_element("a:prstGeom");
    w.attribute("prst", "rect");
    w.empty_element("a:avLst");
    w.end_element("a:prstGeom");
    w.end_element("xdr:spPr");
    w.end_element("xdr:pic");
  }

  // Writes a group and then its children, recursing for nested groups. p places the group in its
  // surroundings; g.transform supplies just the coordinate space its children are measured in.
  WriteResult<void> write_group(const WriteGroup& g, const DrawingWriteItem& item, const Placement& p) {
    // Taken before the children are written, so the group's id comes before theirs: a group with
    // id 5 and two pictures gives 5, 6 and 7.
    const std::uint64_t id = ctx.take_id();
    w.start_element("xdr:grpSp");
    w.start_element("xdr:nvGrpSpPr");
    write_c_nv_pr(w, id, item.name ? *item.name : "", item);
    w.empty_element("xdr:cNvGrpSpPr");
    w.end_element("xdr:nvGrpSpPr");
    w.start_element("xdr:grpSpPr");
    // Written out here instead of through write_xfrm because a group's xfrm also holds chOff and
    // chExt. Readers map that child rectangle onto off and ext: with chExt twice as wide as ext, a
    // child is drawn at half its width.
    w.start_element("a:xfrm");
    if (p.rotation && *p.rotation != 0) w.attribute_int("rot", *p.rotation);
    if (p.flip_h) w.attribute("flipH", "1");
    if (p.flip_v) w.attribute("flipV", "1");
    write_position(w, "a:off", p.x, p.y);
    write_extent(w, "a:ext", p.cx, p.cy);
    write_position(w, "a:chOff", g.transform.child_x_emu, g.transform.child_y_emu);
    write_extent(w, "a:chExt", g.transform.child_cx_emu, g.transform.child_cy_emu);
    w.end_element("a:xfrm");
    w.end_element("xdr:grpSpPr");
    for (const DrawingWriteItem& child : g.children) TABVELL_TRY_VOID(write_child(child));
    w.end_element("xdr:grpSp");
    return {};
  }

  // Writes one member of a group, placed by its child transform in the group's own coordinates,
  // with no anchor or client data. An item whose placement is not a child transform is written at
  // zero position and size.
  WriteResult<void> write_child(const DrawingWriteItem& child) {
    const auto* t = std::get_if<core::ChildTransform>(&child.placement);
    const core::ChildTransform ct = t ? *t : core::ChildTransform{};
    Placement p{ct.x_emu, ct.y_emu, ct.cx_emu, ct.cy_emu, std::nullopt, ct.flip_h, ct.flip_v};
    // A zero becomes an empty rotation, so a grouped picture gets no rot attribute, although
    // write_picture would write a zero that is present.
    if (ct.rotation != 0) p.rotation = ct.rotation;
    using Written = WriteResult<void>;
    return std::visit(
        Overloaded{
            [&](const WritePicture&) -> Written {
              const auto rel = take_image_ids();
              write_picture(ctx.take_id(), rel, child, p);
              return {};
            },
            [&](const WriteShape& s) -> Written {
              Placement sp = p;
              // The shape's own rotation wins when it is not zero; the two are not added. Flips
              // are combined with "or", so a flip set in both places is one flip, not two that
              // cancel out.
              sp.rotation = s.rotation != 0 ? s.rotation : ct.rotation;
              sp.flip_h = s.flip_h || ct.flip_h;
              sp.flip_v = s.flip_v || ct.flip_v;
              return write_shape(s, ctx.take_id(), child, sp);
            },
            [&](const core::Box<WriteGroup>& g) -> Written {
              p.rotation = ct.rotation;
              return write_group(*g, child, p);
            },
            [&](const WriteChart&) -> Written {
              // A chart placed in a group goes out as a frame of the group, so
              // that it is not lost.
              ++ctx.chart_count;
              const std::string& rel = ctx.plan.chart_ids.at(ctx.chart_index++);
              const std::uint64_t id = ctx.take_id();
              write_chart_frame(rel, id, child.name ? *child.name : "Chart " + std::to_string(ctx.chart_count), child,
                                &p);
              return {};
            },
            [&](const WriteRaw& raw) -> Written {
              write_raw(raw.xml);
              return {};
            },
            [&](const WriteFormControl& control) -> Written {
              // The wrapper is needed inside a group as well, because the control's shape uses a14
              // elements that a reader may not know.
              open_a14_choice();
              write_form_control_sp(control, child, p);
              close_a14_choice();
              return {};
            },
            // A chartEx frame stands only at the top level: its part has no
            // relationship from inside a group.
            [](const WriteChartEx&) -> Written { return {}; },
        },
        child.payload);
  }

  void write_raw(const std::string& xml) {
    // Advances once per kept drawing, at the top level or in a group, so the plan needs an entry
    // for each, even an empty one. An empty entry lets the XML go out without being copied.
    const auto& remaps = ctx.plan.raw_id_remaps.at(ctx.raw_index++);
    if (remaps.empty()) {
      w.raw(xml);
    } else {
      w.raw(apply_remaps(xml, remaps));
    }
  }

  void write_graphic_frame_props(std::uint64_t id, std::string_view name, const DrawingWriteItem& item) {
    w.start_element("xdr:nvGraphicFramePr");
    write_c_nv_pr(w, id, name, item);
    w.empty_element("xdr:cNvGraphicFramePr");
    w.end_element("xdr:nvGraphicFramePr");
  }

  // A frame inside a group is placed by its child transform; at the top
  // level the anchor places it.
  void write_chart_frame(std::string_view rel, std::uint64_t id, std::string_view name, const DrawingWriteItem& item,
                         const Placement* in_group = nullptr) {
    // Writes the frame that points at a chart part through its relationship id; the chart's own
    // content lives in that part. The r prefix of r:id comes from the root element.
    w.start_element("xdr:graphicFrame");
    write_graphic_frame_props(id, name, item);
    w.start_element("xdr:xfrm");
    if (in_group) {
      if (in_group->rotation && *in_group->rotation != 0) w.attribute_int("rot", *in_group->rotation);
      if (in_group->flip_h) w.attribute("flipH", "1");
      if (in_group->flip_v) w.attribute("flipV", "1");
    }
    write_position(w, "a:off", in_group ? in_group->x : 0, in_group ? in_group->y : 0);
    // At the top level these are fixed values, since the anchor decides where and how large the
    // chart is drawn. In a group there is no anchor, so the real transform has to be here.
    write_extent(w, "a:ext", in_group ? in_group->cx : 9525000, in_group ? in_group->cy : 6096000);
    w.end_element("xdr:xfrm");
    w.start_element("a:graphic");
    w.start_element("a:graphicData");
    w.attribute("uri", "http://schemas.openxmlformats.org/drawingml/2006/chart");
    w.empty_element("c:chart");
    w.attribute("xmlns:c", "http://schemas.openxmlformats.org/drawingml/2006/chart");
    w.attribute("r:id", rel);
    w.end_element("a:graphicData");
    w.end_element("a:graphic");
    w.end_element("xdr:graphicFrame");
  }

  // The frame stands in an AlternateContent choice that requires cx1, so a reader without chartEx
  // support takes the fallback. The fallback XML is copied as it is given; without one the element
  // is left empty.
  void write_chart_ex_frame(std::string_view rel, std::uint64_t id, std::string_view name,
                            const DrawingWriteItem& item, const std::optional<std::string>& fallback) {
    w.start_element("mc:AlternateContent");
    w.attribute("xmlns:mc", kMcNs);
    w.start_element("mc:Choice");
    w.attribute("xmlns:cx1", "http://schemas.microsoft.com/office/drawing/2015/9/8/chartex");
    w.attribute("Requires", "cx1");
    w.start_element("xdr:graphicFrame");
    w.attribute("macro", "");
    write_graphic_frame_props(id, name, item);
    w.start_element("xdr:xfrm");
    // All zeros: the anchor around the whole AlternateContent gives the position and size.
    write_position(w, "a:off", 0, 0);
    write_extent(w, "a:ext", 0, 0);
    w.end_element("xdr:xfrm");
    w.start_element("a:graphic");
    w.start_element("a:graphicData");
    w.attribute("uri", "http://schemas.microsoft.com/office/drawing/2014/chartex");
    w.empty_element("cx:chart");
    w.attribute("xmlns:cx", "http://schemas.microsoft.com/office/drawing/2014/chartex");
    w.attribute("xmlns:r", kRNs);
    w.attribute("r:id", rel);
    w.end_element("a:graphicData");
    w.end_element("a:graphic");
    w.end_element("xdr:graphicFrame");
    w.end_element("mc:Choice");
    w.start_element("mc:Fallback");
    if (fallback) w.raw(*fallback);
    w.end_element("mc:Fallback");
    w.end_element("mc:AlternateContent");
  }

  // A form control's object: a hidden shape whose extension names the
  // control's legacy shape ("_x0000_s" and its id).
  void write_form_control_sp(const WriteFormControl& c, const DrawingWriteItem& item, const Placement& p) {
    // With a first id of 1025, the third control gets 1027 and the name "_x0000_s1027". The number
    // must match the control's shape in the legacy drawing, or the two are not linked. It is
    // separate from the cNvPr id taken next.
    const std::uint64_t legacy = ctx.first_legacy_shape_id + ctx.form_controls_written++;
    const std::uint64_t id = ctx.take_id();
    w.start_element("xdr:sp");
    w.attribute("macro", c.macro ? *c.macro : "");
    w.attribute("textlink", "");
    w.start_element("xdr:nvSpPr");
    w.start_element("xdr:cNvPr");
    w.attribute_uint("id", id);
    w.attribute("name", item.name ? *item.name : "");
    w.attribute("hidden", "1");
    if (item.alt_text) w.attribute("descr", *item.alt_text);
    if (item.title) w.attribute("title", *item.title);
    w.start_element("a:extLst");
    w.start_element("a:ext");
    w.attribute("uri", "{63B3BB69-23CF-44E3-9099-C40C66FF867C}");
    w.empty_element("a14:compatExt");
    w.attribute("spid", "_x0000_s" + std::to_string(legacy));
    w.end_element("a:ext");
    w.end_element("a:extLst");
    w.end_element("xdr:cNvPr");
    w.empty_element("xdr:cNvSpPr");
    w.end_element("xdr:nvSpPr");
    w.start_element("xdr:spPr");
    w.attribute("bwMode", "auto");
    write_xfrm(w, p, false);
    w.start_element("a:prstGeom");
    w.attribute("prst", "rect");
    w.empty_element("a:avLst");
    w.end_element("a:prstGeom");
    // Fixed text using the a and a14 prefixes, so both must be in scope wherever a control is
    // written. The visible fill and line are off, and the extensions carry the hidden ones.
    w.raw(
        "<a:noFill/><a:ln><a:noFill/></a:ln><a:extLst><a:ext uri=\"{909E8E84-426E-40DD-AFC4-6F175D3DCCD1}\">"
        "<a14:hiddenFill><a:solidFill><a:srgbClr val=\"FFFFFF\"/></a:solidFill></a14:hiddenFill></a:ext>"
        "<a:ext uri=\"{91240B29-F687-4F45-9708-019B960494DF}\"><a14:hiddenLine w=\"9525\"><a:solidFill>"
        "<a:srgbClr val=\"000000\"/></a:solidFill><a:miter lim=\"800000\"/><a:headEnd/><a:tailEnd/>"
        "</a14:hiddenLine></a:ext></a:extLst>");
    w.end_element("xdr:spPr");
    if (c.caption) write_text_body(w, *c.caption);
    w.end_element("xdr:sp");
  }

  // Readers that know controls take the choice; the others skip it.
  void open_a14_choice() {
    w.start_element("mc:AlternateContent");
    w.attribute("xmlns:mc", kMcNs);
    w.start_element("mc:Choice");
    w.attribute("xmlns:a14", kA14Ns);
    w.attribute("Requires", "a14");
  }
  void close_a14_choice() {
    w.end_element("mc:Choice");
    w.empty_element("mc:Fallback");
    w.end_element("mc:AlternateContent");
  }

  // A control is always written with a two-cell anchor. Other anchor kinds are converted through
  // the sheet metrics, and editAs records how the object should behave when cells move or resize.
  void write_top_form_control(const WriteFormControl& c, const DrawingWriteItem& item,
                              const core::DrawingAnchor& anchor) {
    const core::TwoCellAnchor two = core::to_two_cell_with_metrics(anchor, metrics);
    // Stays empty for a two-cell anchor that has no edit_as or has the two-cell value, which is
    // the default in the format. A one-cell anchor gives "oneCell" and an absolute one "absolute",
    // so the conversion does not lose that behaviour.
    std::optional<std::string_view> edit_as;
    if (std::holds_alternative<core::OneCellAnchor>(anchor)) edit_as = "oneCell";
    if (std::holds_alternative<core::AbsoluteAnchor>(anchor)) edit_as = "absolute";
    if (const auto* t = std::get_if<core::TwoCellAnchor>(&anchor); t && t->edit_as) {
      if (*t->edit_as == core::EditAs::OneCell) edit_as = "oneCell";
      if (*t->edit_as == core::EditAs::Absolute) edit_as = "absolute";
    }
    // Here the wrapper goes around the whole anchor, not just the shape, so a reader that skips
    // the choice sees no anchor without an object.
    open_a14_choice();
    w.start_element("xdr:twoCellAnchor");
    if (edit_as) w.attribute("editAs", *edit_as);
    write_marker(w, "xdr:from", two.from);
    write_marker(w, "xdr:to", two.to);
    // The placement is all zeros because the anchor's markers place the control.
    write_form_control_sp(c, item, Placement{});
    w.empty_element("xdr:clientData");
    // Both flags are written even when true, unlike in write_client_data.
    w.attribute("fLocksWithSheet", item.locked ? "1" : "0");
    w.attribute("fPrintsWithSheet", item.printable ? "1" : "0");
    w.end_element("xdr:twoCellAnchor");
    close_a14_choice();
  }

  // Writes one top-level item. Kept drawings and form controls bring their own outer elements and
  // are finished early; the others get an anchor element, the object and client data, in the order
  // the schema asks for.
  WriteResult<void> write_top(const DrawingWriteItem& item) {
    const auto* anchor = std::get_if<core::DrawingAnchor>(&item.placement);
    // Comes before the anchor test because kept XML already contains its anchor, so it is written
    // whatever the placement holds.
    if (const auto* raw = std::get_if<WriteRaw>(&item.payload)) {
      write_raw(raw->xml);
      return {};
    }
    // Without an anchor there is no place on the sheet, so the item is left out and takes no id
    // and no entry of the plan.
    if (!anchor) return {};
    if (const auto* control = std::get_if<WriteFormControl>(&item.payload)) {
      write_top_form_control(*control, item, *anchor);
      return {};
    }
    // The object, written into a buffer of its own so that it can stand
    // inside the anchor element.
    std::string_view open;
    if (std::holds_alternative<core::AbsoluteAnchor>(*anchor)) {
      const auto& a = std::get<core::AbsoluteAnchor>(*anchor);
      // open is set inside the call, so the end tag written below matches whichever anchor kind
      // was chosen.
      w.start_element(open = "xdr:absoluteAnchor");
      write_position(w, "xdr:pos", a.x, a.y);
      write_extent(w, "xdr:ext", a.width, a.height);
    } else if (std::holds_alternative<core::OneCellAnchor>(*anchor)) {
      const auto& a = std::get<core::OneCellAnchor>(*anchor);
      w.start_element(open = "xdr:oneCellAnchor");
      write_marker(w, "xdr:from", a.from);
      write_extent(w, "xdr:ext", a.width, a.height);
    } else {
      const auto& a = std::get<core::TwoCellAnchor>(*anchor);
      w.start_element(open = "xdr:twoCellAnchor");
      if (a.edit_as) {
        static constexpr std::string_view kEdit[] = {"twoCell", "oneCell", "absolute"};
        w.attribute("editAs", kEdit[static_cast<std::size_t>(*a.edit_as) % 3]);
      }
      write_marker(w, "xdr:from", a.from);
      write_marker(w, "xdr:to", a.to);
    }
    // The client data must follow the object, so an error returns before it, with the anchor still
    // open.
    TABVELL_TRY_VOID(write_top_object(item, *anchor));
    write_client_data(w, item.locked, item.printable);
    w.end_element(open);
    return {};
  }

  // Chooses the object writer and supplies the transform the anchor does not give. Plan entries
  // and ids are taken here just as in write_child, so numbering runs on between top-level and
  // grouped objects.
  WriteResult<void> write_top_object(const DrawingWriteItem& item, const core::DrawingAnchor& anchor) {
    using Written = WriteResult<void>;
    return std::visit(
        Overloaded{
            [&](const WritePicture& pic) -> Written {
              const auto rel = take_image_ids();
              // Only the size, rotation and flips come from the image, which must be present. The
              // offset stays 0 because the anchor places the picture.
              Placement p;
              p.rotation = pic.image->rotation;
              p.cx = pic.image->width_emu;
              p.cy = pic.image->height_emu;
              p.flip_h = pic.image->flip_h;
              p.flip_v = pic.image->flip_v;
              write_picture(ctx.take_id(), rel, item, p);
              return {};
            },
            [&](const WriteChart&) -> Written {
              ++ctx.chart_count;
              const std::string& rel = ctx.plan.chart_ids.at(ctx.chart_index++);
              const std::uint64_t id = ctx.take_id();
              write_chart_frame(rel, id, item.name ? *item.name : "Chart " + std::to_string(ctx.chart_count), item);
              return {};
            },
            [&](const WriteChartEx& cx) -> Written {
              ++ctx.chart_count;
              const std::string& rel = ctx.plan.chart_ex_ids.at(ctx.chart_ex_index++);
              const std::uint64_t id = ctx.take_id();
              write_chart_ex_frame(rel, id, item.name ? *item.name : "Chart " + std::to_string(ctx.chart_count), item,
                                   cx.fallback_xml);
              return {};
            },
            [&](const WriteShape& s) -> Written {
              // Unlike a picture, a shape gets its true sheet position, computed from the anchor.
              // Rotation and flips come from the shape alone.
              Placement p = placement_of_anchor(anchor, metrics);
              p.rotation = s.rotation;
              p.flip_h = s.flip_h;
              p.flip_v = s.flip_v;
              return write_shape(s, ctx.take_id(), item, p);
            },
            [&](const core::Box<WriteGroup>& g) -> Written {
              const core::GroupTransform& t = g->transform;
              // A top-level group keeps its own transform instead of one computed from the anchor,
              // so it stays in step with the child coordinates stored beside it.
              Placement p{t.x_emu, t.y_emu, t.cx_emu, t.cy_emu, t.rotation, t.flip_h, t.flip_v};
              return write_group(*g, item, p);
            },
            // Written whole by write_top, anchor element and all.
            [](const WriteRaw&) -> Written { return {}; },
            [](const WriteFormControl&) -> Written { return {}; },
        },
        item.payload);
  }

  // Has static lifetime so that write_shape can bind a reference to it when the plan has no entry
  // for a shape.
  static inline const std::vector<std::pair<std::string, std::string>> kNoRemaps{};
};

// Ids that cNvPr elements of top-level kept drawings already carry.
std::uint64_t first_free_id(const std::vector<DrawingWriteItem>& items) {
  std::uint64_t next = 2;
  for (const DrawingWriteItem& item : items) {
    const auto* raw = std::get_if<WriteRaw>(&item.payload);
    if (!raw) continue;
    // Read leniently, unlike kept shape XML: this only collects numbers. If reading stops at an
    // error, the ids found so far still count.
    xml::Reader r(raw->xml, xml::Options::lenient());
    while (r.advance()) {
      const xml::Event& e = r.event();
      if (e.kind == EventKind::kEndOfInput) break;
      if ((e.kind != EventKind::kStartElement && e.kind != EventKind::kEmptyElement) || e.local_name() != "cNvPr") {
        continue;
      }
      const xml::Attribute* id = r.find_attribute("id");
      if (!id) continue;
      // Accepts an unsigned number with white space around it and one leading plus sign, so " +12
      // " counts as 12. Other values, a negative number among them, are ignored.
      std::string_view v = id->raw_value;
      while (!v.empty() && (v.front() == ' ' || v.front() == '\t' || v.front() == '\n' || v.front() == '\r')) {
        v.remove_prefix(1);
      }
      while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\n' || v.back() == '\r')) {
        v.remove_suffix(1);
      }
      if (!v.empty() && v.front() == '+') v.remove_prefix(1);
      if (v.empty()) continue;
      std::uint64_t n = 0;
      bool ok = true;
      for (char c : v) {
        // For a character below '0' this wraps, but the digit tests come first in the condition
        // and reject it before d is used. The last test asks whether n * 10 + d would overflow,
        // before it is computed.
        const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        if (c < '0' || c > '9' || n > (UINT64_MAX - d) / 10) {
          ok = false;
          break;
        }
        n = n * 10 + d;
      }
      // The maximum is kept as it is, because adding 1 would wrap to 0.
      if (ok) next = std::max(next, n == UINT64_MAX ? n : n + 1);
    }
  }
  return next;
}

}  // namespace

// Reads the text to its end and succeeds only if the reader gets there without an error. It does
// not ask for a single root, since kept shape properties are several elements side by side. The
// label opens the message, to show which piece was at fault.
WriteResult<void> validate_raw_xml(std::string_view text, std::string_view label) {
  xml::Reader r(text, kept_reader_options());
  std::string prefix(label);
  while (true) {
    if (!r.advance()) {
      if (r.error().kind == xml::ErrorKind::kUnclosedElement) {
        return Err(err(prefix + ": unterminated element in raw XML"));
      }
      if (r.error().kind == xml::ErrorKind::kUnmatchedEndTag) {
        return Err(err(prefix + ": unbalanced closing tag in raw XML"));
      }
      return Err(err(prefix + ": malformed raw XML: " + std::string(xml::describe(r.error().kind))));
    }
    if (r.event().kind == EventKind::kEndOfInput) return {};
  }
}

// Adds to the general check that the text is one txBody element with at most white space around
// it, because write_shape copies it whole as the shape's text body.
WriteResult<void> validate_preserved_text_body(std::string_view text) {
  // Running this first means the tags are known to balance, so depth below cannot drop under zero.
  TABVELL_TRY_VOID(validate_raw_xml(text, "preserved text body"));
  xml::Reader r(text, kept_reader_options());
  std::size_t depth = 0, roots = 0;
  while (r.advance()) {
    const xml::Event& e = r.event();
    if (e.kind == EventKind::kEndOfInput) break;
    // Only what stands outside the root is examined; the content of txBody is left as it is. An
    // empty-element root is refused even when its name is txBody.
    if (depth == 0) {
      if (e.kind == EventKind::kStartElement) {
        if (e.local_name() != "txBody") return Err(err("preserved text body root element must be txBody"));
        ++roots;
      } else if (e.kind == EventKind::kEmptyElement) {
        return Err(err("preserved text body root element must be txBody"));
      } else if (e.kind == EventKind::kText) {
        std::string_view t = e.content;
        bool blank = true;
        for (char c : t) {
          if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
            blank = false;
            break;
          }
        }
        if (!blank) return Err(err("preserved text body cannot contain top-level text"));
      }
    }
    // Done after the checks above, so a root's start tag is still seen at depth 0.
    if (e.kind == EventKind::kStartElement) ++depth;
    if (e.kind == EventKind::kEndElement) --depth;
  }
  // Catches both a text with no element at all and one with two txBody elements side by side.
  if (roots != 1) return Err(err("preserved text body must contain exactly one txBody element"));
  return {};
}

namespace {

// The XML kept from reading that the shapes of `items` (in groups too)
// write back, checked.
WriteResult<void> check_kept_xml(const std::vector<DrawingWriteItem>& items) {
  for (const DrawingWriteItem& item : items) {
    if (const auto* s = std::get_if<WriteShape>(&item.payload)) {
      if (s->preserved_properties_xml) {
        TABVELL_TRY_VOID(validate_raw_xml(*s->preserved_properties_xml, "preserved shape properties"));
      }
      if (s->preserved_text_body_xml) TABVELL_TRY_VOID(validate_preserved_text_body(*s->preserved_text_body_xml));
    } else if (const auto* g = std::get_if<core::Box<WriteGroup>>(&item.payload)) {
      TABVELL_TRY_VOID(check_kept_xml((*g)->children));
    }
  }
  return {};
}

// The part, handed to `sink` (when given) each time what is written passes
// a piece's size, and otherwise kept in the writer.
WriteResult<void> write_part(xml::Writer& w, const std::vector<DrawingWriteItem>& items,
                             const DrawingRelationshipPlan& plan, const core::SheetMetrics& metrics,
                             std::uint64_t first_legacy_shape_id, const DrawingSink* sink) {
  constexpr std::size_t kPiece = 256 * 1024;
  w.declaration();
  w.start_element("xdr:wsDr");
  w.attribute("xmlns:xdr", kXdrNs);
  w.attribute("xmlns:a", kANs);
  w.attribute("xmlns:r", kRNs);
  w.attribute("xmlns:mc", kMcNs);
  w.attribute("xmlns:a14", kA14Ns);
  Context ctx{plan};
  // Set before the first item, for the ids of all kept drawings have to be known before new ones
  // are given out.
  ctx.next_id = first_free_id(items);
  ctx.first_legacy_shape_id = first_legacy_shape_id;
  Writer writer{w, ctx, metrics};
  for (const DrawingWriteItem& item : items) {
    TABVELL_TRY_VOID(writer.write_top(item));
    // Tested between items, so a piece is never cut inside an item but can be larger than kPiece
    // when one item is. The buffer is cleared right after the call, so the sink must use or copy
    // the bytes before it returns.
    if (sink && w.buffer().size() >= kPiece) {
      (*sink)(w.buffer());
      w.raw_buffer().clear();
    }
  }
  w.end_element("xdr:wsDr");
  // Sends what is left, including the root's end tag, so a sink is called at least once, even for
  // a small drawing.
  if (sink) (*sink)(w.buffer());
  return {};
}

}  // namespace

// Builds the part in memory. Kept XML is checked while writing, and an error is returned in place
// of the text, so no partial drawing gets out.
WriteResult<std::string> write_drawing_xml(const std::vector<DrawingWriteItem>& items,
                                           const DrawingRelationshipPlan& plan, const core::SheetMetrics& metrics,
                                           std::uint64_t first_legacy_shape_id) {
  xml::Writer w = new_writer();
  TABVELL_TRY_VOID(write_part(w, items, plan, metrics, first_legacy_shape_id, nullptr));
  return w.take();
}

// To be called before stream_drawing_xml, which cannot report an error: by the time one turned up,
// earlier pieces would already be with the sink.
WriteResult<void> check_drawing_items(const std::vector<DrawingWriteItem>& items) { return check_kept_xml(items); }

// Writes the same bytes as write_drawing_xml but in pieces, so a large drawing need not be held in
// memory at once. The items must have passed check_drawing_items and be unchanged since.
void stream_drawing_xml(const std::vector<DrawingWriteItem>& items, const DrawingRelationshipPlan& plan,
                        const core::SheetMetrics& metrics, std::uint64_t first_legacy_shape_id,
                        const DrawingSink& sink) {
  xml::Writer w = new_writer();
  // The items were checked: nothing here fails.
  (void)write_part(w, items, plan, metrics, first_legacy_shape_id, &sink);
}

}  // namespace tabvell::drawingml
