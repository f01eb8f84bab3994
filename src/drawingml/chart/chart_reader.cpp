/*
 * Turns the XML of a chart part into the chart model in one forward pass. The walk enters through
 * the chart space and goes down through chart and plot area to chart-type groups, series and axes;
 * a reading function gathers an element into a local value and hands it to its parent or to the
 * shared level_ once the children were walked without failure. After the last element, finish()
 * assembles the model from level_, because the choice of axes and chart type needs the whole part.
 * Attributes have to be taken before the children are walked, since the reader moves on, and the
 * view that attr() gives lasts until the next lookup. Extension lists go as raw text to whatever
 * slot raw_owner_ points at. Apart from the pass stands a test of whether a text has the form of a
 * sheet and cell reference.
 */
#include "drawingml/chart/chart_reader.h"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/number_text.h"
#include "base/xml/reader.h"
#include "core/address.h"
#include "core/cell_error_text.h"
#include "drawingml/xml_descent.h"

namespace tabvell::drawingml {
namespace {

using core::Chart;
using core::ChartLines;
using core::ChartShapeProperties;
using core::ChartType;
using core::ChartTypeKind;

// Real chart parts nest some fifteen levels; what a hostile part nests
// deeper than this is passed over rather than growing the stack.
constexpr std::size_t kMaxDepth = 256;

// The comparison is exact, without a namespace prefix. "ofPieChart" is let in here although
// chart_type_from_element has no row for it: its group and series are read, and its type becomes
// the unsupported kind "c:ofPieChart".
bool is_chart_type_element(std::string_view n) {
  static constexpr std::string_view kNames[] = {"barChart",      "bar3DChart",    "lineChart",    "line3DChart",
                                                "pieChart",      "pie3DChart",    "doughnutChart", "ofPieChart",
                                                "areaChart",     "area3DChart",   "scatterChart", "bubbleChart",
                                                "radarChart",    "stockChart",    "surfaceChart", "surface3DChart"};
  for (const std::string_view k : kNames) {
    if (k == n) return true;
  }
  return false;
}

// Picks a value out of a table of XML texts, in model-code order.
template <class E, std::size_t N>
std::optional<E> from_table(std::optional<std::string_view> v, const std::string_view (&texts)[N]) {
  // A missing attribute and a text the table does not know both come back as none, so a caller
  // with a default needs one value_or for the two cases.
  if (!v) return std::nullopt;
  for (std::size_t i = 0; i < N; ++i) {
    // The position in the table is the enumerator's number: "ctr" at index 2 of kLabelPositions
    // becomes the enumerator with value 2. A table and its enum therefore have to change together,
    // in the same order.
    if (texts[i] == *v) return static_cast<E>(i);
  }
  return std::nullopt;
}

// The same text can stand at different places in different tables ("t" is 8 here, 1 for axes and
// legends), so a table is good for its own enum alone.
constexpr std::string_view kLabelPositions[] = {"bestFit", "b", "ctr", "inBase", "inEnd", "l", "outEnd", "r", "t"};
// "auto" stands last, at index 11, out of the alphabetical order of the others; sorting it in
// would shift the enumerators after it.
constexpr std::string_view kMarkerSymbols[] = {"circle", "dash", "diamond", "dot",      "none", "picture",
                                               "plus",   "square", "star",  "triangle", "x",    "auto"};
constexpr std::string_view kTrendlineTypes[] = {"linear", "exp", "log", "movingAvg", "poly", "power"};
constexpr std::string_view kErrorDirections[] = {"x", "y"};
constexpr std::string_view kErrorBarTypes[] = {"both", "minus", "plus"};
constexpr std::string_view kErrorValueTypes[] = {"cust", "fixedVal", "percentage", "stdDev", "stdErr"};
constexpr std::string_view kTickMarks[] = {"cross", "in", "none", "out"};
constexpr std::string_view kTickLabelPositions[] = {"high", "low", "nextTo", "none"};
constexpr std::string_view kCrosses[] = {"autoZero", "min", "max"};
constexpr std::string_view kCrossBetween[] = {"between", "midCat"};
constexpr std::string_view kBlanks[] = {"gap", "span", "zero"};
constexpr std::string_view kAxisPositions[] = {"b", "t", "l", "r"};
// This order starts with "r", and the reader of legends falls back to the same side when the
// position is missing or unknown.
constexpr std::string_view kLegendPositions[] = {"r", "t", "b", "l", "tr"};

// Three outcomes: none without an attribute, true for "true" or "1", false for other text. The
// caller settles what none means: an axis's delete flag takes it as true, a legend's overlay flag
// as false.
std::optional<bool> to_bool(std::optional<std::string_view> v) {
  if (!v) return std::nullopt;
  return *v == "true" || *v == "1";
}
// A text that does not parse gives none, just as a missing attribute does, so a bad number leaves
// the setting unstated instead of making it 0.
std::optional<double> to_float(std::optional<std::string_view> v) {
  if (!v) return std::nullopt;
  return parse_double(*v, NumberWords::kAccept);
}
std::optional<std::uint32_t> to_unsigned(std::optional<std::string_view> v) {
  if (!v) return std::nullopt;
  return parse_u32(*v);
}
std::optional<std::int32_t> to_signed(std::optional<std::string_view> v) {
  if (!v) return std::nullopt;
  return parse_i32(*v);
}
// Makes a copy because the view from attr() points into value_, which the next attribute lookup
// overwrites.
std::optional<std::string> to_text(std::optional<std::string_view> v) {
  return v ? std::optional<std::string>(std::string(*v)) : std::nullopt;
}

// Calling this at all makes the target present, even with an empty piece. Later pieces are added
// behind the earlier ones, so a text that arrives in parts comes out whole.
void append_text(std::optional<std::string>& target, std::string_view text) {
  if (!target) target.emplace();
  target->append(text);
}

// A chart-type element being read.
struct PendingGroup {
  std::string element;
  // Held as text until the group has been walked: the chart type depends on the element and these
  // values together, and no order among the child elements is relied on.
  std::optional<std::string> bar_dir, grouping, scatter_style;
  core::ChartTypeGroup group;
};

// Formula, cached data and literal data are gathered apart, since they come from separate
// elements; series() joins them when the series ends and settles the kind of each reference.
struct PendingSeries {
  // Either the literal name or the formula of the cell that holds it; both go into this one field.
  std::optional<std::string> name;
  std::optional<std::string> name_cache;
  std::optional<std::string> values_formula;
  std::optional<std::string> categories_formula;
  // The data each reference showed when the part was saved, or the
  // literal data given without a reference.
  core::DataReference values_data;
  core::DataReference categories_data;
  // Set when categories come as literal data. Without it and without a formula the series gets no
  // categories, even if cached points were read.
  bool categories_literal = false;
  core::DataSeries series;
};

// The ids stay beside the axis because the list of axes needs them, while the slots by kind in
// ChartLevel also take an axis that has no id.
struct PendingAxis {
  core::Axis axis;
  std::optional<std::uint32_t> id, cross_id;
};

// What the chart part says at chart level, gathered for the end of the part.
struct ChartLevel {
  // Literal text or a cell formula. A title_cache beside it, even an empty one, marks it as a
  // formula.
  std::optional<std::string> title;
  std::optional<std::string> title_cache;
  // In document order. The first group gives the chart its type and settings and, where there are
  // several groups, decides which axes are the main ones.
  std::vector<core::ChartTypeGroup> groups;
  std::vector<core::ChartAxis> axes;
  // The last axis read of a kind stays here; date axes share the slot of category axes.
  std::optional<core::Axis> cat_axis, val_axis, ser_axis;
  // The value axis read before the last one: an xy chart has two.
  std::optional<core::Axis> earlier_val_axis;
  std::optional<core::Legend> legend;
  // A legend's overlay flag carries over to a later legend of the part.
  bool legend_overlay = false;
  std::optional<core::View3D> view3d;
  std::optional<core::ChartDataTable> dtable;
  std::optional<core::Layout> layout;
  std::optional<ChartShapeProperties> space_sp;
  std::optional<bool> rounded, auto_title_deleted, plot_vis_only, show_over_max;
  std::optional<core::DisplayBlanksAs> blanks;
  // Kept texts by place: "xmlns" for the namespace declarations, and "chartSpace", "chart" and
  // "plotArea" for extension lists, the last three filled in by finish().
  std::map<std::string, std::string> raw;
  // Targets for RawOwner, which holds their addresses while the part is read; they are moved into
  // the map after the walk.
  std::optional<std::string> raw_space, raw_chart, raw_plot_area;
};

// One pass over a chart part. Each element the model knows has a function
// that reads its attributes and walks its children; an element it does not
// know is a wrapper whose children are read as if they stood in its place,
// so that what a program nests in markup of its own (alternate content, an
// unmodelled container) is still found.
class ChartReader {
 public:
  // The input is held as a view and must outlive the reader. The budget is a quarter of its bytes:
  // a part of 4000 bytes may leave out 1000 points over all its caches together.
  explicit ChartReader(std::string_view input)
      : input_(input), reader_(input), walk_(reader_, kMaxDepth), gap_budget_(input.size() / 4) {}

  // For one call per reader: finish() moves the gathered state out of level_.
  ChartResult<Chart> read();

 private:
  // Attribute "val" (or the given one), unescaped; the first one unless
  // `last` asks for the last of that name.
  std::optional<std::string_view> attr(std::string_view name, bool last = false);
  // The view points into value_, so it has to be used or copied before the next call of attr() or
  // val().
  std::optional<std::string_view> val() { return attr("val"); }

  // Functions that return Took judge a single child: read as a whole, looked into with the same
  // handler, or failed. Those that return bool consume their element to its end, and false means
  // that the walk failed and the caller has to stop.
  Took space_child(const Element& c);
  bool chart(const Element& el);
  bool chart_title(const Element& el);
  bool legend(const Element& el);
  bool view_3d(const Element& el);
  bool plot_area(const Element& el);
  bool layout(const Element& el);
  bool data_table(const Element& el);
  bool type_group(const Element& el);
  bool group_lines(const Element& el, std::optional<ChartLines>& lines);
  bool up_down_bars(const Element& el, core::ChartTypeGroup& group);
  bool data_labels(const Element& el, std::optional<core::DataLabels>& into);
  bool series(const Element& el, core::ChartTypeGroup& group);
  Took series_child(const Element& c, PendingSeries& s);
  bool series_name(const Element& el, PendingSeries& s);
  bool series_values(const Element& el, PendingSeries& s);
  bool series_categories(const Element& el, PendingSeries& s);
  // The points of a number or text cache (or literal data), each at its
  // index.
  bool point_cache(const Element& el, core::DataReference& into, bool numbers);
  bool data_point(const Element& el, PendingSeries& s);
  bool marker(const Element& el, std::optional<core::Marker>& into);
  bool trendline(const Element& el, core::DataSeries& series);
  bool error_bars(const Element& el, core::DataSeries& series);
  bool axis(const Element& el);
  Took axis_child(const Element& c, PendingAxis& a);
  bool axis_title(const Element& el, core::Axis& axis, std::string& title);
  // The text of a rich text body ("p" / "r" / "t") appended to `out`.
  bool rich_text(const Element& el, std::string& out);
  void number_format(std::optional<core::ChartNumberFormat>& into);
  // Shape properties: `into` receives them when they set something the
  // model keeps (a fill colour, no fill, a line); null drops them.
  bool shape_properties(const Element& el, std::optional<ChartShapeProperties>* into);
  bool line(const Element& el, ChartShapeProperties& sp);
  // The unescaped text of an element and all it holds, piece by piece.
  template <class OnPiece>
  bool pieces_of(const Element& el, OnPiece&& on_piece);
  // Appends and does not clear, so the runs "Sales " and "2020" of a title become "Sales 2020". A
  // caller that wants one element's text alone starts with an empty string.
  bool text_of(const Element& el, std::string& out) {
    return pieces_of(el, [&](std::string_view t) { out.append(t); });
  }
  // The text is made by its first piece: an element without text leaves
  // `out` absent.
  bool text_of(const Element& el, std::optional<std::string>& out) {
    return pieces_of(el, [&](std::string_view t) { append_text(out, t); });
  }
  // An extension list, kept as read by the nearest series, axis,
  // chart-type element, plot area, chart or chart space around it.
  bool capture(const Element& el);
  // What every reader does with a child it has no row for: extension lists
  // are kept, shape properties read past, anything else is a wrapper.
  Took other(const Element& c);

  // Sets the keeper of extension lists for the life of a reading function.
  class RawOwner {
   public:
    // Owners nest with the call stack: a series puts its slot in place of the group's, and when it
    // ends the group's slot is back, also on an early return. The slot has to stay at its address
    // while the walk runs.
    RawOwner(ChartReader& r, std::optional<std::string>* slot) : r_(r), saved_(r.raw_owner_) { r.raw_owner_ = slot; }
    ~RawOwner() { r_.raw_owner_ = saved_; }
    // A copy would put the saved slot back a second time, possibly after another owner had been
    // installed.
    RawOwner(const RawOwner&) = delete;
    RawOwner& operator=(const RawOwner&) = delete;

   private:
    ChartReader& r_;
    std::optional<std::string>* saved_;
  };

  Chart finish();

  // Declaration order matters from here to walk_: members are initialised in this order, and walk_
  // is built on reader_.
  std::string_view input_;
  xml::Reader reader_;
  Descent walk_;
  // Working room for unescaping, shared by attributes and text; what comes out is copied before
  // the buffer is used again.
  std::string scratch_;
  // Owns the characters behind the view that attr() returns. There is one for the whole reader, so
  // two attribute values cannot be held as views at the same time.
  std::string value_;
  // Stays set once the first chart space has begun; rounded corners and shape properties met
  // before it are not taken.
  bool chart_space_seen_ = false;
  // Points the caches may leave out, over the whole part: a cache that
  // skips ahead (or counts more points than it gives) grows no further
  // than what the part's size allows.
  std::size_t gap_budget_;
  // Null until read() installs the chart space's slot. capture() writes through it without a test,
  // so walking has to happen inside a RawOwner.
  std::optional<std::string>* raw_owner_ = nullptr;
  ChartLevel level_;
};

std::optional<std::string_view> ChartReader::attr(std::string_view name, bool last) {
  std::optional<std::string_view> found;
  for (const xml::Attribute& a : reader_.attributes()) {
    // Compares the name without its prefix, so a prefixed attribute of that local name counts too.
    if (a.local_name() != name) continue;
    auto v = a.value(scratch_);
    if (!v) {
      // A value that cannot be unescaped counts as missing. With `last`, it also wipes a good
      // value found before it, because the last attribute of the name decides.
      found.reset();
    } else {
      // Copied out of the unescaping result, which may lie in scratch_, so that the view returned
      // does not depend on that buffer.
      value_.assign(v->text);
      found = std::string_view(value_);
    }
    // Stops at the first attribute of the name even when its value was unreadable; a later
    // duplicate does not step in.
    if (!last) break;
  }
  return found;
}

template <class OnPiece>
bool ChartReader::pieces_of(const Element& el, OnPiece&& on_piece) {
  // An extension list inside the element is kept as raw text, and its characters do not become
  // part of the element's text.
  auto on_child = [&](const Element& c) { return c.local == "extLst" ? took(capture(c)) : Took::kChildren; };
  // Text that cannot be unescaped is left out.
  auto on_text = [&](std::string_view raw) {
    // The piece may lie in scratch_, so the receiver has to copy it before it returns; both forms
    // of text_of append it to a string of their own.
    if (auto t = xml::unescape_text(raw, scratch_)) on_piece(t->text);
  };
  return walk_.children(el, on_child, on_text);
}

// Copies the element out of the input by its byte offsets, from the start of its tag to its end,
// so prefixes, spacing and escapes stay as they were. A later list under the same owner replaces
// the earlier one.
bool ChartReader::capture(const Element& el) {
  std::size_t end = 0;
  // The end offset is known only after the element has been passed; when that fails, the owner's
  // slot keeps what it had.
  if (!walk_.skip(el, end)) return false;
  *raw_owner_ = std::string(input_.substr(el.begin, end - el.begin));
  return true;
}

Took ChartReader::other(const Element& c) {
  if (c.local == "extLst") return took(capture(c));
  // Consumed with a handler of its own although the result is dropped: as a wrapper it would offer
  // its inner elements to the caller's handler. Extension lists inside it still reach the owner.
  if (c.local == "spPr") return took(shape_properties(c, nullptr));
  return Took::kChildren;
}

void ChartReader::number_format(std::optional<core::ChartNumberFormat>& into) {
  core::ChartNumberFormat format;
  // Goes through the attributes directly because it wants two of them; of duplicates, the last one
  // read counts.
  for (const xml::Attribute& a : reader_.attributes()) {
    if (a.local_name() == "formatCode") {
      auto v = a.value(scratch_);
      // An unreadable format code becomes an empty one, while an unreadable sourceLinked below
      // leaves that field at its default.
      format.format_code = v ? std::string(v->text) : std::string();
    } else if (a.local_name() == "sourceLinked") {
      auto v = a.value(scratch_);
      if (v) format.source_linked = v->text == "true" || v->text == "1";
    }
  }
  // Set even when the element had neither attribute, so the presence of the element is not lost.
  into = std::move(format);
}

bool ChartReader::line(const Element& el, ChartShapeProperties& sp) {
  core::ChartLineProperties line;
  // The width has to be read here: once the children are walked, the reader no longer stands on
  // this element.
  if (auto w = attr("w", true)) line.width = parse_i64(*w);
  auto on_child = [&](const Element& c) {
    const std::string_view n = c.local;
    if (n == "extLst") return took(capture(c));
    // `this->` is needed because the local variable hides the method of the same name. A nested
    // line writes to sp.line first and the outer one overwrites it afterwards, so the outermost
    // line stays.
    if (n == "ln") return took(this->line(c, sp));
    if (n == "noFill") {
      line.no_fill = true;
    } else if (n == "srgbClr") {
      // A colour anywhere in the line counts, and a later one replaces it; one without a readable
      // value leaves the earlier colour in place.
      if (auto v = val()) line.color_hex = std::string(*v);
    } else if (n == "prstDash") {
      line.dash_style = to_text(val());
    }
    return Took::kChildren;
  };
  if (!walk_.children(el, on_child)) return false;
  // Assigned even when the element stated nothing, so an empty line element still counts as a line
  // for shape_properties.
  sp.line = std::move(line);
  return true;
}

bool ChartReader::shape_properties(const Element& el, std::optional<ChartShapeProperties>* into) {
  // Only the solid fill colour, the absence of fill and the line are read;
  // a colour anywhere outside the line (gradient stops, effects) counts as
  // the fill, the last one winning.
  ChartShapeProperties sp;
  // Tells an element that states a fill or the lack of one from an element with nothing the model
  // keeps.
  bool set = false;
  auto on_child = [&](const Element& c) {
    const std::string_view n = c.local;
    if (n == "extLst") return took(capture(c));
    // The line is consumed whole, so a "noFill" or colour inside it describes the line and does
    // not reach the fill below.
    if (n == "ln") return took(line(c, sp));
    if (n == "noFill") {
      sp.no_fill = set = true;
    } else if (n == "srgbClr") {
      if (auto v = val()) {
        sp.solid_fill_hex = std::string(*v);
        set = true;
      }
    }
    return Took::kChildren;
  };
  if (!walk_.children(el, on_child)) return false;
  // An element that sets nothing leaves an earlier result untouched. One that sets something
  // replaces that result as a whole: a second element with just a fill drops the first one's line.
  if (into != nullptr && (set || sp.line)) *into = std::move(sp);
  return true;
}

// One handler per level, so a "t" counts only within an "r" within a "p". Unknown elements in
// between are looked through at the level where they stand. Text is added to `out` without
// separators.
bool ChartReader::rich_text(const Element& el, std::string& out) {
  auto on_run = [&](const Element& c) { return c.local == "t" ? took(text_of(c, out)) : other(c); };
  auto on_paragraph = [&](const Element& c) { return c.local == "r" ? took(walk_.children(c, on_run)) : other(c); };
  auto on_body = [&](const Element& c) { return c.local == "p" ? took(walk_.children(c, on_paragraph)) : other(c); };
  return walk_.children(el, on_body);
}

// ---------------------------------------------------------------------------
// Chart space, chart, title, legend, 3D view.

Took ChartReader::space_child(const Element& c) {
  const std::string_view n = c.local;
  if (n == "chartSpace") {
    // Only the first chart space supplies declarations; one met later is walked like the first,
    // but does not replace them.
    if (!chart_space_seen_) {
      // Kept extension lists may use prefixes declared here; the writer
      // declares them again.
      std::string decls;
      for (const xml::Attribute& a : reader_.attributes()) {
        // Passes over ordinary attributes and the declarations of the prefixes c, a and r.
        if (!a.is_namespace_declaration() || a.qname == "xmlns:c" || a.qname == "xmlns:a" || a.qname == "xmlns:r") {
          continue;
        }
        // The value is kept raw. One with a double quote in it stood between single quotes and
        // could not be put back between double quotes as it is.
        if (a.raw_value.find('"') != std::string_view::npos) continue;
        // One declaration per line in the form name=value, as in "xmlns:p=U", newline,
        // "xmlns:q=V". A qualified name has no "=", so the first one on a line ends the name.
        if (!decls.empty()) decls.push_back('\n');
        decls.append(a.qname).push_back('=');
        decls.append(a.raw_value);
      }
      if (!decls.empty()) level_.raw["xmlns"] = std::move(decls);
    }
    chart_space_seen_ = true;
    return Took::kChildren;
  }
  if (n == "roundedCorners") {
    if (chart_space_seen_) level_.rounded = to_bool(val());
    return Took::kChildren;
  }
  // "chart" also names the frame reference of drawings; inside a chart
  // space only the first level counts.
  if (n == "chart") return took(chart(c));
  // Before any chart space the properties are still walked, with null as target, so they are
  // consumed and dropped.
  if (n == "spPr") return took(shape_properties(c, chart_space_seen_ ? &level_.space_sp : nullptr));
  return other(c);
}

bool ChartReader::chart(const Element& el) {
  // Title, legend and 3D view install no owner of their own, so an extension list in them lands in
  // this slot as well, and the latest one read stays. The plot area has its own slot.
  RawOwner raw(*this, &level_.raw_chart);
  auto on_child = [&](const Element& c) {
    const std::string_view n = c.local;
    if (n == "autoTitleDeleted") {
      level_.auto_title_deleted = to_bool(val());
    } else if (n == "plotVisOnly") {
      level_.plot_vis_only = to_bool(val());
    } else if (n == "showDLblsOverMax") {
      level_.show_over_max = to_bool(val());
    } else if (n == "dispBlanksAs") {
      // A text the table does not know leaves the setting unstated and replaces an earlier value.
      level_.blanks = from_table<core::DisplayBlanksAs>(val(), kBlanks);
    } else if (n == "plotArea") {
      return took(plot_area(c));
    } else if (n == "legend") {
      return took(legend(c));
    } else if (n == "view3D") {
      return took(view_3d(c));
    } else if (n == "title") {
      return took(chart_title(c));
    } else {
      return other(c);
    }
    return Took::kChildren;
  };
  return walk_.children(el, on_child);
}

bool ChartReader::chart_title(const Element& el) {
  std::string text;
  std::optional<std::string> formula, cache;
  // Only the title's own text element counts: what it nests in other
  // markup is not its text.
  auto nested = [&](const Element& c) { return other(c); };
  auto on_child = [&](const Element& c) {
    if (c.local == "tx") {
      auto on_text = [&](const Element& t) {
        // Rich text is gathered beside the formula and the cache, and which of them counts is
        // decided after the walk.
        if (t.local == "rich") return took(rich_text(t, text));
        if (t.local != "strRef") return other(t);
        // A title given by a cell keeps the reference and its cached text.
        auto on_ref = [&](const Element& r) {
          if (r.local == "f") return took(text_of(r, formula));
          // The cached text lies deeper, inside the cache and its point; those are looked through
          // as wrappers until a "v" turns up.
          if (r.local == "v") return took(text_of(r, cache));
          return other(r);
        };
        return took(walk_.children(t, on_ref));
      };
      return took(walk_.children(c, on_text));
    }
    if (c.local == "extLst" || c.local == "spPr") return other(c);
    // Walked with a handler that knows no "tx", so a text element inside the title's layout or
    // text properties is not taken for the title, while extension lists there are still found.
    return took(walk_.children(c, nested));
  };
  if (!walk_.children(el, on_child)) return false;
  // A formula wins over rich text. Without cached text the cache becomes an empty string and not
  // none, because its presence is what marks the title as a reference.
  if (formula) {
    level_.title = std::move(*formula);
    level_.title_cache = cache ? std::move(cache) : std::optional<std::string>(std::string());
  } else if (!text.empty()) {
    level_.title = std::move(text);
    // An earlier title of the part may have been a reference; its cache must not stay beside the
    // new literal text.
    level_.title_cache.reset();
  }
  return true;
}

bool ChartReader::legend(const Element& el) {
  std::optional<core::LegendPosition> position;
  std::optional<ChartShapeProperties> sp;
  auto on_child = [&](const Element& c) {
    const std::string_view n = c.local;
    if (n == "legendPos") {
      auto v = attr("val", true);
      if (v) {
        // A position that is stated but unknown counts as Right, and one that is not stated ends
        // up there too, through the default below.
        position = from_table<core::LegendPosition>(v, kLegendPositions).value_or(core::LegendPosition::Right);
      } else {
        position.reset();
      }
    } else if (n == "overlay") {
      // Written to level_ and not to a local, so a legend without an overlay element takes over
      // the flag of the legend before it.
      level_.legend_overlay = to_bool(val()).value_or(false);
    } else if (n == "spPr") {
      return took(shape_properties(c, &sp));
    } else {
      return other(c);
    }
    return Took::kChildren;
  };
  if (!walk_.children(el, on_child)) return false;
  core::Legend legend;
  legend.position = position.value_or(core::LegendPosition::Right);
  legend.overlay = level_.legend_overlay;
  legend.shape_properties = std::move(sp);
  // Replaces an earlier legend as a whole; its position and shape properties are not merged in.
  level_.legend = std::move(legend);
  return true;
}

bool ChartReader::view_3d(const Element& el) {
  core::View3D view;
  auto on_child = [&](const Element& c) {
    const std::string_view n = c.local;
    if (n == "rotX") {
      // Rotations are read as signed numbers, the percentages and the perspective as unsigned
      // ones; a text that does not parse leaves its field unset.
      view.rotate_x = to_signed(val());
    } else if (n == "rotY") {
      view.rotate_y = to_signed(val());
    } else if (n == "depthPercent") {
      view.depth_percent = to_unsigned(val());
    } else if (n == "hPercent") {
      view.height_percent = to_unsigned(val());
    } else if (n == "perspective") {
      view.perspective = to_unsigned(val());
    } else if (n == "rAngAx") {
      view.right_angle_axes = to_bool(val());
    } else {
      return other(c);
    }
    return Took::kChildren;
  };
  if (!walk_.children(el, on_child)) return false;
  level_.view3d = view;
  return true;
}

// ---------------------------------------------------------------------------
// Plot area.

bool ChartReader::plot_area(const Element& el) {
  // Takes over from the chart's slot. Chart-type elements and axes put their own slot in front of
  // this one while they are read.
  RawOwner raw(*this, &level_.raw_plot_area);
  auto on_child = [&](const Element& c) {
    const std::string_view n = c.local;
    if (is_chart_type_element(n)) return took(type_group(c));
    // One function reads the four axis elements and tells them apart by name at its end.
    if (n == "catAx" || n == "dateAx" || n == "valAx" || n == "serAx") return took(axis(c));
    // Only a layout that belongs to the plot area gets here; the title and the legend walk past
    // theirs in their own handlers.
    if (n == "layout") return took(layout(c));
    if (n == "dTable") return took(data_table(c));
    return other(c);
  };
  return walk_.children(el, on_child);
}

bool ChartReader::layout(const Element& el) {
  // The last manual layout of the plot area counts.
  std::optional<core::ManualLayout> manual;
  auto on_child = [&](const Element& c) {
    if (c.local != "manualLayout") return other(c);
    // A fresh value for every manual layout, so fields of an earlier one do not show through when
    // a later one leaves them out.
    core::ManualLayout m;
    auto on_value = [&](const Element& v) {
      const std::string_view n = v.local;
      if (n == "x") {
        m.x = to_float(val());
      } else if (n == "y") {
        m.y = to_float(val());
      } else if (n == "w") {
        m.width = to_float(val());
      } else if (n == "h") {
        m.height = to_float(val());
      } else {
        return other(v);
      }
      return Took::kChildren;
    };
    if (!walk_.children(c, on_value)) return Took::kFailed;
    // Taken over after the whole element was read; a failed walk returns before this.
    manual = m;
    return Took::kWhole;
  };
  if (!walk_.children(el, on_child)) return false;
  // A layout element without a manual layout inside leaves level_.layout as it was.
  if (manual) level_.layout = core::Layout{*manual};
  return true;
}

bool ChartReader::data_table(const Element& el) {
  core::ChartDataTable table;
  auto on_child = [&](const Element& c) {
    const std::string_view n = c.local;
    if (n == "showHorzBorder") {
      table.show_horizontal_border = to_bool(val());
    } else if (n == "showVertBorder") {
      table.show_vertical_border = to_bool(val());
    } else if (n == "showOutline") {
      table.show_outline = to_bool(val());
    } else if (n == "showKeys") {
      table.show_keys = to_bool(val());
    } else {
      return other(c);
    }
    return Took::kChildren;
  };
  if (!walk_.children(el, on_child)) return false;
  level_.dtable = table;
  return true;
}

ChartType chart_type_from_element(std::string_view element, const std::optional<std::string>& bar_dir,
                                  const std::optional<std::string>& grouping,
                                  const std::optional<std::string>& scatter_style) {
  using K = ChartTypeKind;
  // A missing grouping is treated as an empty text, which matches no stacked form and falls
  // through to the plain type.
  const std::string_view g = grouping ? std::string_view(*grouping) : std::string_view();
  if (element == "barChart" || element == "bar3DChart") {
    // A missing direction means columns. A "bar3DChart" with direction "bar" and grouping
    // "percentStacked" gives BarPercentStacked; the same without a direction gives
    // ColumnPercentStacked.
    const bool bar = bar_dir && *bar_dir == "bar";
    if (g == "stacked") return ChartType::of(bar ? K::BarStacked : K::ColumnStacked);
    if (g == "percentStacked") return ChartType::of(bar ? K::BarPercentStacked : K::ColumnPercentStacked);
    return ChartType::of(bar ? K::BarClustered : K::ColumnClustered);
  }
  if (element == "lineChart" || element == "line3DChart") {
    // Both stacked groupings of a line chart come out as the one kind LineStacked.
    return ChartType::of(g == "stacked" || g == "percentStacked" ? K::LineStacked : K::Line);
  }
  if (element == "areaChart" || element == "area3DChart") {
    if (g == "stacked") return ChartType::of(K::AreaStacked);
    if (g == "percentStacked") return ChartType::of(K::AreaPercentStacked);
    return ChartType::of(K::Area);
  }
  // The flat and the 3D element give the same kind; type_group notes the difference in is_3d.
  if (element == "pieChart" || element == "pie3DChart") return ChartType::of(K::Pie);
  if (element == "doughnutChart") return ChartType::of(K::Doughnut);
  if (element == "scatterChart") {
    // Without a style the chart counts as "lineMarker" and so as ScatterLines; a style that is
    // stated but not listed here gives ScatterMarkers.
    const std::string_view s = scatter_style ? std::string_view(*scatter_style) : std::string_view("lineMarker");
    if (s == "line" || s == "lineMarker") return ChartType::of(K::ScatterLines);
    if (s == "smooth" || s == "smoothMarker") return ChartType::of(K::ScatterSmooth);
    return ChartType::of(K::ScatterMarkers);
  }
  if (element == "bubbleChart") return ChartType::of(K::Bubble);
  if (element == "radarChart") return ChartType::of(K::Radar);
  if (element == "stockChart") return ChartType::of(K::Stock);
  if (element == "surfaceChart" || element == "surface3DChart") return ChartType::of(K::Surface);
  // Reached by "ofPieChart", the one name that is_chart_type_element lets through and no branch
  // above takes. The "c:" is put in front whatever prefix the part uses.
  return ChartType::unsupported_kind("c:" + std::string(element));
}

bool ChartReader::type_group(const Element& el) {
  PendingGroup p;
  p.element.assign(el.local);
  core::ChartTypeGroup& g = p.group;
  // The slot lies in the group that is being built, so an extension list of the chart-type element
  // travels with it into level_.groups.
  RawOwner raw(*this, &g.raw_xml);
  auto on_child = [&](const Element& c) {
    const std::string_view n = c.local;
    if (n == "barDir") {
      p.bar_dir = to_text(attr("val", true));
    } else if (n == "grouping") {
      p.grouping = to_text(attr("val", true));
    } else if (n == "scatterStyle") {
      p.scatter_style = to_text(attr("val", true));
    } else if (n == "radarStyle") {
      g.radar_style = to_text(val());
    } else if (n == "varyColors") {
      g.vary_colors = to_bool(val());
    } else if (n == "showNegBubbles") {
      g.show_negative_bubbles = to_bool(val());
    } else if (n == "wireframe") {
      g.wireframe = to_bool(val());
    } else if (n == "gapWidth") {
      g.gap_width = to_unsigned(val());
    } else if (n == "overlap") {
      g.overlap = to_signed(val());
    } else if (n == "firstSliceAng") {
      g.first_slice_angle = to_unsigned(val());
    } else if (n == "holeSize") {
      g.hole_size = to_unsigned(val());
    } else if (n == "bubbleScale") {
      g.bubble_scale = to_unsigned(val());
    } else if (n == "axId") {
      // Ids are kept in document order and unreadable ones dropped; finish() looks the chart's
      // main axes up by the ids of the first group.
      if (auto id = to_unsigned(val())) g.axis_ids.push_back(*id);
    } else if (n == "dropLines") {
      return took(group_lines(c, g.drop_lines));
    } else if (n == "hiLowLines") {
      return took(group_lines(c, g.high_low_lines));
    } else if (n == "serLines") {
      return took(group_lines(c, g.series_lines));
    } else if (n == "upDownBars") {
      return took(up_down_bars(c, g));
    } else if (n == "dLbls") {
      return took(data_labels(c, g.data_labels));
    } else if (n == "ser") {
      // Series join the group in the order in which they stand in the part.
      return took(series(c, g));
    } else {
      return other(c);
    }
    return Took::kChildren;
  };
  if (!walk_.children(el, on_child)) return false;
  // Has to wait until the children are read, as direction, grouping and style are among them.
  g.chart_type = chart_type_from_element(p.element, p.bar_dir, p.grouping, p.scatter_style);
  g.is_3d = p.element.find("3D") != std::string::npos;
  level_.groups.push_back(std::move(g));
  return true;
}

// Drop lines, high-low lines, series lines and leader lines: present once
// the element occurs, with the shape properties it gives.
bool ChartReader::group_lines(const Element& el, std::optional<ChartLines>& lines) {
  std::optional<ChartShapeProperties> sp;
  auto on_child = [&](const Element& c) {
    if (c.local != "spPr") return other(c);
    if (!shape_properties(c, &sp)) return Took::kFailed;
    // Properties that set something replace the lines as a whole; an empty element leaves `lines`
    // as it is until the check at the end.
    if (sp) lines = ChartLines{std::move(sp)};
    // A moved-from optional still counts as holding a value. Without the reset, a following empty
    // shape element would seem to have set something and would overwrite the lines with moved-from
    // content.
    sp.reset();
    return Took::kWhole;
  };
  if (!walk_.children(el, on_child)) return false;
  // The element alone means that the lines are drawn, so they become present even without
  // properties; lines read earlier are kept.
  if (!lines) lines = ChartLines{};
  return true;
}

bool ChartReader::up_down_bars(const Element& el, core::ChartTypeGroup& group) {
  core::UpDownBars bars;
  std::optional<ChartShapeProperties> up_sp, down_sp;
  bool up_seen = false, down_seen = false;
  // Inside the bars as beside them, a gap width is the bars' own.
  auto gap = [&](const Element& c) {
    if (c.local != "gapWidth") return other(c);
    // Stays with the bars: the element is consumed here, so this width does not overwrite the gap
    // width of the chart-type group.
    bars.gap_width = to_unsigned(val());
    return Took::kChildren;
  };
  auto on_up = [&](const Element& c) { return c.local == "spPr" ? took(shape_properties(c, &up_sp)) : gap(c); };
  auto on_down = [&](const Element& c) { return c.local == "spPr" ? took(shape_properties(c, &down_sp)) : gap(c); };
  auto on_child = [&](const Element& c) {
    if (c.local == "upBars") {
      // Remembers that the bars occur, since up_sp stays absent when their shape element is
      // missing or sets nothing.
      up_seen = true;
      return took(walk_.children(c, on_up));
    }
    if (c.local == "downBars") {
      down_seen = true;
      return took(walk_.children(c, on_down));
    }
    return gap(c);
  };
  if (!walk_.children(el, on_child)) return false;
  if (up_sp) {
    bars.up_bars = ChartLines{std::move(up_sp)};
  } else if (up_seen) {
    // Bars without properties are present and empty, which is different from a chart with bars in
    // one direction alone.
    bars.up_bars = ChartLines{};
  }
  if (down_sp) {
    bars.down_bars = ChartLines{std::move(down_sp)};
  } else if (down_seen) {
    bars.down_bars = ChartLines{};
  }
  group.up_down_bars = std::move(bars);
  return true;
}

bool ChartReader::data_labels(const Element& el, std::optional<core::DataLabels>& into) {
  // The settings of individual labels ("dLbl") count as those of the whole
  // element: they are read where they stand.
  core::DataLabels labels;
  // As individual labels share these fields, settings take effect in document order: a showVal of
  // 0 in one label followed by a showVal of 1 for the whole element gives true.
  auto on_child = [&](const Element& c) {
    const std::string_view n = c.local;
    if (n == "dLblPos") {
      labels.position = from_table<core::DataLabelPosition>(val(), kLabelPositions);
    } else if (n == "showLegendKey") {
      labels.show_legend_key = to_bool(val());
    } else if (n == "showVal") {
      labels.show_value = to_bool(val());
    } else if (n == "showCatName") {
      labels.show_category_name = to_bool(val());
    } else if (n == "showSerName") {
      labels.show_series_name = to_bool(val());
    } else if (n == "showPercent") {
      labels.show_percent = to_bool(val());
    } else if (n == "showBubbleSize") {
      labels.show_bubble_size = to_bool(val());
    } else if (n == "showLeaderLines") {
      labels.show_leader_lines = to_bool(val());
    } else if (n == "numFmt") {
      number_format(labels.number_format);
    } else if (n == "separator") {
      return took(text_of(c, labels.separator));
    } else if (n == "leaderLines") {
      return took(group_lines(c, labels.leader_lines));
    } else {
      return other(c);
    }
    return Took::kChildren;
  };
  if (!walk_.children(el, on_child)) return false;
  // The result replaces earlier labels as a whole, also when the element stated nothing.
  into = std::move(labels);
  return true;
}

// ---------------------------------------------------------------------------
// Series.

bool ChartReader::series(const Element& el, core::ChartTypeGroup& group) {
  PendingSeries s;
  RawOwner raw(*this, &s.series.raw_xml);
  if (!walk_.children(el, [&](const Element& c) { return series_child(c, s); })) return false;
  core::DataSeries out = std::move(s.series);
  // A reference keeps beside it the data it showed, for the programs that
  // draw the chart from that data rather than from the cells; values
  // without a reference are that data alone.
  out.values = std::move(s.values_data);
  // Holds for a series without a values element too: it has a list of numbers with nothing in it.
  // A formula, when there is one, changes the kind below.
  out.values.kind = core::DataReferenceKind::Numbers;
  if (s.values_formula) {
    out.values.kind = core::DataReferenceKind::Formula;
    out.values.formula = std::move(*s.values_formula);
  }
  out.name = std::move(s.name);
  // A cached name without a name is dropped, as the cache means something only beside the formula
  // it belongs to.
  if (out.name && s.name_cache) out.name_cache = std::move(s.name_cache);
  // Cached points without their formula are not enough to give the series categories.
  if (s.categories_formula || s.categories_literal) {
    core::DataReference& c = out.categories.emplace(std::move(s.categories_data));
    // Texts win over numbers when a part gave both.
    if (!c.strings.empty()) {
      // Format codes, point formats and errors go together with the numbers, since they refer to
      // number points by index; left behind, they would describe points that no longer exist.
      c.numbers.clear();
      c.format_code.reset();
      c.point_formats.clear();
      c.errors.clear();
    }
    if (s.categories_formula) {
      c.kind = core::DataReferenceKind::Formula;
      c.formula = std::move(*s.categories_formula);
    } else {
      // Literal data without any point counts as numbers.
      c.kind = c.strings.empty() ? core::DataReferenceKind::Numbers : core::DataReferenceKind::Strings;
    }
  }
  group.series.push_back(std::move(out));
  return true;
}

// Children with parts of their own have to be consumed whole here, because names recur: error bars
// hold a "val" and a data point holds a "marker", an "spPr" and an "explosion", which would
// overwrite the series' own settings if their parents were treated as wrappers.
Took ChartReader::series_child(const Element& c, PendingSeries& s) {
  core::DataSeries& ser = s.series;
  const std::string_view n = c.local;
  if (n == "tx") return took(series_name(c, s));
  if (n == "val" || n == "yVal") return took(series_values(c, s));
  // The x values of an xy chart take the place of categories, as its y values take the place of
  // values above.
  if (n == "cat" || n == "xVal") return took(series_categories(c, s));
  if (n == "dPt") return took(data_point(c, s));
  if (n == "marker") return took(marker(c, ser.marker));
  if (n == "trendline") return took(trendline(c, ser));
  if (n == "errBars") return took(error_bars(c, ser));
  if (n == "dLbls") return took(data_labels(c, ser.data_labels));
  if (n == "spPr") return took(shape_properties(c, &ser.shape_properties));
  if (n == "smooth") {
    ser.smooth = to_bool(val());
  } else if (n == "invertIfNegative") {
    ser.invert_if_negative = to_bool(val());
  } else if (n == "explosion") {
    ser.explosion = to_unsigned(val());
  } else {
    return other(c);
  }
  return Took::kChildren;
}

bool ChartReader::series_name(const Element& el, PendingSeries& s) {
  // A literal name, or a cell reference with the cached text of the cell.
  auto on_child = [&](const Element& c) {
    // A literal name goes straight into the name. In a reference the formula takes that place, and
    // the "v" found there is the cached text.
    if (c.local == "v") return took(text_of(c, s.name));
    if (c.local != "strRef") return other(c);
    auto on_ref = [&](const Element& r) {
      if (r.local == "f") return took(text_of(r, s.name));
      if (r.local == "v") return took(text_of(r, s.name_cache));
      return other(r);
    };
    return took(walk_.children(c, on_ref));
  };
  return walk_.children(el, on_child);
}

bool ChartReader::point_cache(const Element& el, core::DataReference& into, bool numbers) {
  // A point stands at its index, so that a blank cell the cache leaves out
  // stays a gap rather than moving the points after it onto the wrong
  // categories.
  std::optional<std::uint32_t> count;
  // The index for a point that states none: one past the point before it, or 0 at the start.
  std::size_t next = 0;
  std::string text;
  std::optional<std::string> own_format;
  const auto size = [&] { return numbers ? into.numbers.size() : into.strings.size(); };
  const auto resize = [&](std::size_t n) {
    if (numbers) {
      // NaN marks a gap among the numbers; among texts the empty string does.
      into.numbers.resize(n, std::numeric_limits<double>::quiet_NaN());
    } else {
      into.strings.resize(n);
    }
  };
  const auto grow_to = [&](std::size_t wanted) {
    if (wanted <= size()) return true;
    // The point that asks for room is not charged, only those skipped before it. With 2 points
    // held and index 5 coming, `wanted` is 6 and the gaps are 6 - 2 - 1 = 3, for indexes 2, 3 and
    // 4. The test above keeps the subtraction from going below zero.
    const std::size_t gaps = wanted - size() - 1;
    // Refused before anything grows, so a tiny part that names a huge index cannot make the list
    // huge. The budget is not given back between caches.
    if (gaps > gap_budget_) return false;
    gap_budget_ -= gaps;
    resize(wanted);
    return true;
  };
  // A point's value; a number point that shows an error keeps the error, a
  // text that is no number leaves the point a gap.
  const auto set_point = [&](std::size_t index) {
    // Needs a list that already reaches `index`, which is why it runs only after grow_to has
    // agreed.
    if (!numbers) {
      into.strings[index] = std::move(text);
      return;
    }
    if (auto d = parse_double(text, NumberWords::kAccept)) {
      into.numbers[index] = *d;
    } else if (auto e = core::parse_error_literal(text)) {
      // The error is kept beside the list, and the number at this index is left as it is, NaN for
      // a place that was just made.
      into.errors.emplace_back(static_cast<std::uint32_t>(index), *e);
    }
    // Recorded for a point with an error or unreadable text as well, since the format belongs to
    // the place and not to the number.
    if (own_format) into.point_formats.emplace_back(static_cast<std::uint32_t>(index), std::move(*own_format));
  };
  auto on_value = [&](const Element& v) { return v.local == "v" ? took(text_of(v, text)) : other(v); };
  auto on_child = [&](const Element& c) {
    if (c.local == "ptCount") {
      // Put aside until the points are read: growing the list here would charge the budget for
      // points that are about to arrive.
      count = to_unsigned(val());
      return Took::kChildren;
    }
    if (c.local == "formatCode" && numbers) {
      // Gathered in a local because text_of appends; a second format code then replaces the first
      // and is not joined to it.
      std::string code;
      if (!text_of(c, code)) return Took::kFailed;
      into.format_code = std::move(code);
      return Took::kWhole;
    }
    if (c.local != "pt") return other(c);
    // An index that does not parse is treated like a missing one.
    const std::size_t index = to_unsigned(attr("idx")).value_or(static_cast<std::uint32_t>(next));
    // Format and text are shared by the points of this cache, so both are cleared or a point
    // without its own would inherit the previous one's.
    own_format.reset();
    if (auto f = attr("formatCode")) own_format = std::string(*f);
    text.clear();
    if (!walk_.children(c, on_value)) return Took::kFailed;
    // Moves on even when the point is then dropped, so a following point without an index keeps
    // its proper place.
    next = index + 1;
    // A point past what the budget allows is dropped.
    if (grow_to(index + 1)) set_point(index);
    return Took::kWhole;
  };
  if (!walk_.children(el, on_child)) return false;
  // Blank cells at the end are counted, not given.
  if (count && *count > size() && *count - size() <= gap_budget_) {
    gap_budget_ -= *count - size();
    resize(*count);
  }
  // Kept in increasing order of index, each index once (points come in
  // order; a part that gives them otherwise keeps the first of an index).
  const auto in_order = [](auto& list) {
    // The sort is stable, so among equal indexes the one read first stays in front and is the one
    // kept: (4,a), (2,b), (4,c) ends as (2,b), (4,a).
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    list.erase(std::unique(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
               list.end());
  };
  in_order(into.errors);
  in_order(into.point_formats);
  return true;
}

bool ChartReader::series_values(const Element& el, PendingSeries& s) {
  // The formula and the numbers it showed, or numbers without a formula.
  auto on_ref = [&](const Element& r) {
    // The formula's presence is what later makes the values a reference; the cache below fills the
    // data whether it comes before or after.
    if (r.local == "f") return took(text_of(r, s.values_formula));
    if (r.local == "numCache") return took(point_cache(r, s.values_data, true));
    return other(r);
  };
  auto on_child = [&](const Element& c) {
    if (c.local == "numRef") return took(walk_.children(c, on_ref));
    // Literal numbers need no flag of their own, because a series has values in any case and their
    // kind is Numbers unless a formula was read.
    if (c.local == "numLit") return took(point_cache(c, s.values_data, true));
    return other(c);
  };
  return walk_.children(el, on_child);
}

bool ChartReader::series_categories(const Element& el, PendingSeries& s) {
  // The formula and the numbers or texts it showed, or numbers or texts
  // without a formula.
  auto on_ref = [&](const Element& r) {
    if (r.local == "f") return took(text_of(r, s.categories_formula));
    if (r.local == "numCache") return took(point_cache(r, s.categories_data, true));
    if (r.local == "strCache") return took(point_cache(r, s.categories_data, false));
    return other(r);
  };
  auto on_child = [&](const Element& c) {
    // Both reference elements are handled alike; the cache found inside decides whether numbers or
    // texts are read.
    if (c.local == "numRef" || c.local == "strRef") return took(walk_.children(c, on_ref));
    if (c.local == "numLit" || c.local == "strLit") {
      // Set before the points are read, so literal categories with no points still count as given.
      s.categories_literal = true;
      return took(point_cache(c, s.categories_data, c.local == "numLit"));
    }
    return other(c);
  };
  return walk_.children(el, on_child);
}

bool ChartReader::data_point(const Element& el, PendingSeries& s) {
  // A point's own settings that the model does not hold (its
  // invertIfNegative, bubble3D) are not the series' settings.
  core::DataPoint point;
  auto on_child = [&](const Element& c) {
    const std::string_view n = c.local;
    if (n == "idx") {
      // A missing or unreadable index makes it the first point.
      point.index = to_unsigned(val()).value_or(0);
    } else if (n == "explosion") {
      point.explosion = to_unsigned(val());
    } else if (n == "marker") {
      // Read into the point's own marker, as the shape properties are below; the series' settings
      // of the same names stay as they are.
      return took(marker(c, point.marker));
    } else if (n == "spPr") {
      return took(shape_properties(c, &point.shape_properties));
    } else {
      return other(c);
    }
    return Took::kChildren;
  };
  if (!walk_.children(el, on_child)) return false;
  s.series.data_points.push_back(std::move(point));
  return true;
}

bool ChartReader::marker(const Element& el, std::optional<core::Marker>& into) {
  core::Marker m;
  auto on_child = [&](const Element& c) {
    if (c.local == "symbol") {
      m.symbol = from_table<core::MarkerSymbol>(val(), kMarkerSymbols);
    } else if (c.local == "size") {
      auto v = val();
      m.size = v ? parse_u8(*v) : std::nullopt;
    } else {
      return other(c);
    }
    return Took::kChildren;
  };
  if (!walk_.children(el, on_child)) return false;
  // Replaces an earlier marker as a whole. Shape properties of the marker are read past in
  // other(), so they do not become those of the series or the point.
  into = m;
  return true;
}

bool ChartReader::trendline(const Element& el, core::DataSeries& series) {
  core::Trendline t;
  // Kept apart from the trendline so that a type that is missing or unknown can still be noticed
  // after the walk.
  std::optional<core::TrendlineType> type;
  auto on_child = [&](const Element& c) {
    const std::string_view n = c.local;
    if (n == "trendlineType") {
      type = from_table<core::TrendlineType>(val(), kTrendlineTypes);
    } else if (n == "name") {
      return took(text_of(c, t.name));
    } else if (n == "order") {
      t.order = to_unsigned(val());
    } else if (n == "period") {
      t.period = to_unsigned(val());
    } else if (n == "forward") {
      t.forward = to_float(val());
    } else if (n == "backward") {
      t.backward = to_float(val());
    } else if (n == "intercept") {
      t.intercept = to_float(val());
    } else if (n == "dispRSqr") {
      t.display_r_squared = to_bool(val());
    } else if (n == "dispEq") {
      t.display_equation = to_bool(val());
    } else {
      return other(c);
    }
    return Took::kChildren;
  };
  if (!walk_.children(el, on_child)) return false;
  // A trendline of no known type is not kept.
  if (type) {
    t.trendline_type = *type;
    // The model holds one trendline per series; a later one of known type replaces it.
    series.trendline = std::move(t);
  }
  return true;
}

bool ChartReader::error_bars(const Element& el, core::DataSeries& series) {
  core::ErrorBars e;
  std::optional<core::ErrorDirection> direction;
  std::optional<core::ErrorBarType> bar_type;
  std::optional<core::ErrorValueType> value_type;
  auto on_child = [&](const Element& c) {
    const std::string_view n = c.local;
    if (n == "errDir") {
      direction = from_table<core::ErrorDirection>(val(), kErrorDirections);
    } else if (n == "errBarType") {
      bar_type = from_table<core::ErrorBarType>(val(), kErrorBarTypes);
    } else if (n == "errValType") {
      value_type = from_table<core::ErrorValueType>(val(), kErrorValueTypes);
    } else if (n == "noEndCap") {
      e.no_end_cap = to_bool(val());
    } else if (n == "val") {
      e.value = to_float(val());
    } else {
      return other(c);
    }
    return Took::kChildren;
  };
  if (!walk_.children(el, on_child)) return false;
  // Direction, bar type and value type get a definite value here: when an element is missing or
  // its text unknown, the bars are vertical, go both ways and have a fixed amount.
  e.direction = direction.value_or(core::ErrorDirection::Y);
  e.bar_type = bar_type.value_or(core::ErrorBarType::Both);
  e.value_type = value_type.value_or(core::ErrorValueType::FixedValue);
  // A series holds one set of error bars, so with two of them the one read last stays.
  series.error_bars = std::move(e);
  return true;
}

// ---------------------------------------------------------------------------
// Axes.

bool ChartReader::axis(const Element& el) {
  PendingAxis a;
  RawOwner raw(*this, &a.axis.raw_xml);
  // Starts empty and collects the text of the title; if nothing arrives, the axis's title is not
  // set.
  std::string title;
  auto on_child = [&](const Element& c) {
    return c.local == "title" ? took(axis_title(c, a.axis, title)) : axis_child(c, a);
  };
  if (!walk_.children(el, on_child)) return false;
  // The last branch is "serAx": plot_area sends no other names here than the three tested and that
  // one.
  const core::AxisKind kind = el.local == "catAx"   ? core::AxisKind::Category
                              : el.local == "dateAx" ? core::AxisKind::Date
                              : el.local == "valAx"  ? core::AxisKind::Value
                                                     : core::AxisKind::Series;
  core::Axis axis = std::move(a.axis);
  axis.axis_kind = kind;
  // An axis without a delete element is shown: that is the schema default.
  if (!axis.delete_) axis.delete_ = false;
  if (!title.empty()) axis.title = std::move(title);
  switch (kind) {
    case core::AxisKind::Category:
    // Copied and not moved, because the same axis goes into the list of axes below.
    case core::AxisKind::Date: level_.cat_axis = axis; break;
    case core::AxisKind::Value:
      // The previous value axis moves aside before the new one takes its place. After a third one,
      // the first is in neither slot and remains only in the list of axes.
      if (level_.val_axis) level_.earlier_val_axis = std::move(level_.val_axis);
      level_.val_axis = axis;
      break;
    case core::AxisKind::Series: level_.ser_axis = axis; break;
  }
  // An axis without an id cannot be matched to a group and stays out of the list, though its slot
  // by kind is filled. A missing crossing axis is noted as id 0.
  if (a.id) level_.axes.push_back(core::ChartAxis{*a.id, a.cross_id.value_or(0), std::move(axis)});
  return true;
}

Took ChartReader::axis_child(const Element& c, PendingAxis& a) {
  core::Axis& x = a.axis;
  const std::string_view n = c.local;
  if (n == "scaling") {
    auto on_limit = [&](const Element& s) {
      if (s.local == "min") {
        // The last attribute of the name decides here, unlike the axis's other numbers, which take
        // the first.
        x.minimum = to_float(attr("val", true));
      } else if (s.local == "max") {
        x.maximum = to_float(attr("val", true));
      } else {
        return other(s);
      }
      return Took::kChildren;
    };
    return took(walk_.children(c, on_limit));
  }
  if (n == "majorGridlines" || n == "minorGridlines") {
    // The element's presence switches the gridlines on; its shape properties go to the slot of the
    // same kind, major or minor.
    const bool major = n == "majorGridlines";
    (major ? x.major_gridlines : x.minor_gridlines) = true;
    auto& slot = major ? x.major_gridlines_shape_properties : x.minor_gridlines_shape_properties;
    auto on_child = [&](const Element& g) { return g.local == "spPr" ? took(shape_properties(g, &slot)) : other(g); };
    return took(walk_.children(c, on_child));
  }
  if (n == "spPr") return took(shape_properties(c, &x.shape_properties));
  if (n == "axId") {
    a.id = to_unsigned(val());
  } else if (n == "crossAx") {
    a.cross_id = to_unsigned(val());
  } else if (n == "delete") {
    // Three cases: an element without a value means deleted, one with a value says it itself, and
    // without the element axis() sets the flag to false.
    x.delete_ = to_bool(val()).value_or(true);
  } else if (n == "axPos") {
    x.position = from_table<core::AxisPosition>(val(), kAxisPositions);
  } else if (n == "majorTickMark") {
    x.major_tick_mark = from_table<core::TickMark>(val(), kTickMarks);
  } else if (n == "minorTickMark") {
    x.minor_tick_mark = from_table<core::TickMark>(val(), kTickMarks);
  } else if (n == "tickLblPos") {
    x.label_position = from_table<core::TickLabelPosition>(val(), kTickLabelPositions);
  } else if (n == "crosses") {
    x.crosses = from_table<core::AxisCrosses>(val(), kCrosses);
  } else if (n == "crossBetween") {
    x.cross_between = from_table<core::CrossBetween>(val(), kCrossBetween);
  } else if (n == "majorUnit") {
    x.major_unit = to_float(val());
  } else if (n == "minorUnit") {
    x.minor_unit = to_float(val());
  } else if (n == "numFmt") {
    number_format(x.number_format);
  } else {
    return other(c);
  }
  return Took::kChildren;
}

bool ChartReader::axis_title(const Element& el, core::Axis& axis, std::string& title) {
  // The title's rich text. Shape properties inside it count as the axis's
  // own: the model keeps no title shape.
  auto on_text = [&](const Element& t) { return t.local == "rich" ? took(rich_text(t, title)) : other(t); };
  auto on_child = [&](const Element& c) {
    if (c.local == "tx") return took(walk_.children(c, on_text));
    // Title and axis share one target, so whichever shape element comes later and sets something
    // replaces the other's result as a whole.
    if (c.local == "spPr") return took(shape_properties(c, &axis.shape_properties));
    return other(c);
  };
  return walk_.children(el, on_child);
}

// ---------------------------------------------------------------------------
// End of the part.

Chart ChartReader::finish() {
  ChartLevel& l = level_;
  // From here on level_ is taken apart by moving, so the order of the steps below matters and the
  // function cannot run twice.
  if (l.raw_space) l.raw["chartSpace"] = std::move(*l.raw_space);
  if (l.raw_chart) l.raw["chart"] = std::move(*l.raw_chart);
  if (l.raw_plot_area) l.raw["plotArea"] = std::move(*l.raw_plot_area);
  // Stays the chart's type when the part has no chart-type element; title, legend and the rest are
  // still filled in.
  Chart chart = core::new_chart(ChartType::unsupported_kind("unknown"));
  if (!l.groups.empty()) {
    // Copies the part that a group and a chart share. A copy, since the group itself is still
    // needed below for its axis ids, its raw text and the list of groups.
    static_cast<core::ChartTypeSettings&>(chart) = static_cast<const core::ChartTypeSettings&>(l.groups.front());
    if (chart.chart_type.kind == ChartTypeKind::Pie) {
      // An explosion of 0 is a pie drawn whole (LibreOffice writes one on
      // every pie series): only a slice pulled out makes the pie exploded.
      for (const core::DataSeries& s : chart.series) {
        // Series explosions of 0 and 25 make the chart an exploded pie, 0 alone leaves it a plain
        // one. The change is made to the chart; the group in the list keeps its type.
        if (s.explosion && *s.explosion > 0) {
          chart.chart_type = ChartType::of(ChartTypeKind::PieExploded);
          break;
        }
      }
    }
  }
  // Has to come before the "chartType" entry is added further down, because this assignment
  // replaces the whole map.
  chart.raw_xml = std::move(l.raw);
  if (l.groups.size() >= 2) {
    // The series axis starts from the last one read, so the loop fills it only when there was
    // none.
    std::optional<core::Axis> cat, val, ser = std::move(l.ser_axis);
    const auto& ids = l.groups.front().axis_ids;
    for (const core::ChartAxis& a : l.axes) {
      // Only axes that the first group names can be the chart's main ones. With ids 1 and 2 there,
      // and a category axis 1, value axes 2 and 3 and a category axis 4, the chart gets 1 and 2; 3
      // and 4 stay in the list of axes.
      if (std::find(ids.begin(), ids.end(), a.id) == ids.end()) continue;
      std::optional<core::Axis>* slot = nullptr;
      switch (a.axis.axis_kind) {
        case core::AxisKind::Category:
        case core::AxisKind::Date: slot = &cat; break;
        case core::AxisKind::Value: slot = &val; break;
        case core::AxisKind::Series: slot = &ser; break;
      }
      // The first axis of a kind in document order wins, unlike the slots in level_, where the
      // last one stays.
      if (!*slot) *slot = a.axis;
    }
    chart.category_axis = std::move(cat);
    chart.value_axis = std::move(val);
    chart.series_axis = std::move(ser);
    // Comes after the loop, since `ids` refers into the first of these groups.
    chart.type_groups = std::move(l.groups);
    chart.axes = std::move(l.axes);
  } else {
    // With a single group there is no list of groups in the model, so its extension list goes into
    // the chart's map. With several, each group carries its own.
    if (l.groups.size() == 1 && l.groups.front().raw_xml) chart.raw_xml["chartType"] = *l.groups.front().raw_xml;
    // An xy chart has two value axes and no category axis; the model holds
    // its horizontal axis as the category axis (the writer writes that one
    // back as the first value axis), so neither axis is lost.
    if (!l.cat_axis && l.earlier_val_axis && core::is_xy_chart(chart.chart_type.kind)) {
      const auto horizontal = [](const core::Axis& a) {
        return a.position == core::AxisPosition::Bottom || a.position == core::AxisPosition::Top;
      };
      // Read in the order left, bottom, the later axis is the horizontal one and the two are
      // swapped. When the positions do not settle it, the axis read first is taken as the
      // horizontal one.
      if (horizontal(*l.val_axis) && !horizontal(*l.earlier_val_axis)) std::swap(*l.val_axis, *l.earlier_val_axis);
      l.cat_axis = std::move(l.earlier_val_axis);
    }
    chart.category_axis = std::move(l.cat_axis);
    chart.value_axis = std::move(l.val_axis);
    chart.series_axis = std::move(l.ser_axis);
  }
  chart.title = std::move(l.title);
  // The cache goes along only with a title.
  if (chart.title) chart.title_cache = std::move(l.title_cache);
  chart.legend = std::move(l.legend);
  chart.view_3d = l.view3d;
  chart.data_table = l.dtable;
  chart.display_blanks_as = l.blanks;
  chart.plot_visible_only = l.plot_vis_only;
  chart.layout = std::move(l.layout);
  chart.shape_properties = std::move(l.space_sp);
  chart.auto_title_deleted = l.auto_title_deleted;
  chart.rounded_corners = l.rounded;
  chart.show_dlbls_over_max = l.show_over_max;
  return chart;
}

ChartResult<Chart> ChartReader::read() {
  // Installed before the walk begins, so there is a slot for extension lists from the first
  // element on; lists outside the chart end up here.
  RawOwner raw(*this, &level_.raw_space);
  // A failed walk gives the error alone; what was gathered up to then is not returned.
  if (!walk_.document([&](const Element& c) { return space_child(c); })) return Err(walk_.error());
  return finish();
}

bool is_sheet_name_char(char c) {
  // Where char is signed, bytes from 0x80 up are negative, so the comparison needs the unsigned
  // value. Accepting them lets UTF-8 letters into unquoted names; a space or a hyphen needs
  // quotes.
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x80 || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.';
}

}  // namespace

bool is_cell_reference_text(std::string_view text) {
  // One leading equals sign is optional and not part of the sheet name.
  if (!text.empty() && text.front() == '=') text.remove_prefix(1);
  // The last "!" separates sheet and cells, as a quoted sheet name may contain one itself:
  // 'A!B'!C1 has the sheet 'A!B'.
  const std::size_t bang = text.rfind('!');
  // Both sides need at least one character, so a text such as "Stop!" is no reference; the calls
  // of front() below rely on this.
  if (bang == std::string_view::npos || bang == 0 || bang + 1 >= text.size()) return false;
  const std::string_view sheet = text.substr(0, bang);
  if (sheet.front() == '\'') {
    // Less than three characters would be a lone quote or a pair with no name between.
    if (sheet.size() < 3 || sheet.back() != '\'') return false;
    const std::string_view inner = sheet.substr(1, sheet.size() - 2);
    for (std::size_t i = 0; i < inner.size(); ++i) {
      if (inner[i] != '\'') continue;
      // A quote inside the name has to be doubled: 'It''s'!A1 passes and 'It's'!A1 does not. The
      // extra step below jumps over the second of the pair.
      if (i + 1 >= inner.size() || inner[i + 1] != '\'') return false;
      ++i;
    }
  } else {
    // An unquoted sheet name may carry a workbook index ("[1]Sheet1").
    std::string_view name = sheet;
    if (name.front() == '[') {
      const std::size_t close = name.find(']');
      if (close == std::string_view::npos) return false;
      name.remove_prefix(close + 1);
    }
    // An index in brackets with no name after it is refused.
    if (name.empty()) return false;
    for (const char c : name) {
      if (!is_sheet_name_char(c)) return false;
    }
  }
  const std::string_view cells = text.substr(bang + 1);
  for (const char c : cells) {
    // Spaces are refused here, independently of what the address parser would make of them.
    if (c == ' ') return false;
  }
  return core::parse_range_address(cells).has_value();
}

// Makes a new reader for each part, because reading uses up the state it gathers.
ChartResult<core::Chart> read_chart_part(std::string_view bytes) { return ChartReader(bytes).read(); }

}  // namespace tabvell::drawingml
