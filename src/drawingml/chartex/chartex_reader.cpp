/*
 * Turns the bytes of a chartEx part into a core::ChartEx in one forward pass. read() starts the
 * walk, and each known element is handed to a function that reads its attributes first and then
 * walks its children with a callback. Functions such as series() fill a local object and move it
 * into its parent only after the walk succeeded; a false result travels up and ends the reading.
 * Subtrees kept as XML and shape properties go through other() to the slots in keepers_, which a
 * Scope redirects for the length of one element.
 */
#include <optional>
#include <string>
#include <utility>

#include "base/number_text.h"
#include "base/xml/reader.h"
#include "base/xml/writer.h"
#include "drawingml/chartex/chartex_codec.h"
#include "drawingml/xml_capture.h"
#include "drawingml/xml_descent.h"

namespace tabvell::drawingml {
namespace {

using namespace core;

// Real chartEx parts nest some fifteen levels; what a hostile part nests
// deeper than this is passed over rather than growing the stack.
constexpr std::size_t kMaxDepth = 256;

// The prefixes the chartEx writer declares on its root: a kept subtree that
// relies on any other declaration of its ancestors gets it on its own tag.
constexpr std::pair<std::string_view, std::string_view> kWriterRoot[] = {
    {"cx", kChartExNamespace},
    {"a", "http://schemas.openxmlformats.org/drawingml/2006/main"},
    {"r", "http://schemas.openxmlformats.org/officeDocument/2006/relationships"},
};

// Collects the namespace declarations a kept subtree would lose when it is cut out of its
// ancestors and written below the writer's own root.
NamespaceDecls outer_declarations(const xml::Reader& reader) {
  NamespaceDecls out;
  const auto bindings = reader.namespace_bindings();
  for (std::size_t i = 0; i < bindings.size(); ++i) {
    const xml::NamespaceBinding& b = bindings[i];
    bool shadowed = false;
    // A later binding of the same prefix hides an earlier one. If a is bound twice, only the
    // second binding is looked at, so no prefix is declared twice on the same tag.
    for (std::size_t j = i + 1; j < bindings.size(); ++j) shadowed |= bindings[j].prefix == b.prefix;
    // The xml prefix is bound by the XML standard itself and needs no declaration.
    if (shadowed || b.prefix == "xml") continue;
    bool root = false;
    // Prefix and URI must both match. A part that binds a to some other URI still gets that
    // declaration, or the kept XML would change its meaning under the writer's root.
    for (const auto& [prefix, uri] : kWriterRoot) root |= prefix == b.prefix && uri == b.uri;
    if (root) continue;
    // The default namespace has an empty prefix and is declared by plain xmlns. The URI is escaped
    // because it ends up inside an attribute value.
    out.emplace_back(b.prefix.empty() ? std::string("xmlns") : "xmlns:" + std::string(b.prefix),
                     xml::escape(b.uri, xml::kFiveEntities));
  }
  return out;
}

// Attribute values by local name; the first occurrence counts.
class Attrs {
 public:
  // Nothing is copied here: each call looks at the attributes the reader holds at that moment.
  // Take the values of an element before walking its children, because the walk moves the reader
  // on.
  explicit Attrs(const xml::Reader& r) : reader_(r) {}
  // Absent when missing or undecodable.
  std::optional<std::string> text(std::string_view local) const {
    for (const xml::Attribute& a : reader_.attributes()) {
      // Prefixes are ignored, so r:id is found under id. Namespace declarations are passed over,
      // or xmlns:id would match too.
      if (a.duplicate || a.is_namespace_declaration() || a.local_name() != local) continue;
      std::string scratch;
      auto v = a.value(scratch);
      if (!v) return std::nullopt;
      // The decoded view may point into scratch, which ends with this function, so a copy is
      // returned.
      return std::string(v->text);
    }
    return std::nullopt;
  }
  // Separates an attribute that is there but cannot be decoded from one that is missing; text()
  // returns nothing for both.
  bool has(std::string_view local) const {
    for (const xml::Attribute& a : reader_.attributes()) {
      if (!a.duplicate && !a.is_namespace_declaration() && a.local_name() == local) return true;
    }
    return false;
  }
  std::optional<std::uint32_t> u32(std::string_view local) const {
    auto t = text(local);
    return t ? parse_u32(*t) : std::nullopt;
  }
  // For indexes and ids where a missing or unreadable value counts as 0; use u32() where the
  // difference matters.
  std::uint32_t u32_or_zero(std::string_view local) const { return u32(local).value_or(0); }
  std::optional<double> f64(std::string_view local) const {
    auto t = text(local);
    return t ? parse_double(*t, NumberWords::kAccept) : std::nullopt;
  }
  std::optional<bool> flag(std::string_view local) const {
    auto t = text(local);
    if (!t) return std::nullopt;
    // Three outcomes: a missing attribute stays absent, true and 1 give true, and any other text,
    // such as 0, TRUE or yes, gives false.
    return *t == "true" || *t == "1";
  }
  std::optional<std::int64_t> i64(std::string_view local) const {
    auto t = text(local);
    return t ? parse_signed_decimal(*t) : std::nullopt;
  }

 private:
  const xml::Reader& reader_;
};

// The buffer is created by the first piece, so an element without text leaves its field absent.
// The pieces "Sa" and "les" join to "Sales".
void append(std::optional<std::string>& buffer, std::string_view text) {
  if (buffer) {
    buffer->append(text);
  } else {
    buffer = std::string(text);
  }
}

// Rich text wins over the cached value when both were read. The chosen string is moved out of the
// argument, and the formula stays absent because title_value() does not collect one.
std::optional<ChartExTextSource> text_source(std::optional<std::string>& rich, std::optional<std::string>& value) {
  if (rich) return ChartExTextSource{ChartExRichText{std::move(*rich)}};
  if (value) return ChartExTextSource{ChartExTextData{ChartExText{std::nullopt, std::move(*value)}}};
  return std::nullopt;
}

// Where the shape properties met now go, and how.
struct SpTarget {
  enum class Keep : std::uint8_t {
    kWhenSet,     // only shape properties that set something replace the owner's
    kAlways,      // gridlines: whatever was read
    kSetOrClear,  // data points: shape properties that set nothing clear the point's
  };
  std::optional<ChartShapeProperties>* slot = nullptr;  // null: dropped
  Keep keep = Keep::kWhenSet;
};

// Where the kept subtrees met now go: the extension list, the text
// properties and the rich text of the nearest element that keeps one. Null
// passes the subtree over.
struct Keepers {
  // The pointers do not own their targets, which are often locals of a reading function. Declare
  // the object before the Scope that points to it, so that the Scope ends first and no slot is
  // left dangling.
  std::optional<std::string>* ext = nullptr;
  std::optional<std::string>* text_properties = nullptr;
  std::optional<std::string>* rich = nullptr;
  SpTarget sp;
};

// One pass over a chartEx part. Each element the model knows has a function
// that reads its attributes and walks its children; markup it does not
// model is looked through, what it holds read as if it stood in its place.
class ChartExReader {
 public:
  // The reader works on the caller's bytes, which must stay alive until read() has returned.
  explicit ChartExReader(std::string_view bytes) : reader_(bytes), walk_(reader_, kMaxDepth) {}

  ChartResult<ChartEx> read();

 private:
  Attrs attrs() const { return Attrs(reader_); }

  bool chart_space(const Element& el);
  bool chart_data(const Element& el);
  bool data(const Element& el);
  bool dimension(const Element& el, ChartExData& data);
  bool level(const Element& el, ChartExDimension& dim);
  bool format_override(const Element& el);
  bool chart(const Element& el);
  bool chart_title(const Element& el);
  bool legend(const Element& el);
  bool plot_area(const Element& el);
  bool series(const Element& el);
  Took series_child(const Element& c, ChartExSeries& s);
  bool series_text(const Element& el, ChartExSeries& s);
  bool data_point(const Element& el, ChartExSeries& s);
  bool data_labels(const Element& el, ChartExSeries& s);
  bool data_label(const Element& el, ChartExDataLabels& labels);
  // What data labels and a single data label both hold.
  Took label_setting(const Element& c, ChartExLabelSettings& s, ChartExDataLabels& labels);
  bool layout_properties(const Element& el, ChartExSeries& s);
  Took layout_child(const Element& c, ChartExLayoutPr& layout);
  bool value_colors(const Element& el, ChartExSeries& s);
  bool value_color_positions(const Element& el, ChartExSeries& s);
  bool axis(const Element& el);
  Took axis_child(const Element& c, ChartExAxis& axis);
  bool axis_title(const Element& el, ChartExAxis& axis);
  bool units(const Element& el, ChartExAxis& axis);
  bool units_label(const Element& el, ChartExAxisUnits& units);
  // The cached text ("txData" / "v") of an axis title or units label.
  bool title_value(const Element& el, std::optional<std::string>& value);
  bool print_settings(const Element& el);
  bool header_footer(const Element& el, ChartExPrintSettings& print);
  bool shape_properties(const Element& el);
  // A line inside shape properties: colours, no fill and dash are its own.
  bool line(const Element& el, ChartShapeProperties& sp);
  // The unescaped text of an element and all it holds, piece by piece.
  template <class OnPiece>
  bool pieces_of(const Element& el, OnPiece&& on_piece);
  bool text_of(const Element& el, std::optional<std::string>& out) {
    return pieces_of(el, [&](std::string_view t) { append(out, t); });
  }
  // The subtree as read, into `into` (passed over when null).
  bool capture(const Element& el, std::optional<std::string>* into);
  // What every reader does with a child it has no row for: kept subtrees
  // go to their keepers, shape properties to their owner, anything else is
  // a wrapper.
  Took other(const Element& c);

  // Sets some of the keepers for the life of a reading function.
  class Scope {
   public:
    // Saves all the slots at once, so a setter changes only what it names and the rest stays as
    // the enclosing element set it. The destructor restores them on every return, failing ones
    // included.
    explicit Scope(ChartExReader& r) : r_(r), saved_(r.keepers_) {}
    ~Scope() { r_.keepers_ = saved_; }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    Scope& ext(std::optional<std::string>* slot) {
      r_.keepers_.ext = slot;
      return *this;
    }
    Scope& text_properties(std::optional<std::string>* slot) {
      r_.keepers_.text_properties = slot;
      return *this;
    }
    Scope& rich(std::optional<std::string>* slot) {
      r_.keepers_.rich = slot;
      return *this;
    }
    // The keep mode is always replaced along with the slot. An owner that gives none gets kWhenSet
    // and does not inherit the mode of the element around it.
    Scope& sp(std::optional<ChartShapeProperties>* slot, SpTarget::Keep keep = SpTarget::Keep::kWhenSet) {
      r_.keepers_.sp = SpTarget{slot, keep};
      return *this;
    }

   private:
    ChartExReader& r_;
    Keepers saved_;
  };

  // Must be declared before walk_: members are initialised in declaration order, and walk_ is
  // built from this reader.
  xml::Reader reader_;
  Descent walk_;
  // Shared by every text piece. A view handed to on_piece may point in here and is good only until
  // the next piece is unescaped, so callbacks copy or convert it at once.
  std::string scratch_;
  ChartEx chart_;
  Keepers keepers_;
};

template <class OnPiece>
bool ChartExReader::pieces_of(const Element& el, OnPiece&& on_piece) {
  // Child elements go through other(), so text inside an unknown wrapper is still delivered, while
  // a kept subtree is captured and adds nothing to the text.
  auto on_child = [&](const Element& c) { return other(c); };
  // Text that cannot be unescaped is left out.
  auto on_text = [&](std::string_view raw) {
    if (auto t = xml::unescape_text(raw, scratch_)) on_piece(t->text);
  };
  return walk_.children(el, on_child, on_text);
}

bool ChartExReader::capture(const Element& el, std::optional<std::string>* into) {
  // The subtree still has to be consumed; otherwise its children would be read as if they belonged
  // to the enclosing element.
  if (into == nullptr) return walk_.skip(el);
  std::string xml;
  if (el.empty) {
    // An empty element is kept as a start tag directly followed by its end.
    const std::string_view tag = reader_.input().substr(el.begin, el.end - el.begin);
    // The tag is taken from the input as written, and the outer declarations it needs are added to
    // it.
    std::string head = start_tag_with_declarations(tag, reader_, outer_declarations(reader_));
    // Drops the closing slash and bracket, then adds a plain bracket and an end tag. The end tag
    // uses el.name, the full name with its prefix, because it has to match the start tag.
    const std::size_t cut = head.size() - 2;  // before "/>"
    xml = head.substr(0, cut) + ">" + "</" + std::string(el.name) + ">";
  } else {
    auto captured = capture_element_xml(reader_, outer_declarations(reader_), "unterminated chartEx element");
    // Handing the error to walk_ makes it the one that read() returns.
    if (!captured) return walk_.fail(std::move(captured).error());
    xml = std::move(*captured);
  }
  *into = std::move(xml);
  return true;
}

// The common fallback, tried after a function's own names. Returning kChildren makes the walk go
// on inside the element with the same callback, so a series within an unknown wrapper is still
// found. A captured subtree replaces an earlier one in the same slot.
Took ChartExReader::other(const Element& c) {
  const std::string_view n = c.local;
  if (n == "spPr") return took(shape_properties(c));
  if (n == "rich") return took(capture(c, keepers_.rich));
  if (n == "txPr") return took(capture(c, keepers_.text_properties));
  if (n == "extLst") return took(capture(c, keepers_.ext));
  // This one has a fixed home in the chart and needs no keeper, wherever it is met.
  if (n == "clrMapOvr") return took(capture(c, &chart_.color_map_override_xml));
  return Took::kChildren;
}

bool ChartExReader::shape_properties(const Element& el) {
  // Only the solid fill colour, the absence of fill and the line are read;
  // a colour anywhere outside the line (gradient stops, effects) counts as
  // the fill, the last one winning. Extension lists inside are dropped.
  ChartShapeProperties sp;
  auto on_child = [&](const Element& c) {
    const std::string_view n = c.local;
    // Skipped and not looked through, as a colour inside an extension list would otherwise be
    // taken for the fill.
    if (n == "extLst") return took(walk_.skip(c));
    if (n == "ln") return took(line(c, sp));
    if (n == "srgbClr") {
      // A colour without a readable val leaves the one found before it in place.
      if (auto v = attrs().text("val")) sp.solid_fill_hex = *v;
    } else if (n == "noFill") {
      sp.no_fill = true;
    }
    // Looking through is what finds the colour inside a fill element, which has no branch of its
    // own.
    return Took::kChildren;
  };
  if (!walk_.children(el, on_child)) return false;
  // Neither this callback nor line() calls other(), so the target is still the one the owner set
  // before the walk.
  const SpTarget& target = keepers_.sp;
  if (target.slot == nullptr) return true;
  // Take shape properties that hold only a theme colour: they set nothing here. A series then
  // keeps what it had, a gridline stores an empty object, and a data point loses earlier
  // properties. An empty line element does count as set.
  const bool set = sp.solid_fill_hex || sp.no_fill || sp.line;
  if (set || target.keep == SpTarget::Keep::kAlways) {
    *target.slot = std::move(sp);
  } else if (target.keep == SpTarget::Keep::kSetOrClear) {
    target.slot->reset();
  }
  return true;
}

bool ChartExReader::line(const Element& el, ChartShapeProperties& sp) {
  ChartLineProperties ln;
  ln.width = attrs().i64("w");
  auto on_child = [&](const Element& c) {
    const std::string_view n = c.local;
    if (n == "extLst") return took(walk_.skip(c));
    // A nested line writes to sp.line first, but the assignment at the end of the outer call
    // replaces it, so the outermost line wins and the two are not mixed.
    if (n == "ln") return took(line(c, sp));
    if (n == "srgbClr") {
      if (auto v = attrs().text("val")) ln.color_hex = *v;
    } else if (n == "noFill") {
      ln.no_fill = true;
    } else if (n == "prstDash") {
      // Unlike the colour, the dash is assigned even without a readable val, which clears an
      // earlier one.
      ln.dash_style = attrs().text("val");
    }
    return Took::kChildren;
  };
  if (!walk_.children(el, on_child)) return false;
  sp.line = std::move(ln);
  return true;
}

// ---------------------------------------------------------------------------
// Chart space and data.

bool ChartExReader::chart_space(const Element& el) {
  const Attrs a = attrs();
  chart_.version = a.text("version");
  chart_.feature_list = a.text("featureList");
  chart_.fallback_img = a.text("fallbackImg");
  Scope scope(*this);
  // Only the shape properties are redirected. The extension list and text properties keep the
  // slots read() chose, which belong to the chart itself.
  scope.sp(&chart_.shape_properties);
  auto on_child = [&](const Element& c) {
    const std::string_view n = c.local;
    if (n == "chartData") return took(chart_data(c));
    if (n == "fmtOvr") return took(format_override(c));
    if (n == "chart") return took(chart(c));
    if (n == "printSettings") return took(print_settings(c));
    return other(c);
  };
  return walk_.children(el, on_child);
}

bool ChartExReader::chart_data(const Element& el) {
  Scope scope(*this);
  // An extension list directly in the chart data is dropped, so that it does not end up as the
  // chart's own; data() sets a slot for each data item.
  scope.ext(nullptr);
  auto on_child = [&](const Element& c) {
    if (c.local == "data") return took(data(c));
    if (c.local == "externalData") {
      const Attrs a = attrs();
      // The relationship id is found by its local name. A missing one becomes an empty string, so
      // the object still records that external data was declared.
      chart_.external_data = ChartExExternalData{a.text("id").value_or(std::string()), a.flag("autoUpdate")};
      return Took::kChildren;
    }
    return other(c);
  };
  return walk_.children(el, on_child);
}

bool ChartExReader::data(const Element& el) {
  ChartExData d;
  d.id = attrs().u32_or_zero("id");
  Scope scope(*this);
  scope.ext(&d.extension_list_xml);
  auto on_child = [&](const Element& c) {
    return c.local == "strDim" || c.local == "numDim" ? took(dimension(c, d)) : other(c);
  };
  // On failure the half-filled item is simply discarded. On success items are added in document
  // order, and two with the same id are both kept.
  if (!walk_.children(el, on_child)) return false;
  chart_.data.push_back(std::move(d));
  return true;
}

bool ChartExReader::dimension(const Element& el, ChartExData& data) {
  ChartExDimension dim;
  // The element name decides the kind, and the kind decides how the type is read: 1 means colorStr
  // for a string dimension but x for a numeric one. Any other text, or no type, gives 0, so
  // dim_type has meaning only together with kind.
  const bool str = el.local == "strDim";
  dim.kind = str ? ChartExDimensionKind::String : ChartExDimensionKind::Numeric;
  const std::string type = attrs().text("type").value_or(std::string());
  if (str) {
    dim.dim_type = type == "colorStr" ? 1 : type == "entityId" ? 2 : 0;
  } else {
    dim.dim_type = type == "x" ? 1 : type == "y" ? 2 : type == "size" ? 3 : type == "colorVal" ? 4 : 0;
  }
  auto on_child = [&](const Element& c) {
    if (c.local == "f") return took(text_of(c, dim.formula));
    if (c.local == "nf") return took(text_of(c, dim.nf_formula));
    if (c.local == "lvl") return took(level(c, dim));
    return other(c);
  };
  if (!walk_.children(el, on_child)) return false;
  data.dimensions.push_back(std::move(dim));
  return true;
}

bool ChartExReader::level(const Element& el, ChartExDimension& dim) {
  ChartExLevel lvl;
  const Attrs a = attrs();
  // Relies on dimension() having set the kind before it walks its children. A format code on a
  // string level is ignored.
  if (dim.kind == ChartExDimensionKind::Numeric) lvl.format_code = a.text("formatCode");
  // The count is the one the part states and is not checked against the points read.
  lvl.point_count = a.u32_or_zero("ptCount");
  lvl.name = a.text("name");
  // Points stay the text read, numeric ones too; each piece of text is a
  // point of its own.
  auto on_child = [&](const Element& c) {
    if (c.local != "pt") return other(c);
    // Read before the text, since walking the element moves the reader on. A point without text
    // adds nothing: with ptCount 3 and text at idx 0 and 2, the list has two points, and idx, not
    // the position in the list, tells where each belongs.
    const std::uint32_t idx = attrs().u32_or_zero("idx");
    return took(pieces_of(c, [&](std::string_view t) { lvl.points.push_back(ChartExPoint{idx, std::string(t)}); }));
  };
  if (!walk_.children(el, on_child)) return false;
  dim.levels.push_back(std::move(lvl));
  return true;
}

bool ChartExReader::format_override(const Element& el) {
  ChartExFormatOverride o;
  o.idx = attrs().u32_or_zero("idx");
  Scope scope(*this);
  scope.ext(&o.extension_list_xml).sp(&o.shape_properties);
  // There are no names of its own to handle: other() delivers the extension list and the shape
  // properties to the slots set above.
  if (!walk_.children(el, [&](const Element& c) { return other(c); })) return false;
  chart_.format_overrides.push_back(std::move(o));
  return true;
}

// ---------------------------------------------------------------------------
// Chart, title, legend.

bool ChartExReader::chart(const Element& el) {
  Scope scope(*this);
  // Both are dropped at this level. Left alone, they would overwrite the extension list and shape
  // properties of the chart space. Title, legend, series and axes set slots of their own.
  scope.ext(nullptr).sp(nullptr);
  auto on_child = [&](const Element& c) {
    const std::string_view n = c.local;
    if (n == "title") return took(chart_title(c));
    if (n == "legend") return took(legend(c));
    if (n == "plotArea") return took(plot_area(c));
    return other(c);
  };
  return walk_.children(el, on_child);
}

// Fields are filled by position, so t before l has to match the order in ChartExOffset. A side
// that is missing or unreadable stays absent.
ChartExOffset offset_of(const Attrs& a) { return ChartExOffset{a.f64("t"), a.f64("l")}; }

bool ChartExReader::chart_title(const Element& el) {
  ChartExTitle t;
  const Attrs a = attrs();
  t.position = a.text("pos");
  t.align = a.text("align");
  t.overlay = a.flag("overlay");
  Scope scope(*this);
  scope.ext(&t.extension_list_xml).text_properties(&t.text_properties_xml).rich(&t.rich_text_xml).sp(&t.shape_properties);
  // The title's cell reference stays apart from the text it shows.
  auto on_data = [&](const Element& d) {
    if (d.local == "v") return took(text_of(d, t.text));
    if (d.local == "f") return took(text_of(d, t.formula));
    return other(d);
  };
  // The names count only at their level: v and f are taken inside txData, and txData only inside
  // tx. Rich text found in tx reaches its slot through other().
  auto on_text = [&](const Element& x) { return x.local == "txData" ? took(walk_.children(x, on_data)) : other(x); };
  auto on_child = [&](const Element& c) {
    if (c.local == "tx") return took(walk_.children(c, on_text));
    if (c.local == "offset") {
      t.offset = offset_of(attrs());
      return Took::kChildren;
    }
    return other(c);
  };
  if (!walk_.children(el, on_child)) return false;
  // Assigned only after the whole title was read; a second title replaces the first.
  chart_.title = std::move(t);
  return true;
}

bool ChartExReader::legend(const Element& el) {
  ChartExLegend l;
  const Attrs a = attrs();
  l.position = a.text("pos");
  l.align = a.text("align");
  l.overlay = a.flag("overlay");
  Scope scope(*this);
  // The rich slot is not set and is still null from read(), so rich text inside a legend is passed
  // over.
  scope.ext(&l.extension_list_xml).text_properties(&l.text_properties_xml).sp(&l.shape_properties);
  auto on_child = [&](const Element& c) {
    if (c.local != "offset") return other(c);
    l.offset = offset_of(attrs());
    return Took::kChildren;
  };
  if (!walk_.children(el, on_child)) return false;
  chart_.legend = std::move(l);
  return true;
}

// ---------------------------------------------------------------------------
// Plot area and series.

bool ChartExReader::plot_area(const Element& el) {
  // Filled in place and not through a local: series() and axis() add to chart_.plot_area during
  // this walk, and moving a local over it at the end would lose what they added.
  ChartExPlotArea& area = chart_.plot_area;
  Scope scope(*this);
  scope.ext(&area.extension_list_xml);
  // The region's series; its own extension list is not kept.
  auto on_region = [&](const Element& c) { return c.local == "series" ? took(series(c)) : other(c); };
  auto on_child = [&](const Element& c) {
    const std::string_view n = c.local;
    if (n == "plotAreaRegion") {
      // The inner Scope ends with this branch, so an extension list after the region goes to the
      // plot area again.
      Scope inner(*this);
      inner.ext(nullptr);
      return took(walk_.children(c, on_region));
    }
    if (n == "plotSurface") {
      Scope inner(*this);
      // Shape properties have no slot elsewhere in the plot area, as chart() cleared it; only the
      // surface, the series and the axes give them one.
      inner.ext(nullptr).sp(&area.plot_surface);
      return took(walk_.children(c, [&](const Element& x) { return other(x); }));
    }
    if (n == "axis") return took(axis(c));
    return other(c);
  };
  return walk_.children(el, on_child);
}

bool ChartExReader::series(const Element& el) {
  ChartExSeries s;
  const Attrs a = attrs();
  s.format_idx = a.u32("formatIdx");
  s.owner_idx = a.u32("ownerIdx");
  s.unique_id = a.text("uniqueId");
  // Without a readable layoutId the layout keeps its default.
  if (auto layout = a.text("layoutId")) s.layout = ChartExSeriesLayout::from_name(*layout);
  s.hidden = a.flag("hidden");
  Scope scope(*this);
  // Rich text counts only inside tx, where series_text() sets a slot for it. Elsewhere in the
  // series it is passed over.
  scope.ext(&s.extension_list_xml).rich(nullptr).sp(&s.shape_properties);
  if (!walk_.children(el, [&](const Element& c) { return series_child(c, s); })) return false;
  chart_.plot_area.series.push_back(std::move(s));
  return true;
}

Took ChartExReader::series_child(const Element& c, ChartExSeries& s) {
  const std::string_view n = c.local;
  if (n == "tx") return took(series_text(c, s));
  if (n == "dataPt") return took(data_point(c, s));
  if (n == "dataLabels") return took(data_labels(c, s));
  if (n == "layoutPr") return took(layout_properties(c, s));
  if (n == "valueColors") return took(value_colors(c, s));
  if (n == "valueColorPositions") return took(value_color_positions(c, s));
  if (n == "axisId") {
    // Each piece of text that converts adds one id, so two axisId elements holding 1 and 2 give
    // the list 1, 2. Text that is not a number is left out.
    return took(pieces_of(c, [&](std::string_view t) {
      if (auto id = parse_u32(t)) s.axis_ids.push_back(*id);
    }));
  }
  if (n == "dataId") {
    const Attrs a = attrs();
    // A dataId without val leaves the field as it was, while a val that is not a number counts as
    // 0.
    if (a.has("val")) s.data_id = a.u32_or_zero("val");
    return Took::kChildren;
  }
  return other(c);
}

bool ChartExReader::series_text(const Element& el, ChartExSeries& s) {
  // All three are collected first and chosen between after the walk, so the order of the elements
  // in the part does not matter.
  std::optional<std::string> formula, value, rich;
  Scope scope(*this);
  scope.rich(&rich);
  auto on_data = [&](const Element& d) {
    if (d.local == "v") return took(text_of(d, value));
    if (d.local == "f") return took(text_of(d, formula));
    return other(d);
  };
  auto on_child = [&](const Element& c) { return c.local == "txData" ? took(walk_.children(c, on_data)) : other(c); };
  if (!walk_.children(el, on_child)) return false;
  // Rich text wins, and a formula or value read beside it is dropped. Without rich text the
  // formula is kept, unlike in axis titles.
  if (rich) {
    s.text = ChartExTextSource{ChartExRichText{std::move(*rich)}};
  } else if (formula || value) {
    s.text = ChartExTextSource{ChartExTextData{ChartExText{std::move(formula), std::move(value)}}};
  } else {
    // A tx element that holds nothing usable still sets an empty text, which keeps it apart from a
    // series that has no tx.
    s.text = ChartExTextSource{ChartExTextData{}};
  }
  return true;
}

bool ChartExReader::data_point(const Element& el, ChartExSeries& s) {
  ChartExDataPoint p;
  p.idx = attrs().u32_or_zero("idx");
  Scope scope(*this);
  // With this mode the last shape properties decide: if a first set gives a fill and a second sets
  // nothing, the point ends up with none.
  scope.ext(&p.extension_list_xml).sp(&p.shape_properties, SpTarget::Keep::kSetOrClear);
  if (!walk_.children(el, [&](const Element& c) { return other(c); })) return false;
  s.data_points.push_back(std::move(p));
  return true;
}

// s receives the settings of whichever element is being read, while labels is always the
// series-wide object, even when the child sits in a single label.
Took ChartExReader::label_setting(const Element& c, ChartExLabelSettings& s, ChartExDataLabels& labels) {
  const std::string_view n = c.local;
  if (n == "separator") return took(text_of(c, s.separator));
  const Attrs a = attrs();
  if (n == "numFmt") {
    ChartNumberFormat format;
    // A missing format code means General, while one that is there but cannot be decoded becomes
    // an empty string.
    format.format_code = a.has("formatCode") ? a.text("formatCode").value_or(std::string()) : std::string("General");
    format.source_linked = a.flag("sourceLinked");
    s.number_format = std::move(format);
  } else if (n == "visibility") {
    // Testing for the attribute first keeps earlier values: if one visibility element gives
    // seriesName and a second gives only value, both settings remain.
    if (a.has("seriesName")) s.visibility_series_name = a.flag("seriesName");
    if (a.has("categoryName")) s.visibility_category_name = a.flag("categoryName");
    if (a.has("value")) s.visibility_value = a.flag("value");
  } else if (n == "dataLabelHidden") {
    // The hidden index is added to the series-wide list, whichever element it was found in.
    if (auto idx = a.u32("idx")) labels.hidden_labels.push_back(*idx);
  } else {
    return other(c);
  }
  return Took::kChildren;
}

bool ChartExReader::data_labels(const Element& el, ChartExSeries& s) {
  ChartExDataLabels labels;
  labels.position = attrs().text("pos");
  Scope scope(*this);
  scope.ext(&labels.extension_list_xml).text_properties(&labels.text_properties_xml).sp(&labels.shape_properties);
  auto on_child = [&](const Element& c) {
    // labels is passed twice because here the object being set and the series-wide one are the
    // same.
    return c.local == "dataLabel" ? took(data_label(c, labels)) : label_setting(c, labels, labels);
  };
  if (!walk_.children(el, on_child)) return false;
  s.data_labels = std::move(labels);
  return true;
}

bool ChartExReader::data_label(const Element& el, ChartExDataLabels& labels) {
  ChartExDataLabel label;
  const Attrs a = attrs();
  label.idx = a.u32_or_zero("idx");
  label.position = a.text("pos");
  Scope scope(*this);
  // The single label gets slots of its own; otherwise its extension list, text and shape
  // properties would overwrite those of the whole set.
  scope.ext(&label.extension_list_xml).text_properties(&label.text_properties_xml).sp(&label.shape_properties);
  if (!walk_.children(el, [&](const Element& c) { return label_setting(c, label, labels); })) return false;
  labels.overrides.push_back(std::move(label));
  return true;
}

bool ChartExReader::layout_properties(const Element& el, ChartExSeries& s) {
  ChartExLayoutPr layout;
  Scope scope(*this);
  scope.ext(&layout.extension_list_xml);
  if (!walk_.children(el, [&](const Element& c) { return layout_child(c, layout); })) return false;
  s.layout_properties = std::move(layout);
  return true;
}

Took ChartExReader::layout_child(const Element& c, ChartExLayoutPr& layout) {
  const std::string_view n = c.local;
  const Attrs a = attrs();
  if (n == "binning") {
    // The attributes fill the first three fields; the two empty ones wait for the binSize and
    // binCount children. Underflow and overflow stay text as read.
    layout.binning = ChartExBinning{a.text("intervalClosed"), a.text("underflow"), a.text("overflow"), {}, {}};
    ChartExBinning& b = *layout.binning;
    auto on_child = [&](const Element& x) {
      const Attrs v = attrs();
      if (x.local == "binSize") {
        // A value that does not convert leaves the field as it was. Size and count are independent
        // here, so both may be set.
        if (auto size = v.f64("val")) b.bin_size = *size;
      } else if (x.local == "binCount") {
        if (auto count = v.u32("val")) b.bin_count = *count;
      } else {
        return other(x);
      }
      return Took::kChildren;
    };
    return took(walk_.children(c, on_child));
  }
  if (n == "geography") {
    layout.geography = ChartExGeography{a.text("projectionType"), a.text("viewedRegionType"), a.text("cultureLanguage"),
                                        a.text("cultureRegion"),  a.text("attribution"),      {}};
    std::optional<std::string>& cache = layout.geography->geo_cache_xml;
    // The cache is kept as XML and not interpreted; the attributes around it are stored as plain
    // text.
    auto on_child = [&](const Element& x) { return x.local == "geoCache" ? took(capture(x, &cache)) : other(x); };
    return took(walk_.children(c, on_child));
  }
  if (n == "subtotals") {
    // The list is created only once, so several subtotals elements add to the same one: idx 0 in
    // the first and 3 in the second give 0, 3. An element without any idx leaves an empty list,
    // which differs from an absent one.
    if (!layout.subtotals) layout.subtotals.emplace();
    std::vector<std::uint32_t>& list = *layout.subtotals;
    auto on_child = [&](const Element& x) {
      if (x.local != "idx") return other(x);
      if (auto v = attrs().u32("val")) list.push_back(*v);
      return Took::kChildren;
    };
    return took(walk_.children(c, on_child));
  }
  if (n == "parentLabelLayout") {
    layout.parent_label_layout = a.text("val");
  } else if (n == "regionLabelLayout") {
    layout.region_label_layout = a.text("val");
  } else if (n == "aggregation") {
    // The presence of the element is the whole setting; its attributes are not read.
    layout.aggregation = true;
  } else if (n == "statistics") {
    layout.statistics = ChartExStatistics{a.text("quartileMethod")};
  } else if (n == "visibility") {
    // Shares its name with the visibility element of data labels but has other attributes. Only
    // the function in charge tells them apart, and the values must follow the field order of the
    // struct.
    layout.visibility = ChartExSeriesVisibility{a.flag("connectorLines"), a.flag("meanLine"), a.flag("meanMarker"),
                                                a.flag("nonoutliers"), a.flag("outliers")};
  } else {
    return other(c);
  }
  return Took::kChildren;
}

bool ChartExReader::value_colors(const Element& el, ChartExSeries& s) {
  // Set before the walk, so an element without any colour still leaves a present, empty object.
  // The captures then write straight into it.
  s.value_colors = ChartExValueColors{};
  ChartExValueColors& colors = *s.value_colors;
  auto on_child = [&](const Element& c) {
    const std::string_view n = c.local;
    if (n == "minColor") return took(capture(c, &colors.min_color_xml));
    if (n == "midColor") return took(capture(c, &colors.mid_color_xml));
    if (n == "maxColor") return took(capture(c, &colors.max_color_xml));
    return other(c);
  };
  return walk_.children(el, on_child);
}

bool ChartExReader::value_color_positions(const Element& el, ChartExSeries& s) {
  ChartExValueColorPositions p;
  p.count = attrs().u32("count");
  // One reader for min, mid and max: the slot passed in decides which is filled, and it stays
  // absent if no usable child is found.
  auto position = [&](const Element& c, std::optional<ChartExColorPosition>& slot) {
    auto on_child = [&](const Element& x) {
      const std::string_view n = x.local;
      // The last child decides the type. A number 5 followed by extremeValue gives ExtremeValue
      // with 5, the reverse order gives Number with 5, and extremeValue alone gives 0.
      if (n == "extremeValue") {
        // An extreme keeps a value given before it.
        slot = ChartExColorPosition{ChartExColorPositionType::ExtremeValue, slot ? slot->value : 0};
      } else if (n == "number" || n == "percent") {
        // An unreadable val changes neither the type nor the value held so far.
        if (auto v = attrs().f64("val")) {
          slot = ChartExColorPosition{
              n == "number" ? ChartExColorPositionType::Number : ChartExColorPositionType::Percent, *v};
        }
      } else {
        return other(x);
      }
      return Took::kChildren;
    };
    return took(walk_.children(c, on_child));
  };
  auto on_child = [&](const Element& c) {
    const std::string_view n = c.local;
    if (n == "min") return position(c, p.min);
    if (n == "mid") return position(c, p.mid);
    if (n == "max") return position(c, p.max);
    return other(c);
  };
  if (!walk_.children(el, on_child)) return false;
  s.value_color_positions = p;
  return true;
}

// ---------------------------------------------------------------------------
// Axes.

bool ChartExReader::axis(const Element& el) {
  ChartExAxis axis;
  const Attrs a = attrs();
  axis.hidden = a.flag("hidden");
  axis.id = a.u32_or_zero("id");
  Scope scope(*this);
  // Covers the axis itself. Gridlines, the title and the units label redirect the slots again, so
  // their shape properties do not replace these.
  scope.ext(&axis.extension_list_xml).text_properties(&axis.text_properties_xml).sp(&axis.shape_properties);
  if (!walk_.children(el, [&](const Element& c) { return axis_child(c, axis); })) return false;
  chart_.plot_area.axes.push_back(std::move(axis));
  return true;
}

Took ChartExReader::axis_child(const Element& c, ChartExAxis& axis) {
  const std::string_view n = c.local;
  if (n == "title") return took(axis_title(c, axis));
  if (n == "units") return took(units(c, axis));
  if (n == "majorGridlines" || n == "minorGridlines") {
    std::optional<ChartExGridlines>& lines = n == "majorGridlines" ? axis.major_gridlines : axis.minor_gridlines;
    // A fresh object for each element: gridlines without shape properties are still recorded as
    // present, and a repeated element starts again from empty.
    lines = ChartExGridlines{};
    Scope scope(*this);
    scope.ext(nullptr).sp(&lines->shape_properties, SpTarget::Keep::kAlways);
    // The walk finishes before the return destroys the Scope, so the gridline slot is in force for
    // all the children.
    return took(walk_.children(c, [&](const Element& x) { return other(x); }));
  }
  const Attrs a = attrs();
  if (n == "catScaling") {
    // Both kinds of scaling share one field, so the last element read decides whether the axis is
    // a category or a value axis.
    axis.scaling = ChartExCategoryScaling{a.f64("gapWidth")};
  } else if (n == "valScaling") {
    axis.scaling = ChartExValueScaling{a.f64("min"), a.f64("max"), a.f64("majorUnit"), a.f64("minorUnit")};
  } else if (n == "majorTickMarks" || n == "minorTickMarks") {
    // Tick marks without a type attribute leave the field untouched.
    if (a.has("type")) (n == "majorTickMarks" ? axis.major_tick_marks : axis.minor_tick_marks) = a.text("type");
  } else if (n == "tickLabels") {
    axis.tick_labels = true;
  } else if (n == "numFmt") {
    ChartNumberFormat format;
    format.format_code = a.has("formatCode") ? a.text("formatCode").value_or(std::string()) : std::string("General");
    format.source_linked = a.flag("sourceLinked");
    axis.number_format = std::move(format);
  } else {
    return other(c);
  }
  return Took::kChildren;
}

bool ChartExReader::title_value(const Element& el, std::optional<std::string>& value) {
  // A title's formula is not kept: only its cached text.
  auto on_data = [&](const Element& d) { return d.local == "v" ? took(text_of(d, value)) : other(d); };
  // Rich text inside tx is not handled here: other() sends it to the rich slot, which the caller
  // must have set before the call.
  auto on_child = [&](const Element& c) { return c.local == "txData" ? took(walk_.children(c, on_data)) : other(c); };
  return walk_.children(el, on_child);
}

bool ChartExReader::axis_title(const Element& el, ChartExAxis& axis) {
  ChartExAxisTitle t;
  std::optional<std::string> value, rich;
  Scope scope(*this);
  // Rich text goes to a local first, because the model has a single text field that holds either
  // the rich or the plain form.
  scope.ext(&t.extension_list_xml).text_properties(&t.text_properties_xml).rich(&rich).sp(&t.shape_properties);
  auto on_child = [&](const Element& c) {
    if (c.local == "tx") return took(title_value(c, value));
    if (c.local != "offset") return other(c);
    t.offset = offset_of(attrs());
    return Took::kChildren;
  };
  if (!walk_.children(el, on_child)) return false;
  // Chosen after the walk, so rich text wins over the cached value whichever of them came first.
  t.text = text_source(rich, value);
  axis.title = std::move(t);
  return true;
}

bool ChartExReader::units(const Element& el, ChartExAxis& axis) {
  ChartExAxisUnits u;
  u.unit = attrs().text("unit");
  Scope scope(*this);
  scope.ext(&u.extension_list_xml);
  auto on_child = [&](const Element& c) { return c.local == "unitsLabel" ? took(units_label(c, u)) : other(c); };
  if (!walk_.children(el, on_child)) return false;
  axis.units = std::move(u);
  return true;
}

bool ChartExReader::units_label(const Element& el, ChartExAxisUnits& units) {
  ChartExUnitsLabel l;
  std::optional<std::string> value, rich;
  Scope scope(*this);
  scope.ext(&l.extension_list_xml).text_properties(&l.text_properties_xml).rich(&rich).sp(&l.shape_properties);
  // Works like the axis title but takes no offset; an offset element here is merely looked
  // through.
  auto on_child = [&](const Element& c) { return c.local == "tx" ? took(title_value(c, value)) : other(c); };
  if (!walk_.children(el, on_child)) return false;
  l.text = text_source(rich, value);
  units.label = std::move(l);
  return true;
}

// ---------------------------------------------------------------------------
// Print settings.

bool ChartExReader::print_settings(const Element& el) {
  ChartExPrintSettings print;
  auto on_child = [&](const Element& c) {
    const std::string_view n = c.local;
    // Handled before the attributes are looked at, since header_footer() reads its own.
    if (n == "headerFooter") return took(header_footer(c, print));
    const Attrs a = attrs();
    if (n == "pageMargins") {
      // The values are placed by position and must keep the order of the struct's fields. A margin
      // that is missing or does not convert stays absent instead of becoming 0.
      print.page_margins =
          ChartExPageMargins{a.f64("l"), a.f64("r"), a.f64("t"), a.f64("b"), a.f64("header"), a.f64("footer")};
    } else if (n == "pageSetup") {
      ChartExPageSetup s;
      s.paper_size = a.u32("paperSize");
      s.first_page_number = a.u32("firstPageNumber");
      s.orientation = a.text("orientation");
      s.black_and_white = a.flag("blackAndWhite");
      s.draft = a.flag("draft");
      s.use_first_page_number = a.flag("useFirstPageNumber");
      s.horizontal_dpi = a.u32("horizontalDpi");
      s.vertical_dpi = a.u32("verticalDpi");
      s.copies = a.u32("copies");
      print.page_setup = s;
    } else {
      return other(c);
    }
    return Took::kChildren;
  };
  if (!walk_.children(el, on_child)) return false;
  chart_.print_settings = std::move(print);
  return true;
}

bool ChartExReader::header_footer(const Element& el, ChartExPrintSettings& print) {
  ChartExHeaderFooter hf;
  const Attrs a = attrs();
  hf.align_with_margins = a.flag("alignWithMargins");
  hf.different_odd_even = a.flag("differentOddEven");
  hf.different_first = a.flag("differentFirst");
  // The names and the targets below are parallel arrays: index 3 pairs evenFooter with
  // even_footer. A new entry has to go at the same index in both, and the loop bound of 6 has to
  // grow with them.
  static constexpr std::string_view kTexts[] = {"oddHeader",  "oddFooter",   "evenHeader",
                                                "evenFooter", "firstHeader", "firstFooter"};
  std::optional<std::string>* texts[] = {&hf.odd_header,  &hf.odd_footer,   &hf.even_header,
                                         &hf.even_footer, &hf.first_header, &hf.first_footer};
  auto on_child = [&](const Element& c) {
    for (std::size_t i = 0; i < 6; ++i) {
      if (c.local == kTexts[i]) return took(text_of(c, *texts[i]));
    }
    return other(c);
  };
  // The pointers in texts refer to hf, so it may be moved away only after the walk has ended.
  if (!walk_.children(el, on_child)) return false;
  print.header_footer = std::move(hf);
  return true;
}

ChartResult<ChartEx> ChartExReader::read() {
  // Outside every element that keeps them, text properties and extension
  // lists are the chart space's.
  keepers_ = Keepers{&chart_.extension_list_xml, &chart_.text_properties_xml, nullptr, {}};
  // chartSpace is also found inside an unknown wrapper. A well-formed part without one is no error
  // and gives a chart with its default values.
  auto on_child = [&](const Element& c) { return c.local == "chartSpace" ? took(chart_space(c)) : other(c); };
  if (!walk_.document(on_child)) return Err(walk_.error());
  // The chart is moved out, so a ChartExReader serves for a single read.
  return std::move(chart_);
}

}  // namespace

// The bytes are needed only during this call, because kept text and XML are copied into strings of
// their own.
ChartResult<core::ChartEx> read_chartex_part(std::string_view bytes) { return ChartExReader(bytes).read(); }

}  // namespace tabvell::drawingml
