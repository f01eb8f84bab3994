/*
 * Turns the bytes of a chart style or colour-style part into the core's style models, or into an
 * error text at the first thing that does not fit. Both part parsers first have
 * load_style_part_tree build an element tree, then check the root and walk its children. In that
 * tree names and attribute values are copies, but each node's XML is a view into the caller's
 * bytes, so those bytes must outlive the tree. The models get string copies of the fragments they
 * keep, so a parsed style does not depend on the input. For a chart style, the order of the
 * children is settled first, and then each entry goes through parse_style_entry, which uses
 * parse_style_reference for its numbered references.
 */
#include <optional>
#include <string>

#include "base/number_text.h"
#include "base/xml/reader.h"
#include "drawingml/chart_style/chart_style_codec.h"

namespace tabvell::drawingml {
namespace {

using core::ChartStyleEntry;
using core::ChartStyleReference;

std::string quote_name(std::string_view text) { return std::string(text); }

// Optional "+", then decimal digits, at most 4294967295.
std::optional<std::uint32_t> parse_style_u32(const std::string* text) {
  // A missing attribute and unreadable text both end as nullopt, so callers that report them
  // differently test the pointer first.
  if (text == nullptr) return std::nullopt;
  return parse_u32(*text);
}

// The first child element of that local name, in any namespace.
const StyleXmlNode* first_child(const StyleXmlNode& node, std::string_view name) {
  for (const StyleXmlNode& c : node.children) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

// The child's name is not looked at, and later children are ignored. The result is a copy, since
// the node's XML is only a view.
std::optional<std::string> first_child_xml(const StyleXmlNode& node) {
  if (node.children.empty()) return std::nullopt;
  return std::string(node.children.front().xml);
}

// The text between an element's start and end tags, as written.
std::string_view content_of(const StyleXmlNode& node) {
  const std::string_view xml = node.xml;
  if (xml.size() >= 2 && xml.substr(xml.size() - 2) == "/>") {
    // An empty-element tag has no content (a start tag never ends in "/>").
    const std::size_t close = xml.find('>');
    if (close == xml.size() - 1) return {};
  }
  // For <cs:lineWidthScale>1.5</cs:lineWidthScale> the first '>' is at 18 and the last "</" at 22,
  // so three characters from 19 on are returned: 1.5.
  const std::size_t open_end = xml.find('>');
  const std::size_t close_begin = xml.rfind("</");
  if (open_end == std::string_view::npos || close_begin == std::string_view::npos || close_begin <= open_end) return {};
  return xml.substr(open_end + 1, close_begin - open_end - 1);
}

// One place in the child sequence. A slot that is not optional must be filled exactly once, an
// optional one at most once.
struct SequenceSlot {
  std::string_view name;
  bool optional;
};

// The children of cs:chartStyle in the only order they may stand.
constexpr SequenceSlot kSequence[] = {
    {"axisTitle", false},          {"categoryAxis", false},   {"chartArea", false},     {"dataLabel", false},
    {"dataLabelCallout", true},    {"dataPoint", false},      {"dataPoint3D", false},   {"dataPointLine", false},
    {"dataPointMarker", false},    {"dataPointMarkerLayout", true}, {"dataPointWireframe", false},
    {"dataTable", false},          {"downBar", false},        {"dropLine", false},      {"errorBar", false},
    {"floor", false},              {"gridlineMajor", false},  {"gridlineMinor", false}, {"hiLoLine", false},
    {"leaderLine", false},         {"legend", false},         {"plotArea", false},      {"plotArea3D", false},
    {"seriesAxis", false},         {"seriesLine", false},     {"title", false},         {"trendline", false},
    {"trendlineLabel", false},     {"upBar", false},          {"valueAxis", false},     {"wall", false}};
// Also serves as the "not found" index, one past the last slot.
constexpr std::size_t kSequenceSize = std::size(kSequence);

// The result indexes the entries of the parsed style, and parse_chart_style uses it unchecked. So
// a name in kSequence that is read as an ordinary entry must also stand in kChartStyleEntryNames;
// an unknown name gives the table's size.
std::size_t entry_slot(std::string_view name) {
  for (std::size_t i = 0; i < core::kChartStyleEntryNames.size(); ++i) {
    if (core::kChartStyleEntryNames[i] == name) return i;
  }
  return core::kChartStyleEntryNames.size();
}

}  // namespace

// The pointer leads into this node and is good only while the node lives unchanged. Prefixes play
// no part: of two attributes with the same local name, the first is returned.
const std::string* StyleXmlNode::attribute(std::string_view local) const {
  for (const auto& [name, value] : attributes) {
    if (name == local) return &value;
  }
  return nullptr;
}

// Works with an explicit stack instead of recursion. For <a><b/></a>, a is pushed with offset 0, b
// is added to its children at once, and the end tag pops a, gives it the view of bytes 0 to 11
// and, with the stack now empty, makes it the root.
Result<StyleXmlNode, std::string> load_style_part_tree(std::string_view bytes) {
  xml::Options options;
  options.allow_unmatched_end_tags = true;
  // Style parts nest a few levels; a part nested deeper than this is not one
  // (and a tree that deep would cost a deep recursion to take apart).
  options.max_depth = 1000;
  xml::Reader reader(bytes, options);
  // Open elements with the offset of their start tags. Each node's XML is a
  // view of the input, so memory stays linear in the part's size however
  // deep it nests.
  std::vector<std::pair<StyleXmlNode, std::size_t>> stack;
  std::optional<StyleXmlNode> root;
  std::string scratch;
  // The parent is taken to be the top of the stack, so a finished node must have been popped
  // before it is passed in here.
  const auto complete = [&](StyleXmlNode node) {
    if (stack.empty()) {
      root = std::move(node);
    } else {
      stack.back().first.children.push_back(std::move(node));
    }
  };
  while (true) {
    if (!reader.advance()) return Err("not well-formed XML: " + reader.error().message());
    const xml::Event& e = reader.event();
    if (e.kind == xml::EventKind::kEndOfInput) break;
    if (e.kind == xml::EventKind::kStartElement || e.kind == xml::EventKind::kEmptyElement) {
      const xml::Namespace ns = reader.element_namespace(e.name);
      // Only an unbound prefix is an error. An element in no namespace or a foreign one is kept
      // with the flag false, and the parsers decide whether it may stand there.
      if (ns.status == xml::NamespaceStatus::kUnbound) {
        return Err("namespace prefix `" + std::string(e.prefix()) + "` on <" + std::string(e.local_name()) +
                   "> is not bound");
      }
      StyleXmlNode node;
      node.name = std::string(e.local_name());
      node.in_chart_style_namespace = ns.status == xml::NamespaceStatus::kBound && ns.uri == kChartStyleNamespace;
      for (const xml::Attribute& a : reader.attributes()) {
        if (a.duplicate) continue;
        auto v = a.value(scratch);
        // The text is copied because scratch is reused for the next attribute. If the reader
        // yields no value, the attribute is kept with an empty one, so it still counts as present.
        node.attributes.emplace_back(std::string(a.local_name()), v ? std::string(v->text) : std::string());
      }
      if (e.kind == xml::EventKind::kEmptyElement) {
        node.xml = bytes.substr(e.begin, e.end - e.begin);
        complete(std::move(node));
      } else {
        // The node's XML stays unset until the end tag, since its end is not known before.
        stack.emplace_back(std::move(node), e.begin);
      }
      continue;
    }
    if (e.kind == xml::EventKind::kEndElement) {
      // Must come before back(), which is undefined on an empty stack.
      if (stack.empty()) return Err(std::string("stray end tag"));
      StyleXmlNode node = std::move(stack.back().first);
      node.xml = bytes.substr(stack.back().second, e.end - stack.back().second);
      stack.pop_back();
      complete(std::move(node));
    }
  }
  if (!root) return Err(std::string("no root element"));
  return std::move(*root);
}

Result<ChartStyleReference, std::string> parse_style_reference(const StyleXmlNode& entry, std::string_view reference) {
  const StyleXmlNode* node = first_child(entry, reference);
  if (node == nullptr) {
    return Err("<cs:" + entry.name + "> has no <cs:" + std::string(reference) + ">");
  }
  // Absence is told apart from a bad number here, as parse_style_u32 answers both alike.
  const std::string* idx = node->attribute("idx");
  if (idx == nullptr) return Err("<cs:" + std::string(reference) + "> has no idx");
  auto n = parse_style_u32(idx);
  if (!n) return Err("<cs:" + std::string(reference) + "> idx is not a number");
  ChartStyleReference out;
  out.idx = *n;
  // Stays unset for a reference without children, such as <cs:lnRef idx="0"/>.
  out.color = first_child_xml(*node);
  return out;
}

// fontRef, lnRef, fillRef and effectRef are required and the first one that fails ends the entry;
// the rest may be absent. The order of the children is not checked.
Result<ChartStyleEntry, std::string> parse_style_entry(const StyleXmlNode& entry) {
  ChartStyleEntry out;
  const StyleXmlNode* font = first_child(entry, "fontRef");
  if (font == nullptr) return Err("<cs:" + entry.name + "> has no <cs:fontRef>");
  // The idx of fontRef is a word, not a number, so it cannot go through parse_style_reference.
  const std::string* collection = font->attribute("idx");
  if (collection != nullptr && *collection == "major") {
    out.font_collection = core::FontCollection::Major;
  } else if (collection != nullptr && *collection == "minor") {
    out.font_collection = core::FontCollection::Minor;
  } else if (collection != nullptr && *collection == "none") {
    out.font_collection = core::FontCollection::None;
  } else {
    return Err("<cs:" + entry.name + "> has an unknown fontRef idx");
  }
  TABVELL_TRY(line, parse_style_reference(entry, "lnRef"));
  out.line_reference = std::move(line);
  if (const StyleXmlNode* scale = first_child(entry, "lineWidthScale")) {
    // The scale is element text, which the tree does not hold separately, so it is cut out of the
    // raw XML.
    out.line_width_scale = parse_double(content_of(*scale), NumberWords::kAccept);
  }
  TABVELL_TRY(fill, parse_style_reference(entry, "fillRef"));
  out.fill_reference = std::move(fill);
  TABVELL_TRY(effect, parse_style_reference(entry, "effectRef"));
  out.effect_reference = std::move(effect);
  out.font_color = first_child_xml(*font);
  // DrawingML fragments. The schema puts these elements in the chart style
  // namespace (cs:spPr, cs:defRPr, cs:bodyPr, as spreadsheet programs write
  // them) with DrawingML content; parts that use the DrawingML names are
  // taken too, so that neither form is lost.
  const auto drawingml_child = [&](std::string_view name) -> std::optional<std::string> {
    for (const StyleXmlNode& c : entry.children) {
      if (c.name == name) return std::string(c.xml);
    }
    return std::nullopt;
  };
  // These fragments are stored whole, with their own tags and with prefixes as written.
  out.shape_properties = drawingml_child("spPr");
  out.default_run_properties = drawingml_child("defRPr");
  out.body_properties = drawingml_child("bodyPr");
  for (const StyleXmlNode& c : entry.children) {
    if (c.name == "extLst" && c.in_chart_style_namespace) {
      out.extension_list = std::string(c.xml);
      break;
    }
  }
  if (const std::string* mods = entry.attribute("mods")) out.mods = *mods;
  return out;
}

Result<core::ParsedChartStyle, std::string> parse_chart_style(std::string_view bytes) {
  TABVELL_TRY(root, load_style_part_tree(bytes));
  if (!root.in_chart_style_namespace || root.name != "chartStyle") {
    return Err("root is <" + root.name + ">, expected <cs:chartStyle>");
  }
  core::ParsedChartStyle style;
  const std::string* id = root.attribute("id");
  if (id == nullptr) return Err(std::string("<cs:chartStyle> has no id attribute"));
  auto id_number = parse_style_u32(id);
  if (!id_number) return Err(std::string("<cs:chartStyle> id is not a number"));
  style.id = *id_number;

  // The order is checked whole before any entry is read.
  std::vector<std::pair<std::size_t, const StyleXmlNode*>> collected;
  // The first slot still open. Searching from here on rejects repeats and steps backwards: after
  // axisTitle it is 1, so a second axisTitle is not found and the error names categoryAxis as
  // expected.
  std::size_t position = 0;
  for (const StyleXmlNode& child : root.children) {
    if (!child.in_chart_style_namespace) return Err("<" + child.name + "> is not a chartStyle element");
    // An extension list is passed over wherever it stands and does not move the position.
    if (child.name == "extLst") continue;
    std::size_t found = kSequenceSize;
    for (std::size_t p = position; p < kSequenceSize; ++p) {
      if (kSequence[p].name == child.name) {
        found = p;
        break;
      }
    }
    if (found == kSequenceSize) {
      const std::string_view expected = position < kSequenceSize ? kSequence[position].name : "extLst";
      return Err("<cs:" + quote_name(child.name) + "/> is unexpected here; the sequence expects <cs:" +
                 std::string(expected) + "> next");
    }
    // Slots jumped over must be optional. After dataLabel (slot 3) position is 4; dataPoint at 5
    // skips only the optional dataLabelCallout, while dataPoint3D at 6 would also skip dataPoint
    // and fail.
    for (std::size_t p = position; p < found; ++p) {
      if (!kSequence[p].optional) return Err("<cs:chartStyle> is missing <cs:" + std::string(kSequence[p].name) + ">");
    }
    // The pointers lead into root.children, which must not change until the entries are read
    // below.
    collected.emplace_back(found, &child);
    position = found + 1;
  }
  // Catches a sequence that stops early; a root without children fails here on axisTitle.
  for (std::size_t p = position; p < kSequenceSize; ++p) {
    if (!kSequence[p].optional) return Err("<cs:chartStyle> is missing <cs:" + std::string(kSequence[p].name) + ">");
  }
  for (const StyleXmlNode& child : root.children) {
    if (child.in_chart_style_namespace && child.name == "extLst") {
      style.extension_list = std::string(child.xml);
      break;
    }
  }
  for (const auto& [slot, node] : collected) {
    // The marker layout has attributes but none of the references parse_style_entry insists on, so
    // it is read apart. A size that is no number is left unset rather than failing the part.
    if (kSequence[slot].name == "dataPointMarkerLayout") {
      core::ChartStyleMarkerLayout layout;
      if (const std::string* symbol = node->attribute("symbol")) layout.symbol = *symbol;
      layout.size = parse_style_u32(node->attribute("size"));
      style.marker_layout = std::move(layout);
      continue;
    }
    TABVELL_TRY(entry, parse_style_entry(*node));
    // The optional callout has a field of its own, outside the entries table.
    if (kSequence[slot].name == "dataLabelCallout") {
      style.data_label_callout = std::move(entry);
    } else {
      style.entries[entry_slot(kSequence[slot].name)] = std::move(entry);
    }
  }
  return style;
}

Result<core::ParsedColorStyle, std::string> parse_color_style(std::string_view bytes) {
  TABVELL_TRY(root, load_style_part_tree(bytes));
  if (!root.in_chart_style_namespace || root.name != "colorStyle") {
    return Err("root is <" + root.name + ">, expected <cs:colorStyle>");
  }
  const std::string* method = root.attribute("meth");
  if (method == nullptr) return Err(std::string("<cs:colorStyle> has no meth attribute"));
  core::ParsedColorStyle style;
  style.method = core::color_method_from_name(*method);
  static constexpr std::string_view kColors[] = {"hslClr", "sysClr", "srgbClr", "prstClr", "scrgbClr", "schemeClr"};
  for (const StyleXmlNode& child : root.children) {
    bool color = false;
    // Colours must lie outside the chart style namespace and variations inside it, so a cs:srgbClr
    // is refused, as is any other child, extLst included.
    if (!child.in_chart_style_namespace) {
      for (std::string_view c : kColors) color |= child.name == c;
    }
    if (color) {
      style.colors.emplace_back(child.xml);
    } else if (child.in_chart_style_namespace && child.name == "variation") {
      style.variations.emplace_back(child.xml);
    } else {
      return Err("<" + child.name + "> is not a colour or a variation");
    }
  }
  // At least one colour is required, while variations may be absent.
  if (style.colors.empty()) return Err(std::string("<cs:colorStyle> has no colour"));
  // Unlike the id of a chart style, this one may be missing or unreadable; either way it stays
  // unset.
  style.id = parse_style_u32(root.attribute("id"));
  return style;
}

}  // namespace tabvell::drawingml
