/*
 * Turns the XML of a styles part into a Stylesheet in one forward pass over its events. A start
 * tag opens a pending font, fill, border, xf or dxf, child tags fill it in, and the end tag
 * appends it to its list or puts it into the open dxf. List order matters, because an xf names its
 * font, fill and border by index. Some elements are also captured as markup from the same events,
 * without taking them away from the model. Indices are resolved into full styles once the input
 * ends, when the tables are complete whatever order the part has.
 */
#include "xlsx/styles/styles_reader.h"

#include <array>
#include <utility>

#include "ooxml/kept_markup.h"
#include "ooxml/attribute_values.h"
#include "ooxml/style_vocabulary.h"
#include "bridge/style_resolution.h"

namespace tabvell::xlsx {

using ooxml::MarkupCapture;
using ooxml::decode_xstring_escapes;
using ooxml::element_depth;
using ooxml::for_each_attribute;
using ooxml::parse_border_style;
using ooxml::parse_double_attr;
using ooxml::parse_horizontal_alignment;
using ooxml::parse_i16_attr;
using ooxml::parse_pattern_type;
using ooxml::parse_u32_attr;
using ooxml::parse_u8_attr;
using ooxml::parse_underline;
using ooxml::parse_vertical_alignment;
using ooxml::part_reader_options;
using ooxml::read_style_color_attributes;
using ooxml::xsd_bool_or;
namespace {

using bridge::CellXf;
using bridge::StyleTables;

// What a `fill` builds up while it is open, in one context (the fills list,
// or the open dxf).
struct FillState {
  bool in_fill = false;
  std::optional<core::PatternType> pattern;  // none: unset
  core::Color foreground;
  core::Color background;
  // True between the gradientFill tags; a stop met outside them is ignored.
  bool in_gradient = false;
  bool path = false;
  double degree = 0.0;
  double fill_to[4] = {0.0, 0.0, 0.0, 0.0};  // left, right, top, bottom
  std::vector<core::GradientStop> stops;
  bool in_stop = false;
  // Position of the open stop, held until its color arrives: color() then adds the pair to stops.
  double stop_position = 0.0;

  void reset() { *this = FillState{}; }

  // Stops decide the kind: with at least one the fill is a gradient and the pattern is ignored,
  // otherwise it is a pattern fill, even if an empty gradientFill was read. The stops are moved
  // out, so a second call would build a pattern fill; callers reset the state right after.
  core::FillStyle build() {
    if (!stops.empty()) {
      core::FillStyle f = core::FillStyle::gradient(path ? core::GradientType::Path : core::GradientType::Linear,
                                                    degree, std::move(stops));
      f.fill_to_left = fill_to[0];
      f.fill_to_right = fill_to[1];
      f.fill_to_top = fill_to[2];
      f.fill_to_bottom = fill_to[3];
      return f;
    }
    return bridge::pattern_fill(pattern, foreground, background);
  }
};

// kNone has two uses: a tag name that is no edge, and a border with no edge open at the moment.
enum class Edge : std::uint8_t { kLeft, kRight, kTop, kBottom, kDiagonal, kNone };

Edge edge_of(std::string_view name) {
  if (name == "left") return Edge::kLeft;
  if (name == "right") return Edge::kRight;
  if (name == "top") return Edge::kTop;
  if (name == "bottom") return Edge::kBottom;
  if (name == "diagonal") return Edge::kDiagonal;
  return Edge::kNone;
}

// The border being read. An edge is engaged in `border` once its tag gave a readable style, while
// `current` follows the open edge tag whether or not it had one.
struct BorderState {
  bool open = false;
  core::BorderStyle border;
  Edge current = Edge::kNone;

  // The default case covers kDiagonal but would also catch kNone, so callers must rule out kNone
  // first or they would change the diagonal.
  std::optional<core::BorderEdge>& slot(Edge e) {
    switch (e) {
      case Edge::kLeft: return border.left;
      case Edge::kRight: return border.right;
      case Edge::kTop: return border.top;
      case Edge::kBottom: return border.bottom;
      default: return border.diagonal;
    }
  }
  // The edge a `color` goes to: the current edge when it is present.
  core::BorderEdge* current_edge() {
    // Null as well for an open edge that has no style: a color alone does not create an edge, and
    // is dropped.
    if (!open || current == Edge::kNone) return nullptr;
    auto& s = slot(current);
    return s ? &*s : nullptr;
  }
};

// Holds two sets of pending font, fill and border: one for the part's own lists and one for the
// open dxf, so that a format inside a dxf does not end up in the lists that xf indices count
// through. Good for one run(), which uses up the reader and moves the result out.
class StylesReader {
 public:
  explicit StylesReader(std::string_view part) : reader_(part, part_reader_options()) {}

  Result<Stylesheet, XlsxError> run() {
    for (;;) {
      auto next = reader_.next();
      // An XML fault ends the read with an error; the styles gathered so far are not returned.
      if (!next) return Err(XlsxError::Xml(next.error()));
      const xml::Event& e = *next;
      // Captures come before the handlers, and the event still goes on to the switch below, so a
      // dxf is both kept as markup and read into the model. While a capture is active no other one
      // starts, so a nested element stays part of the outer markup.
      if (capture_.active()) {
        if (capture_.add(reader_)) store_capture();
      } else if (e.kind == xml::EventKind::kStartElement || e.kind == xml::EventKind::kEmptyElement) {
        start_capture(e.local_name());
      }
      switch (e.kind) {
        case xml::EventKind::kStartElement: start(e.local_name()); break;
        case xml::EventKind::kEmptyElement:
          // An empty tag brings no end event of its own, so both handlers run here. Without the
          // end() call an empty font or fill would not be appended, and the indices of those after
          // it would shift.
          start(e.local_name());
          end(e.local_name());
          break;
        case xml::EventKind::kEndElement: end(e.local_name()); break;
        case xml::EventKind::kEndOfInput: return build();
        default: break;
      }
    }
  }

 private:
  // --- markup kept as read ------------------------------------------------------
  // A differential format of the part's list, and the palette, table styles
  // and extension list of the part itself.
  void start_capture(std::string_view name) {
    // The root element is at depth 1, its children at 2 and a dxf of the part's list at 3. The
    // depth test keeps an extLst nested deeper, for example, from being taken for the part's own.
    const std::size_t depth = element_depth(reader_);
    if (name == "dxf" && dxfs_ && depth == 3) {
      capture_into_ = &dxf_markup_pending_;
    } else if (depth == 2 && name == "colors") {
      capture_into_ = &sheet_.colors_markup;
    } else if (depth == 2 && name == "tableStyles") {
      capture_into_ = &sheet_.table_styles_markup;
    } else if (depth == 2 && name == "extLst") {
      capture_into_ = &sheet_.extension_markup;
    } else {
      return;
    }
    // True when the element is already whole, as an empty tag is; otherwise run() feeds the
    // capture until add() reports its end.
    if (capture_.start(reader_)) store_capture();
  }
  void store_capture() {
    *capture_into_ = capture_.take();
    // A dxf goes through the pending slot because its destination is a list, not a single
    // optional. One entry is added per captured dxf, in file order, as for dxf_styles, so the two
    // lists can be matched by index.
    if (capture_into_ == &dxf_markup_pending_) {
      sheet_.dxf_markup.push_back(std::move(*dxf_markup_pending_));
      dxf_markup_pending_.reset();
    }
  }

  // --- attribute readers ----------------------------------------------------
  CellXf read_xf_attributes() {
    // An attribute that is absent leaves the default of CellXf, while one that is present but
    // unreadable gives 0 or false.
    CellXf xf;
    for_each_attribute(reader_, scratch_, [&](std::string_view name, std::string_view v) {
      if (name == "numFmtId") xf.num_fmt_id = parse_u32_attr(v).value_or(0);
      else if (name == "fontId") xf.font_id = parse_u32_attr(v).value_or(0);
      else if (name == "fillId") xf.fill_id = parse_u32_attr(v).value_or(0);
      else if (name == "borderId") xf.border_id = parse_u32_attr(v).value_or(0);
      else if (name == "xfId") xf.xf_id = parse_u32_attr(v).value_or(0);
      else if (name == "applyNumberFormat") xf.apply_number_format = xsd_bool_or(v, false);
      else if (name == "applyFont") xf.apply_font = xsd_bool_or(v, false);
      else if (name == "applyFill") xf.apply_fill = xsd_bool_or(v, false);
      else if (name == "applyBorder") xf.apply_border = xsd_bool_or(v, false);
      else if (name == "applyAlignment") xf.apply_alignment = xsd_bool_or(v, false);
      else if (name == "applyProtection") xf.apply_protection = xsd_bool_or(v, false);
      else if (name == "quotePrefix") xf.quote_prefix = xsd_bool_or(v, false);
    });
    return xf;
  }

  NamedCellStyle read_cell_style_attributes() {
    NamedCellStyle s;
    for_each_attribute(reader_, scratch_, [&](std::string_view name, std::string_view v) {
      // An unreadable builtinId leaves builtin_id empty rather than 0, whereas an unreadable xfId
      // falls back to format 0.
      if (name == "name") s.name = decode_xstring_escapes(v);
      else if (name == "xfId") s.xf_id = parse_u32_attr(v).value_or(0);
      else if (name == "builtinId") s.builtin_id = parse_u32_attr(v);
    });
    return s;
  }

  // Unknown horizontal or vertical names leave the alignment as it was; the other attributes fall
  // back to 0, false or the context-dependent order when their value is not understood.
  void read_alignment_attributes(core::Alignment& a) {
    for_each_attribute(reader_, scratch_, [&](std::string_view name, std::string_view v) {
      if (name == "horizontal") {
        if (auto h = parse_horizontal_alignment(v)) a.horizontal = *h;
      } else if (name == "vertical") {
        if (auto x = parse_vertical_alignment(v)) a.vertical = *x;
      } else if (name == "textRotation") {
        a.rotation = core::rotation_from_file_code(parse_i16_attr(v).value_or(0));
      } else if (name == "indent") {
        a.indent = parse_u8_attr(v).value_or(0);
      } else if (name == "wrapText") {
        a.wrap_text = xsd_bool_or(v, false);
      } else if (name == "shrinkToFit") {
        a.shrink_to_fit = xsd_bool_or(v, false);
      } else if (name == "justifyLastLine") {
        a.justify_last_line = xsd_bool_or(v, false);
      } else if (name == "readingOrder") {
        a.reading_order = v == "1"   ? core::ReadingOrder::LeftToRight
                          : v == "2" ? core::ReadingOrder::RightToLeft
                                     : core::ReadingOrder::ContextDependent;
      }
    });
  }

  // The `val` of the current tag, copied; none when absent.
  std::optional<std::string> val() {
    // Copied out because the value passed to the callback may lie in scratch_, which the next walk
    // over attributes uses again.
    std::optional<std::string> out;
    for_each_attribute(reader_, scratch_, [&](std::string_view name, std::string_view v) {
      if (name == "val" && !out) out.emplace(v);
    });
    return out;
  }

  // The flag a font's on-off element sets, or null for other names.
  static bool core::FontStyle::*font_flag(std::string_view name) {
    // Pointers to members let start() treat these elements in one branch; the null returned for
    // other names tests as false there.
    static constexpr std::pair<std::string_view, bool core::FontStyle::*> kFlags[] = {
        {"b", &core::FontStyle::bold},         {"i", &core::FontStyle::italic},
        {"strike", &core::FontStyle::strikethrough}, {"outline", &core::FontStyle::outline},
        {"shadow", &core::FontStyle::shadow},  {"condense", &core::FontStyle::condense},
        {"extend", &core::FontStyle::extend},
    };
    for (const auto& [n, flag] : kFlags) {
      if (n == name) return flag;
    }
    return nullptr;
  }

  // --- targets ----------------------------------------------------------------
  core::FontStyle* font() {
    // The dxf's font comes first. Null when no font is open, in which case the font elements in
    // start() do nothing.
    if (dxf_font_) return &*dxf_font_;
    if (font_) return &*font_;
    return nullptr;
  }
  FillState* fill_in_fill() {
    if (dxf_fill_.in_fill) return &dxf_fill_;
    if (fill_.in_fill) return &fill_;
    return nullptr;
  }
  // Looks at in_gradient rather than in_fill, so that a stop counts only inside a gradientFill.
  FillState* fill_in_gradient() {
    if (dxf_fill_.in_gradient) return &dxf_fill_;
    if (fill_.in_gradient) return &fill_;
    return nullptr;
  }
  BorderState* border() {
    if (dxf_border_.open) return &dxf_border_;
    if (border_.open) return &border_;
    return nullptr;
  }

  // --- events -----------------------------------------------------------------
  void start(std::string_view name) {
    if (name == "xf") {
      // The xf stays open until its end tag, since alignment and protection arrive as child
      // elements. An xf outside the two format lists is ignored.
      if (cell_xfs_ || cell_style_xfs_) {
        open_xf_ = read_xf_attributes();
        open_xf_is_style_ = cell_style_xfs_;
      }
    } else if (name == "font") {
      (dxf_ ? dxf_font_ : font_).emplace(core::default_font());
    } else if (bool core::FontStyle::*flag = font_flag(name)) {
      if (core::FontStyle* f = font()) {
        const auto v = val();
        // The bare element means on, and so does an unreadable val: <b/> gives true, <b val="0"/>
        // gives false.
        f->*flag = v ? xsd_bool_or(*v, true) : true;
      }
    } else if (name == "u") {
      if (core::FontStyle* f = font()) {
        const auto v = val();
        // Without a val, or with an unknown one, the underline is single.
        f->underline = v ? parse_underline(*v).value_or(core::UnderlineStyle::Single) : core::UnderlineStyle::Single;
      }
    } else if (name == "vertAlign") {
      if (core::FontStyle* f = font()) {
        if (const auto v = val()) {
          f->vertical_align = *v == "superscript" ? core::FontVerticalAlign::Superscript
                              : *v == "subscript" ? core::FontVerticalAlign::Subscript
                                                  : core::FontVerticalAlign::Baseline;
        }
      }
    } else if (name == "sz") {
      if (core::FontStyle* f = font()) {
        if (const auto v = val()) {
          // An unreadable size keeps that of the default font the pending font started from.
          if (auto size = parse_double_attr(*v)) f->size = *size;
        }
      }
    } else if (name == "name") {
      // Names and codes are escaped strings: "_xHHHH_" stands for a
      // character XML cannot hold.
      if (core::FontStyle* f = font()) {
        if (auto v = val()) f->name = decode_xstring_escapes(*v);
      }
    } else if (name == "family" || name == "charset") {
      if (core::FontStyle* f = font()) {
        // Unlike the size, an unreadable number here clears the field instead of keeping its
        // default.
        if (const auto v = val()) (name == "family" ? f->family : f->charset) = parse_u8_attr(*v);
      }
    } else if (name == "scheme") {
      if (core::FontStyle* f = font()) {
        if (auto v = val()) f->scheme = std::move(*v);
      }
    } else if (name == "color") {
      color();
    } else if (name == "fill") {
      FillState& s = dxf_ ? dxf_fill_ : fill_;
      // Starting from a clean state keeps the colors and stops of an earlier fill out of this one.
      s.reset();
      s.in_fill = true;
    } else if (name == "patternFill") {
      if (FillState* s = fill_in_fill()) {
        for_each_attribute(reader_, scratch_, [&](std::string_view n, std::string_view v) {
          if (n == "patternType") s->pattern = parse_pattern_type(v);
        });
      }
    } else if (name == "fgColor" || name == "bgColor") {
      if (FillState* s = fill_in_fill()) {
        (name == "fgColor" ? s->foreground : s->background) = read_style_color_attributes(reader_, scratch_);
      }
    } else if (name == "gradientFill") {
      if (FillState* s = fill_in_fill()) {
        // Cleared again although the fill began clean, so a second gradientFill in the same fill
        // replaces the first instead of adding to its stops.
        s->stops.clear();
        s->degree = 0.0;
        s->path = false;
        std::fill(std::begin(s->fill_to), std::end(s->fill_to), 0.0);
        for_each_attribute(reader_, scratch_, [&](std::string_view n, std::string_view v) {
          if (n == "degree") s->degree = parse_double_attr(v).value_or(0.0);
          else if (n == "type") s->path = v == "path";
          else if (n == "left") s->fill_to[0] = parse_double_attr(v).value_or(0.0);
          else if (n == "right") s->fill_to[1] = parse_double_attr(v).value_or(0.0);
          else if (n == "top") s->fill_to[2] = parse_double_attr(v).value_or(0.0);
          else if (n == "bottom") s->fill_to[3] = parse_double_attr(v).value_or(0.0);
        });
        s->in_gradient = true;
      }
    } else if (name == "stop") {
      if (FillState* s = fill_in_gradient()) {
        // A stop without a readable position counts as 0. For position="0.5" the value waits here,
        // and the color inside the stop adds the pair of 0.5 and that color.
        s->stop_position = 0.0;
        for_each_attribute(reader_, scratch_, [&](std::string_view n, std::string_view v) {
          if (n == "position") {
            if (auto p = parse_double_attr(v)) s->stop_position = *p;
          }
        });
        s->in_stop = true;
      }
    } else if (name == "border") {
      bool up = false, down = false;
      for_each_attribute(reader_, scratch_, [&](std::string_view n, std::string_view v) {
        if (n == "diagonalUp") up = xsd_bool_or(v, false);
        else if (n == "diagonalDown") down = xsd_bool_or(v, false);
      });
      BorderState& s = dxf_ ? dxf_border_ : border_;
      s = BorderState{};
      s.open = true;
      // The direction belongs to the border as a whole, while the line style and color come from
      // the diagonal element: diagonalUp="1" alone gives Up, with diagonalDown="1" too it gives
      // Both.
      s.border.diagonal_direction = up && down ? core::DiagonalDirection::Both
                                    : up       ? core::DiagonalDirection::Up
                                    : down     ? core::DiagonalDirection::Down
                                               : core::DiagonalDirection::None;
    } else if (const Edge edge = edge_of(name); edge != Edge::kNone) {
      if (BorderState* s = border()) {
        std::optional<core::BorderLineStyle> style;
        for_each_attribute(reader_, scratch_, [&](std::string_view n, std::string_view v) {
          if (n == "style") style = parse_border_style(v);
        });
        // The automatic color stands until a color child replaces it. With no readable style the
        // edge stays unset.
        if (style) s->slot(edge) = core::BorderEdge{*style, core::Color::automatic()};
        // Set even when the edge has no style, so that its color is matched to this edge and
        // dropped there.
        s->current = edge;
      }
    } else if (name == "alignment") {
      // Inside a dxf the alignment belongs to the differential format, otherwise to the open xf.
      if (dxf_) {
        if (open_dxf_) read_alignment_attributes(open_dxf_->alignment);
      } else if (open_xf_) {
        read_alignment_attributes(open_xf_->alignment);
      }
    } else if (name == "protection") {
      if (open_xf_) {
        for_each_attribute(reader_, scratch_, [&](std::string_view n, std::string_view v) {
          // An unreadable value keeps the current setting. No xf is open inside a dxf of the list,
          // so a protection there is not modelled, though the captured markup still holds it.
          if (n == "locked") open_xf_->protection.locked = xsd_bool_or(v, open_xf_->protection.locked);
          else if (n == "hidden") open_xf_->protection.hidden = xsd_bool_or(v, open_xf_->protection.hidden);
        });
      }
    } else if (name == "numFmt") {
      num_fmt();
    } else if (name == "cellStyle") {
      if (cell_styles_) sheet_.named_cell_styles.push_back(read_cell_style_attributes());
    } else if (name == "dxf") {
      if (dxfs_) {
        // Set together with dxf_, which from here to the end tag steers fonts, fills, borders,
        // alignments and number formats into this dxf. Clearing the pending parts keeps the
        // previous dxf from leaking into it.
        open_dxf_.emplace();
        dxf_ = true;
        dxf_font_.reset();
        dxf_fill_.reset();
        dxf_border_ = BorderState{};
      }
    } else if (name == "cellXfs") {
      cell_xfs_ = true;
    } else if (name == "cellStyleXfs") {
      cell_style_xfs_ = true;
    } else if (name == "cellStyles") {
      cell_styles_ = true;
    } else if (name == "dxfs") {
      // The part's own list; the differential formats of an extension (for
      // slicers) are not the ones conditional formats refer to.
      dxfs_ = element_depth(reader_) == 2;
    }
  }

  void end(std::string_view name) {
    if (name == "xf") {
      if (open_xf_) {
        (open_xf_is_style_ ? cell_style_xfs_list_ : cell_xfs_list_).push_back(std::move(*open_xf_));
        open_xf_.reset();
      }
    } else if (name == "font") {
      if (dxf_) {
        // A dxf holds at most one font, so it is assigned, not appended; a dxf without a font
        // element keeps the font of a default Style.
        if (dxf_font_ && open_dxf_) open_dxf_->font = std::move(*dxf_font_);
        dxf_font_.reset();
      } else {
        if (font_) tables_.fonts.push_back(std::move(*font_));
        font_.reset();
      }
    } else if (name == "fill") {
      // Tests in_fill rather than dxf_, since the flag itself tells which of the two states the
      // start tag opened.
      if (dxf_fill_.in_fill) {
        core::FillStyle f = dxf_fill_.build();
        if (open_dxf_) open_dxf_->fill = std::move(f);
        dxf_fill_.reset();
      } else if (fill_.in_fill) {
        tables_.fills.push_back(fill_.build());
        fill_.reset();
      }
    } else if (name == "gradientFill") {
      dxf_fill_.in_gradient = false;
      fill_.in_gradient = false;
    } else if (name == "stop") {
      dxf_fill_.in_stop = false;
      fill_.in_stop = false;
    } else if (name == "border") {
      if (dxf_) {
        if (dxf_border_.open && open_dxf_) open_dxf_->border = dxf_border_.border;
        dxf_border_ = BorderState{};
      } else if (border_.open) {
        tables_.borders.push_back(std::move(border_.border));
        border_ = BorderState{};
      }
      dxf_border_.current = Edge::kNone;
      border_.current = Edge::kNone;
    } else if (edge_of(name) != Edge::kNone) {
      // With no current edge, a color between edges or inside an element edge_of() does not know
      // is dropped instead of recoloring the edge read before.
      dxf_border_.current = Edge::kNone;
      border_.current = Edge::kNone;
    } else if (name == "dxf") {
      if (open_dxf_) {
        sheet_.dxf_styles.push_back(std::move(*open_dxf_));
        open_dxf_.reset();
      }
      dxf_ = false;
    } else if (name == "cellXfs") {
      cell_xfs_ = false;
    } else if (name == "cellStyleXfs") {
      cell_style_xfs_ = false;
    } else if (name == "cellStyles") {
      cell_styles_ = false;
    } else if (name == "dxfs") {
      dxfs_ = false;
    }
  }

  // Where a `color` goes: a gradient stop, else a font, else a border edge.
  void color() {
    // The innermost target must be tested first, and each dxf target before its counterpart in the
    // part's lists. Colors of pattern fills do not come here, as they have the tag names fgColor
    // and bgColor.
    if (dxf_fill_.in_stop) {
      dxf_fill_.stops.push_back({dxf_fill_.stop_position, read_style_color_attributes(reader_, scratch_)});
    } else if (fill_.in_stop) {
      fill_.stops.push_back({fill_.stop_position, read_style_color_attributes(reader_, scratch_)});
    } else if (dxf_font_) {
      dxf_font_->color = read_style_color_attributes(reader_, scratch_);
    } else if (dxf_border_.open && dxf_border_.current != Edge::kNone) {
      if (core::BorderEdge* e = dxf_border_.current_edge()) e->color = read_style_color_attributes(reader_, scratch_);
    } else if (font_) {
      font_->color = read_style_color_attributes(reader_, scratch_);
    } else if (border_.open && border_.current != Edge::kNone) {
      if (core::BorderEdge* e = border_.current_edge()) e->color = read_style_color_attributes(reader_, scratch_);
    }
  }

  // A `numFmt`, written empty or with an end tag: a code of the part's
  // table, or the number format of the open dxf.
  void num_fmt() {
    std::optional<std::uint32_t> id;
    std::optional<std::string> code;
    for_each_attribute(reader_, scratch_, [&](std::string_view n, std::string_view v) {
      if (n == "numFmtId") id = parse_u32_attr(v);
      else if (n == "formatCode" && !code) code = decode_xstring_escapes(v);
    });
    if (dxf_) {
      if (!open_dxf_) return;
      core::NumberFormat& f = open_dxf_->number_format;
      // Id 0 means general even when a code is given; otherwise a code wins over the id. So id 164
      // with code "0.00" becomes a custom format, id 14 alone the built-in 14, and neither gives
      // general.
      if (id && *id == 0) f = core::NumberFormat::general();
      else if (code) f = core::NumberFormat::custom(std::move(*code));
      else if (id) f = core::NumberFormat::built_in(*id);
      else f = core::NumberFormat::general();
    } else if (id && code) {
      // Needs both parts, as the xfs look a code up by its id; a later numFmt with the same id
      // replaces the earlier one.
      tables_.num_fmts[*id] = std::move(*code);
    }
  }

  Result<Stylesheet, XlsxError> build() {
    // Must come before the cell formats, whose resolution takes these styles as input.
    if (!cell_style_xfs_list_.empty()) sheet_.cell_style_xf_styles = bridge::resolve_cell_style_xfs(cell_style_xfs_list_, tables_);
    if (!cell_xfs_list_.empty()) {
      sheet_.cell_xf_styles = bridge::resolve_cell_xfs(cell_xfs_list_, tables_, sheet_.cell_style_xf_styles);
      // Parent ids are written in the order of the cell formats, so index i here belongs to the xf
      // at index i. They are kept apart because resolving flattens an xf into a Style.
      sheet_.cell_xf_parent_ids.clear();
      sheet_.cell_xf_parent_ids.reserve(cell_xfs_list_.size());
      for (const CellXf& xf : cell_xfs_list_) sheet_.cell_xf_parent_ids.push_back(xf.xf_id);
    }
    // Comes last, since it reads the sheet filled above together with the font table.
    sheet_.normal_font = ooxml::normal_style_font(sheet_, tables_.fonts);
    return std::move(sheet_);
  }

  xml::Reader reader_;
  // Working space shared by the attribute walks; a value that must outlive its walk has to be
  // copied or parsed first.
  std::string scratch_;
  Stylesheet sheet_;
  MarkupCapture capture_;
  // Where the active capture goes: one of this object's own members, set before a capture starts.
  // A copied or moved reader would still point into the old object.
  std::optional<std::string>* capture_into_ = nullptr;
  std::optional<std::string> dxf_markup_pending_;
  StyleTables tables_;
  std::vector<CellXf> cell_xfs_list_;
  std::vector<CellXf> cell_style_xfs_list_;

  // The first four say which list is open, and dxf_ that a dxf is; dxf_ can be set only while
  // dxfs_ is.
  bool cell_style_xfs_ = false, cell_xfs_ = false, cell_styles_ = false, dxfs_ = false, dxf_ = false;
  std::optional<CellXf> open_xf_;
  bool open_xf_is_style_ = false;
  std::optional<core::Style> open_dxf_;
  // Engaged between a font's start and end tags; font() and color() use this to find the open one.
  std::optional<core::FontStyle> font_, dxf_font_;
  FillState fill_, dxf_fill_;
  BorderState border_, dxf_border_;
};

}  // namespace

Result<Stylesheet, XlsxError> read_styles_xml(std::string_view part) { return StylesReader(part).run(); }

}  // namespace tabvell::xlsx
