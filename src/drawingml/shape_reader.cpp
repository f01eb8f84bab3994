// Shapes (xdr:sp) of a drawing part: identity, shape properties, the text
// body and colours; and the conversion of a parsed shape into the model.
#include <algorithm>
#include <cmath>

#include "drawingml/parsed_drawing.h"
#include "drawingml/xml_capture.h"

namespace tabvell::drawingml {
namespace {

using xml::EventKind;

// Turns the XML of one shape element into a ParsedShape, or into a ParsedControlShape when a spid
// turns up inside it, and a ParsedShape further into the model's core::Shape. read_shape walks the
// element once; it captures spPr and txBody as separate XML and hands each copy to a helper that
// runs a reader of its own over it. The helpers pull out the values the model knows, while the
// captured bytes travel along as preserved XML for the writer. shape_from_parsed later copies the
// values into the model and attaches the preserved XML last. Fill and line colours go through
// read_solid_fill_color and run colours through apply_text_element, with the same hex, theme and
// luminance helpers under both.
std::optional<core::Rgb> six_hex_digits(std::string_view v) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::uint8_t bytes[3];
  // There is no length check here: v must hold at least six characters, which the callers make
  // sure of first. "FF8000" gives 255, 128, 0; one bad digit rejects the whole colour.
  for (int i = 0; i < 3; ++i) {
    const int hi = hex(v[2 * i]), lo = hex(v[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return core::Rgb{bytes[0], bytes[1], bytes[2]};
}

// The result is a view into the caller's string, so that string has to outlive it. Any number of
// leading hashes goes: "##FF8000" becomes "FF8000".
std::string_view strip_hashes(std::string_view v) {
  while (!v.empty() && v.front() == '#') v.remove_prefix(1);
  return v;
}

// lumMod / lumOff on a theme colour; the later one decides.
void apply_luminance(ParsedColor& color, std::string_view local, std::int64_t val) {
  // An RGB colour has no tint to adjust here and stays as read.
  if (color.type != core::Color::Type::Theme) return;
  if (local == "lumMod") {
    // lumMod can only darken: 75000 gives (75000 - 100000) / 100000 = -0.25, and values above
    // 100000 clamp to 0.
    color.tint = std::clamp((static_cast<double>(val) - 100000.0) / 100000.0, -1.0, 0.0);
  } else {
    // lumOff can only lighten: 40000 gives 0.4. It replaces the tint an earlier lumMod set, so
    // 60000 followed by an offset of 40000 ends at 0.4, not at a blend of the two.
    color.tint = std::clamp(static_cast<double>(val) / 100000.0, 0.0, 1.0);
  }
}

// Keeps the low 32 bits instead of clamping, so an oversized value wraps: 4294967297 becomes 1.
// Going through the unsigned type makes the reduction modulo 2^32 explicit.
std::int32_t truncate32(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

// Reads the offset and size from a captured xfrm element. Absent attributes count as 0, and markup
// that stops parsing ends the loop with what was read so far, since this helper has no way to
// report an error.
ParsedTransform read_shape_transform(std::string_view text) {
  ParsedTransform t;
  xml::Reader r(text, drawing_reader_options());
  bool seen = false;
  while (r.advance()) {
    const xml::Event& e = r.event();
    if (e.kind == EventKind::kEndOfInput) break;
    if (e.kind != EventKind::kStartElement && e.kind != EventKind::kEmptyElement) continue;
    const std::string_view n = e.local_name();
    if (n == "xfrm") {
      // Each xfrm starts from zero, so nothing from an earlier one can linger; `seen` keeps off
      // and ext elements ahead of it from being taken for a position or size.
      t = ParsedTransform{};
      t.rotation = truncate32(read_int_attribute(r, "rot").value_or(0));
      t.flip_h = read_bool_attribute(r, "flipH");
      t.flip_v = read_bool_attribute(r, "flipV");
      seen = true;
    } else if (seen && n == "off") {
      t.x = read_int_attribute(r, "x").value_or(0);
      t.y = read_int_attribute(r, "y").value_or(0);
    } else if (seen && n == "ext") {
      t.cx = read_int_attribute(r, "cx").value_or(0);
      t.cy = read_int_attribute(r, "cy").value_or(0);
    }
  }
  return t;
}

// Scans a captured ln element for the line properties the model has; other content is passed over
// here and survives in the preserved XML. Like the transform reader it gives back a partial result
// when the markup fails.
ParsedLine read_line(std::string_view text) {
  ParsedLine line;
  xml::Reader r(text, drawing_reader_options());
  while (r.advance()) {
    const xml::Event& e = r.event();
    if (e.kind == EventKind::kEndOfInput) break;
    if (e.kind != EventKind::kStartElement && e.kind != EventKind::kEmptyElement) continue;
    const std::string_view n = e.local_name();
    const bool start = e.kind == EventKind::kStartElement;
    if (n == "ln") {
      line.width = read_int_attribute(r, "w");
    } else if (n == "noFill") {
      line.no_fill = true;
      // An empty-element tag has no content to skip; calling skip_element for it would be wrong,
      // as no end tag follows.
      if (start && !skip_element(r)) break;
    } else if (n == "prstDash") {
      line.dash = attribute_value(r, "val");
    } else if (n == "solidFill" && start) {
      // Capturing the fill moves the reader past it, and the colour is then read from the copy. A
      // solidFill without children holds no colour and is ignored.
      auto captured = capture_element_xml(r, {});
      if (!captured) break;
      line.color = read_solid_fill_color(*captured);
    }
  }
  return line;
}

// Applies one start or empty tag of a text body to the running state: body-wide settings go into
// `text`, run properties into `font`. The reader must still stand on that tag, because the
// attributes are read from it. The in_run tests keep colours and typefaces found outside a run
// from reaching a run's font.
void apply_text_element(const xml::Reader& r, std::string_view n, bool in_run, ParsedText& text,
                        std::optional<ParsedRunFont>& font) {
  // The font is created by the first property that needs it, so a run without properties ends with
  // no font at all.
  auto ensure = [&]() -> ParsedRunFont& {
    if (!font) font.emplace();
    return *font;
  };
  // Accepts "1" and "true" in any letter case; every other value is false.
  auto yes = [](const std::string& v) {
    if (v == "1") return true;
    if (v.size() != 4) return false;
    std::string l;
    for (char c : v) l += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return l == "true";
  };
  if (n == "rPr" && in_run) {
    ParsedRunFont& f = ensure();
    // The size is stored in hundredths of a point: 1100 becomes 11 points.
    if (auto sz = read_int_attribute(r, "sz")) f.size = static_cast<double>(*sz) / 100.0;
    if (auto b = attribute_value(r, "b")) f.bold = yes(*b);
    if (auto i = attribute_value(r, "i")) f.italic = yes(*i);
    // Only the two underline styles the model's reader knows are taken; any other value leaves the
    // underline unset.
    if (auto u = attribute_value(r, "u")) {
      if (*u == "sng") f.underline = core::UnderlineStyle::Single;
      else if (*u == "dbl") f.underline = core::UnderlineStyle::Double;
    }
    if (auto s = attribute_value(r, "strike")) f.strike = *s != "noStrike";
    if (auto bl = read_int_attribute(r, "baseline")) f.baseline = truncate32(*bl);
  } else if (n == "pPr") {
    // The text has a single alignment, so each pPr replaces the previous one, and a pPr with no
    // recognised algn clears it.
    text.horizontal.reset();
    if (auto a = attribute_value(r, "algn")) {
      if (*a == "l") text.horizontal = core::ParagraphAlignment::Left;
      else if (*a == "ctr") text.horizontal = core::ParagraphAlignment::Center;
      else if (*a == "r") text.horizontal = core::ParagraphAlignment::Right;
      else if (*a == "just") text.horizontal = core::ParagraphAlignment::Justify;
      else if (*a == "dist") text.horizontal = core::ParagraphAlignment::Distributed;
    }
  } else if (n == "bodyPr") {
    // Same rule as for pPr: cleared first, so an absent or unknown anchor means no vertical
    // alignment.
    text.vertical.reset();
    if (auto a = attribute_value(r, "anchor")) {
      if (*a == "t") text.vertical = core::VerticalAlignment::Top;
      else if (*a == "ctr") text.vertical = core::VerticalAlignment::Center;
      else if (*a == "b") text.vertical = core::VerticalAlignment::Bottom;
      else if (*a == "just") text.vertical = core::VerticalAlignment::Justify;
      else if (*a == "dist") text.vertical = core::VerticalAlignment::Distributed;
    }
  } else if (n == "prstTxWarp") {
    // "textNoShape" is text without a warp.
    text.warp.reset();
    if (auto w = attribute_value(r, "prst"); w && !w->empty() && *w != "textNoShape") text.warp = *w;
  } else if (n == "latin" && in_run) {
    ensure().typeface = attribute_value(r, "typeface");
  } else if (n == "srgbClr" && in_run) {
    if (auto v = attribute_value(r, "val")) {
      const std::string_view digits = strip_hashes(*v);
      if (digits.size() == 6) {
        if (auto rgb = six_hex_digits(digits)) ensure().color = core::Color::rgb(rgb->r, rgb->g, rgb->b);
      }
    }
  } else if (n == "schemeClr" && in_run) {
    if (auto v = attribute_value(r, "val")) {
      // An unknown scheme name leaves the font untouched, including a colour set before it.
      if (auto idx = scheme_color_index(*v)) ensure().color = core::Color::theme(*idx, 0.0);
    }
  } else if ((n == "lumMod" || n == "lumOff") && in_run && font && font->color) {
    // lumMod and lumOff are children of the colour element, so the colour has already been set by
    // the time they arrive; without a readable colour there is nothing to adjust.
    if (auto val = read_int_attribute(r, "val")) apply_luminance(*font->color, n, *val);
  }
}

// Collects the runs of a captured txBody with a small state machine: `r` opens a run and clears
// its buffer and font, `t` lets text through, and the end of `r` stores the run. Failing markup
// yields the runs completed by then.
ParsedText read_text_body(std::string_view captured) {
  ParsedText text;
  xml::Reader r(captured, drawing_reader_options());
  // Up to the txBody start tag.
  while (true) {
    if (!r.advance()) return text;
    const xml::Event& e = r.event();
    if (e.kind == EventKind::kEndOfInput) return text;
    if (e.kind == EventKind::kStartElement && e.local_name() == "txBody") break;
  }
  // The txBody start tag has been consumed and counts as the first level, so the loop ends at its
  // matching end tag.
  std::size_t depth = 1;
  bool in_run = false, in_text = false;
  std::string buffer, scratch;
  std::optional<ParsedRunFont> font;
  while (r.advance()) {
    const xml::Event& e = r.event();
    if (e.kind == EventKind::kEndOfInput) break;
    if (e.kind == EventKind::kStartElement || e.kind == EventKind::kEmptyElement) {
      const std::string_view n = e.local_name();
      const bool start = e.kind == EventKind::kStartElement;
      if (start && n == "r") {
        buffer.clear();
        font.reset();
        in_run = true;
      } else if (n == "br" && in_run) {
        buffer += '\n';
      } else if (start && n == "t") {
        // Text is collected only while a run is open; a `t` elsewhere leaves in_text false.
        in_text = in_run;
      }
      apply_text_element(r, n, in_run, text, font);
      // Empty-element tags have no end event, so counting them would leave depth too high at the
      // closing txBody.
      if (start) ++depth;
    } else if (e.kind == EventKind::kText) {
      if (in_text) {
        // One `t` may arrive as several text events, hence the append. A piece that cannot be
        // unescaped is dropped and the rest of the run is kept.
        if (auto t = xml::unescape_text(e.content, scratch)) buffer.append(t->text);
      }
    } else if (e.kind == EventKind::kEndElement) {
      const std::string_view n = e.local_name();
      if (n == "r" && in_run) {
        ParsedTextRun run;
        run.text = buffer;
        // An rPr with no usable attributes still creates a font; the empty() test keeps such a run
        // without one.
        if (font && !font->empty()) run.font = font;
        text.runs.push_back(std::move(run));
        in_run = false;
      } else if (n == "t") {
        in_text = false;
      }
      if (--depth == 0) break;
    }
  }
  return text;
}

// Takes the digits after the last "s" or "S", or the whole text when there is none: "_x0000_s1025"
// gives 1025. No digits, another character among them or a value beyond 32 bits gives none.
std::optional<std::uint32_t> spid_number(std::string_view spid) {
  const std::size_t s = spid.find_last_of("sS");
  const std::string_view digits = s == std::string_view::npos ? spid : spid.substr(s + 1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    // Testing after each digit also keeps the 64-bit product from overflowing, since v is at most
    // UINT32_MAX before the next multiplication.
    if (v > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

// The preserved copy of one shape-properties child: its bytes, with the
// declarations in scope that the writer's root will not make.
ChartResult<std::string> preserve_element(xml::Reader& r) {
  // Must be gathered while the reader is on the start tag; capturing below moves it on.
  const NamespaceDecls decls = foreign_declarations(r);
  if (r.event().kind == EventKind::kEmptyElement) {
    const xml::Event& e = r.event();
    // An empty element is just its own tag, so its bytes are cut from the input by the event's
    // offsets instead of being captured up to an end tag.
    return start_tag_with_declarations(r.input().substr(e.begin, e.end - e.begin), r, decls);
  }
  return capture_element_xml(r, decls, "unterminated drawing anchor");
}

// The paths of a custom geometry that draw with moves, lines, cubic curves
// and closes at fixed points; none when a path uses another command (arcs,
// quadratic curves) or a point named by a guide: the kept XML alone draws
// those.
std::vector<core::GeometryPath> read_custom_paths(std::string_view text) {
  using Command = core::GeometryPath::Command;
  std::vector<core::GeometryPath> out;
  xml::Reader r(text, drawing_reader_options());
  core::GeometryPath* path = nullptr;
  while (r.advance()) {
    const xml::Event& e = r.event();
    if (e.kind == EventKind::kEndOfInput) break;
    if (e.kind != EventKind::kStartElement && e.kind != EventKind::kEmptyElement) continue;
    const std::string_view n = e.local_name();
    if (n == "path") {
      // emplace_back may move the earlier paths, which is harmless because `path` is set anew here
      // and older pointers are not used again.
      path = &out.emplace_back();
      path->width = read_int_attribute(r, "w").value_or(0);
      path->height = read_int_attribute(r, "h").value_or(0);
      path->filled = attribute_value(r, "fill").value_or("norm") != "none";
      const auto stroke = attribute_value(r, "stroke");
      path->stroked = !stroke || (*stroke != "0" && *stroke != "false");
      // A path without a size of its own draws in the shape's units.
      if (path->width <= 0 || path->height <= 0) return {};
    } else if (path && (n == "moveTo" || n == "lnTo" || n == "cubicBezTo")) {
      path->commands.push_back(n == "moveTo" ? Command::MoveTo : n == "lnTo" ? Command::LineTo : Command::CubicBezierTo);
    } else if (path && n == "close") {
      path->commands.push_back(Command::Close);
    } else if (path && n == "pt") {
      const auto x = read_int_attribute(r, "x"), y = read_int_attribute(r, "y");
      // A coordinate that is missing or not a number, such as a guide's name, gives up on all the
      // paths, not just this one, so the shape is never drawn in part.
      if (!x || !y) return {};
      path->points.push_back({*x, *y});
    } else if (n == "arcTo" || n == "quadBezTo") {
      return {};
    }
  }
  // Each command with its points, the paths with their size.
  for (const core::GeometryPath& p : out) {
    // The points are stored flat, so the totals have to agree for a drawer to hand them out
    // command by command: a move, two lines and a close need 1 + 1 + 1 + 0 = 3. A path must also
    // begin with a move, as a line needs a starting point.
    std::size_t points = 0;
    for (const Command c : p.commands) points += core::geometry_command_points(c);
    if (points != p.points.size() || p.commands.empty() || p.commands.front() != Command::MoveTo) return {};
  }
  return out;
}

// Walks the direct children of a captured spPr. Each branch consumes its element whole, so the
// first end tag seen here is that of spPr itself. Children are kept in document order even where
// the model has no field for them, while xfrm and noFill are left out of the kept XML and live on
// in the parsed fields alone.
ChartResult<void> read_shape_properties(std::string_view captured, ParsedShape& shape) {
  xml::Reader r(captured, drawing_reader_options());
  while (true) {
    if (!r.advance()) return Err(xml_error(r));
    const xml::Event& e = r.event();
    if (e.kind == EventKind::kEndOfInput) return {};
    if (e.kind == EventKind::kStartElement || e.kind == EventKind::kEmptyElement) break;
  }
  if (r.event().kind == EventKind::kEmptyElement) return {};
  std::string kept;
  while (true) {
    if (!r.advance()) return Err(xml_error(r));
    // A copy, not a reference: `n` is still needed after preserve_element has moved the reader on.
    const xml::Event e = r.event();
    if (e.kind == EventKind::kEndOfInput || e.kind == EventKind::kEndElement) break;
    if (e.kind != EventKind::kStartElement && e.kind != EventKind::kEmptyElement) continue;
    const std::string_view n = e.local_name();
    const bool start = e.kind == EventKind::kStartElement;
    if (n == "xfrm") {
      if (start) {
        TABVELL_TRY(x, capture_element_xml(r, {}));
        shape.transform = read_shape_transform(x);
      } else {
        // An empty xfrm can still carry rotation and flips as attributes, with position and size
        // left at 0.
        shape.transform = ParsedTransform{};
        shape.transform.rotation = truncate32(read_int_attribute(r, "rot").value_or(0));
        shape.transform.flip_h = read_bool_attribute(r, "flipH");
        shape.transform.flip_v = read_bool_attribute(r, "flipV");
      }
      continue;
    }
    if (n == "noFill") {
      shape.fill.reset();
      if (start) TABVELL_TRY_VOID(skip_element(r));
      continue;
    }
    // Read before preserve_element, because the attributes are out of reach once the reader has
    // passed the start tag.
    if (n == "prstGeom") shape.geometry = attribute_value(r, "prst").value_or("rect");
    if (n == "ln" && !start) {
      shape.line.width = read_int_attribute(r, "w");
    }
    TABVELL_TRY(copy, preserve_element(r));
    if (n == "custGeom" && start) {
      shape.custom_paths = read_custom_paths(copy);
    } else if (n == "solidFill" && start) {
      // A colour that cannot be read leaves the fill as it was; the element itself is still kept
      // below.
      if (auto c = read_solid_fill_color(copy)) shape.fill = c;
    } else if (n == "ln" && start) {
      shape.line = read_line(copy);
    }
    kept += copy;
  }
  // With nothing kept the field stays unset, so "no preserved XML" is never an empty string.
  if (!kept.empty()) shape.preserved_properties_xml = std::move(kept);
  return {};
}

// Called for each element of the shape outside spPr and txBody, at whatever depth, since the
// identity tags are nested. A compatExt with a spid is what later turns the shape into a control.
void read_identity(const xml::Reader& r, std::string_view n, ParsedShape& shape, std::optional<std::string>& spid) {
  if (n == "cNvPr") {
    if (auto v = attribute_value(r, "name")) shape.name = *v;
    shape.descr = attribute_value(r, "descr");
    shape.title = attribute_value(r, "title");
    shape.hidden = read_bool_attribute(r, "hidden");
  } else if (n == "cNvSpPr") {
    shape.text_box = read_bool_attribute(r, "txBox");
  } else if (n == "compatExt") {
    if (auto v = attribute_value(r, "spid")) spid = *v;
  }
}

}  // namespace

std::optional<std::uint8_t> scheme_color_index(std::string_view name) {
  // The position in this table is the theme index, so the order matters: light comes before dark,
  // making "lt1" 0, "dk1" 1 and "accent1" 4. Names not listed have no index.
  static constexpr std::string_view kNames[] = {"lt1",     "dk1",     "lt2",     "dk2",     "accent1",
                                                "accent2", "accent3", "accent4", "accent5", "accent6"};
  for (std::uint8_t i = 0; i < 10; ++i) {
    if (kNames[i] == name) return i;
  }
  return std::nullopt;
}

// Gives the colour of a captured solidFill, or none when it is not an RGB or listed theme colour.
// An accent1 with lumMod 75000 becomes theme colour 4 with tint -0.25.
std::optional<ParsedColor> read_solid_fill_color(std::string_view text) {
  std::optional<ParsedColor> color;
  xml::Reader r(text, drawing_reader_options());
  while (r.advance()) {
    const xml::Event& e = r.event();
    if (e.kind == EventKind::kEndOfInput) break;
    if (e.kind != EventKind::kStartElement && e.kind != EventKind::kEmptyElement) continue;
    const std::string_view n = e.local_name();
    if (n == "srgbClr") {
      const auto v = attribute_value(r, "val");
      if (!v) return std::nullopt;
      const std::string_view digits = strip_hashes(*v);
      // A value of the wrong length is passed over, whereas six characters that are not all hex
      // digits end the read with no colour.
      if (digits.size() != 6) continue;
      const auto rgb = six_hex_digits(digits);
      if (!rgb) return std::nullopt;
      color = core::Color::rgb(rgb->r, rgb->g, rgb->b);
    } else if (n == "schemeClr") {
      const auto v = attribute_value(r, "val");
      const auto idx = v ? scheme_color_index(*v) : std::nullopt;
      if (!idx) return std::nullopt;
      color = core::Color::theme(*idx, 0.0);
    } else if ((n == "lumMod" || n == "lumOff") && color) {
      if (auto val = read_int_attribute(r, "val")) apply_luminance(*color, n, *val);
    }
  }
  return color;
}

ChartResult<std::variant<ParsedShape, ParsedControlShape>> read_shape(std::string_view text) {
  xml::Reader r(text, drawing_reader_options());
  while (true) {
    if (!r.advance()) return Err(xml_error(r));
    const xml::Event& e = r.event();
    if (e.kind == EventKind::kEndOfInput) return Err(ChartError::parse("empty xdr:sp"));
    if (e.kind == EventKind::kStartElement || e.kind == EventKind::kEmptyElement) break;
  }
  // Taken now because the attribute belongs to the root tag and the reader is about to leave it.
  const std::optional<std::string> macro = attribute_value(r, "macro");
  ParsedShape shape;
  std::optional<std::string> spid;
  if (r.event().kind == EventKind::kStartElement) {
    std::size_t depth = 1;
    while (true) {
      if (!r.advance()) return Err(xml_error(r));
      const xml::Event e = r.event();
      if (e.kind == EventKind::kEndOfInput) break;
      const std::string_view n = e.local_name();
      if (e.kind == EventKind::kStartElement) {
        // The depth test accepts spPr and txBody as direct children only. Both branches consume
        // the end tag too, which is why they continue without touching depth.
        if (depth == 1 && n == "spPr") {
          TABVELL_TRY(captured, capture_element_xml(r, foreign_declarations(r)));
          TABVELL_TRY_VOID(read_shape_properties(captured, shape));
          continue;
        }
        if (depth == 1 && n == "txBody") {
          TABVELL_TRY(captured, capture_element_xml(r, foreign_declarations(r)));
          // The text is parsed before the captured string is moved into the shape; the other order
          // would read a moved-from string.
          shape.text = read_text_body(captured);
          shape.preserved_text_body_xml = std::move(captured);
          continue;
        }
        read_identity(r, n, shape, spid);
        ++depth;
      } else if (e.kind == EventKind::kEmptyElement) {
        read_identity(r, n, shape, spid);
      } else if (e.kind == EventKind::kEndElement) {
        if (--depth == 0) break;
      }
    }
  }
  // Decided after the whole element is read, since the spid sits among its contents. A control
  // keeps its identity, macro, text and transform; fill, line, geometry and preserved XML are
  // dropped with the ParsedShape.
  if (spid) {
    ParsedControlShape control;
    control.spid = *spid;
    control.spid_number = spid_number(*spid);
    if (!shape.name.empty()) control.name = shape.name;
    control.descr = shape.descr;
    control.title = shape.title;
    control.macro = macro;
    control.text = shape.text;
    control.transform = shape.transform;
    return std::variant<ParsedShape, ParsedControlShape>(std::move(control));
  }
  return std::variant<ParsedShape, ParsedControlShape>(std::move(shape));
}

// Maps parsed runs one to one, in order. Unset font properties stay unset, and a run without a
// font gets none, so nothing is made to look explicitly formatted.
core::DrawingText drawing_text_from_parsed(const ParsedText& text) {
  std::vector<core::RichTextRun> runs;
  runs.reserve(text.runs.size());
  for (const ParsedTextRun& pr : text.runs) {
    core::RichTextRun run;
    run.text = pr.text;
    if (pr.font) {
      const ParsedRunFont& f = *pr.font;
      core::RunFont font;
      font.size = f.size;
      font.name = f.typeface;
      font.bold = f.bold;
      font.italic = f.italic;
      font.strikethrough = f.strike;
      font.underline = f.underline;
      font.color = f.color;
      if (f.baseline) {
        // Only the sign counts: 30000 is superscript, -25000 subscript and an explicit 0 baseline.
        // The amount of the shift is not carried into the model.
        font.vertical_align = *f.baseline == 0  ? core::FontVerticalAlign::Baseline
                              : *f.baseline > 0 ? core::FontVerticalAlign::Superscript
                                                : core::FontVerticalAlign::Subscript;
      }
      run.font = std::move(font);
    }
    runs.push_back(std::move(run));
  }
  return core::copy_text_runs_with_alignment(std::move(runs), text.horizontal, text.vertical);
}

// Starts from the model's default shape, so a shape with no parsed fill or text keeps the default
// for it. Name, descriptions and the hidden flag are not copied here and remain with the parsed
// record.
core::Shape shape_from_parsed(const ParsedShape& p) {
  core::Shape s = core::default_shape();
  s.geometry = p.geometry;
  if (p.fill) s.fill = core::ShapeFill::solid_color(*p.fill);
  s.line.width_emu = p.line.width;
  s.line.dash_style = p.line.dash;
  s.line.color = p.line.color;
  s.line.no_fill = p.line.no_fill;
  if (p.text) {
    s.text = drawing_text_from_parsed(*p.text);
    s.text_warp = p.text->warp;
  }
  s.rotation = p.transform.rotation;
  s.flip_h = p.transform.flip_h;
  s.flip_v = p.transform.flip_v;
  s.text_box = p.text_box;
  s.custom_paths = p.custom_paths;
  // Attached after all the fields are set: the snapshots taken here are compared with the shape
  // later, and a field assigned afterwards would make an untouched shape look edited.
  core::attach_preserved_shape_properties(s, p.preserved_properties_xml);
  core::attach_preserved_text_body(s, p.preserved_text_body_xml);
  return s;
}

}  // namespace tabvell::drawingml
