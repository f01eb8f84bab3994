// Functions that deal with data from outside the workbook: ENCODEURL,
// FILTERXML, HYPERLINK, WEBSERVICE, RTD and IMAGE. WEBSERVICE and RTD hand
// their work to the callables the caller of a calculation supplies (absent:
// #N/A); IMAGE records the image it describes for its cell through the
// calculation's image sink.
#include <cmath>
#include <string>
#include <vector>

#include "base/xml/reader.h"
#include "core/calculation_image.h"
#include "formula/eval/eval_context.h"
#include "formula/eval/functions/args.h"

namespace tabvell::formula::functions {
namespace {

// --- ENCODEURL, HYPERLINK -----------------------------------------------------------

// Every byte of the text's UTF-8 form except letters, digits and "-_.~" as
// "%" and two upper-case hexadecimal digits.
FunctionResult encodeurl_fn(Args& a) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const std::string_view text = a.text(0);
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return FormulaValue::string(std::move(out));
}

// HYPERLINK(link_location, [friendly_name]): the text shown; the link is
// not attached to the cell.
FunctionResult hyperlink_fn(Args& a) { return FormulaValue::string(a.text(a.size() > 1 ? 1 : 0)); }

// --- WEBSERVICE, RTD ---------------------------------------------------------------------

FunctionResult text_or_not_available(std::optional<std::string> text) {
  if (!text) return error_value(CellError::Na);
  return FormulaValue::string(std::move(*text));
}

FunctionResult webservice_fn(Args& a) {
  const WebServiceFn* fn = a.ctx().web_service_fn;
  if (!fn || !*fn) return error_value(CellError::Na);
  return text_or_not_available((*fn)(a.text(0)));
}

FunctionResult rtd_fn(Args& a) {
  const RtdFn* fn = a.ctx().rtd_fn;
  if (!fn || !*fn) return error_value(CellError::Na);
  std::vector<std::string> topics;
  for (std::size_t i = 2; i < a.size(); ++i) topics.emplace_back(a.text(i));
  return text_or_not_available((*fn)(a.text(0), a.text(1), topics));
}

// --- IMAGE --------------------------------------------------------------------------------

// A text argument read as the external-data functions read text: an error
// is the result, an array gives #VALUE!.
Read<std::string> text_of(const FormulaValue& v) {
  if (v.is_error()) return fail(v.as_error());
  if (v.is_array()) return fail(CellError::Value);
  return value_to_text(v);
}

// A number argument of IMAGE: none when absent or Empty; #VALUE! when it is
// no number.
Read<std::optional<double>> optional_number(const Args& a, std::size_t i) {
  if (absent(a, i)) return std::optional<double>();
  const FormulaValue& v = a.value(i);
  const auto n = v.is_array() ? std::nullopt : arithmetic_number(v, date_1904(a));
  if (!n) return fail(CellError::Value);
  return std::optional<double>(*n);
}

// IMAGE(source, [alt_text], [sizing], [height], [width]): records the image
// for the formula's cell and shows its alternative text (else its source).
FunctionResult image_fn(Args& a) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    TABVELL_TRY(v, a.eval(i));
    (void)v;
  }
  TABVELL_FN_READ(source, text_of(a.value(0)));
  std::string alt;
  if (a.size() > 1) {
    TABVELL_FN_READ(t, text_of(a.value(1)));
    alt = std::move(t);
  }
  TABVELL_FN_READ(sizing, optional_number(a, 2));
  if (sizing && (*sizing != std::trunc(*sizing) || *sizing < 0 || *sizing > 3)) return error_value(CellError::Value);
  TABVELL_FN_READ(height, optional_number(a, 3));
  TABVELL_FN_READ(width, optional_number(a, 4));
  FormulaValue shown = FormulaValue::string(alt.empty() ? source : alt);
  if (ImageSink* sink = a.ctx().image_sink) {
    core::CalculationImage image;
    image.source = std::move(source);
    image.alt_text = std::move(alt);
    image.sizing = static_cast<core::ImageSizing>(sizing ? static_cast<int>(*sizing) : 0);
    image.height = height;
    image.width = width;
    sink->store_image(a.ctx().sheet, a.ctx().row, a.ctx().col, std::move(image));
  }
  return shown;
}

// --- FILTERXML ---------------------------------------------------------------------------

// How deep FILTERXML reads elements nested in one another: enough for any
// document a cell holds, and a bound on the work of a hostile one (a step
// visits each node once for every node of the list above it).
constexpr std::size_t kMaxXmlDepth = 1024;

// The document as a tree: elements with their attributes and children
// (elements and texts), in document order.
struct XmlNode {
  bool is_text = false;
  std::string_view name;  // elements: as written, prefix included
  std::string text;       // texts
  std::vector<std::pair<std::string_view, std::string>> attributes;
  std::vector<std::uint32_t> children;
};

struct XmlTree {
  std::vector<XmlNode> nodes;
  std::uint32_t root = 0;
};

bool blank(std::string_view s) {
  for (char c : s) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
  }
  return true;
}

std::optional<XmlTree> parse_xml(std::string_view text) {
  xml::Options options;
  options.max_depth = kMaxXmlDepth;
  xml::Reader reader(text, options);
  XmlTree tree;
  std::vector<std::uint32_t> open;
  bool have_root = false;
  std::string scratch;
  auto add_child = [&](std::uint32_t node) {
    if (!open.empty()) tree.nodes[open.back()].children.push_back(node);
  };
  auto add_text = [&](std::string_view t) {
    if (blank(t)) return true;
    if (open.empty()) return false;  // text outside every element
    XmlNode n;
    n.is_text = true;
    n.text = std::string(t);
    tree.nodes.push_back(std::move(n));
    add_child(static_cast<std::uint32_t>(tree.nodes.size() - 1));
    return true;
  };
  while (true) {
    auto e = reader.next();
    if (!e) return std::nullopt;
    switch (e->kind) {
      case xml::EventKind::kStartElement:
      case xml::EventKind::kEmptyElement: {
        if (open.empty() && have_root) return std::nullopt;  // a second element at the outermost level
        XmlNode n;
        n.name = e->name;
        for (const xml::Attribute& attr : reader.attributes()) {
          auto v = attr.value(scratch);
          if (!v) return std::nullopt;
          n.attributes.emplace_back(attr.qname, std::string(v->text));
        }
        tree.nodes.push_back(std::move(n));
        const auto id = static_cast<std::uint32_t>(tree.nodes.size() - 1);
        add_child(id);
        if (open.empty()) {
          tree.root = id;
          have_root = true;
        }
        if (e->kind == xml::EventKind::kStartElement) open.push_back(id);
        break;
      }
      case xml::EventKind::kEndElement:
        if (open.empty()) return std::nullopt;
        open.pop_back();
        break;
      case xml::EventKind::kText: {
        auto t = xml::unescape_text(e->content, scratch);
        if (!t || !add_text(t->text)) return std::nullopt;
        break;
      }
      case xml::EventKind::kCData:
        if (!add_text(xml::normalize_line_ends(e->content, scratch))) return std::nullopt;
        break;
      case xml::EventKind::kEndOfInput:
        if (!have_root || !open.empty()) return std::nullopt;
        return tree;
      default: break;  // declarations, comments, instructions, document types
    }
  }
}

// One step of a path: "/name", "//name", either with "[n]", or "/@name".
struct PathStep {
  enum Axis : std::uint8_t { kRoot, kChild, kDescendant, kAttribute } axis;
  std::string_view name;
  std::uint64_t position = 0;  // 0: none
};

std::optional<std::vector<PathStep>> parse_path(std::string_view path) {
  std::vector<PathStep> steps;
  std::size_t i = 0;
  if (path.empty() || path[0] != '/') return std::nullopt;
  while (i < path.size()) {
    if (!steps.empty() && steps.back().axis == PathStep::kAttribute) return std::nullopt;  // only last
    PathStep step{PathStep::kChild, {}, 0};
    if (path.compare(i, 2, "//") == 0) {
      step.axis = PathStep::kDescendant;
      i += 2;
    } else {
      step.axis = steps.empty() ? PathStep::kRoot : PathStep::kChild;
      i += 1;
    }
    const bool attribute = i < path.size() && path[i] == '@';
    if (attribute) ++i;
    const std::size_t name_start = i;
    while (i < path.size() && path[i] != '/' && path[i] != '[') ++i;
    step.name = path.substr(name_start, i - name_start);
    if (step.name.empty()) return std::nullopt;
    if (attribute) {
      if (i < path.size()) return std::nullopt;
      step.axis = PathStep::kAttribute;
    } else if (i < path.size() && path[i] == '[') {
      std::size_t k = i + 1;
      if (k < path.size() && path[k] == '+') ++k;
      const std::size_t digits = k;
      std::uint64_t n = 0;
      while (k < path.size() && path[k] >= '0' && path[k] <= '9') {
        n = n * 10 + static_cast<std::uint64_t>(path[k] - '0');
        if (n > (std::uint64_t{1} << 40)) return std::nullopt;
        ++k;
      }
      if (k == digits || k >= path.size() || path[k] != ']' || n < 1) return std::nullopt;
      step.position = n;
      i = k + 1;
      if (i < path.size() && path[i] != '/') return std::nullopt;
    }
    steps.push_back(step);
  }
  return steps;
}

// The elements under `node` (itself first when `self`) named `name`, in
// document order, each before its children; with a position only the n-th.
void gather(const XmlTree& t, std::uint32_t node, bool self, std::string_view name, std::uint64_t position,
            std::vector<std::uint32_t>& out) {
  std::uint64_t seen = 0;
  std::vector<std::uint32_t> stack;
  if (self) {
    stack.push_back(node);
  } else {
    const auto& kids = t.nodes[node].children;
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
  }
  const bool descend = self;
  while (!stack.empty()) {
    const std::uint32_t n = stack.back();
    stack.pop_back();
    const XmlNode& x = t.nodes[n];
    if (x.is_text) continue;
    if (x.name == name) {
      ++seen;
      if (position == 0 || seen == position) out.push_back(n);
      if (position != 0 && seen == position) return;
    }
    if (descend) {
      for (auto it = x.children.rbegin(); it != x.children.rend(); ++it) stack.push_back(*it);
    }
  }
}

// The texts inside a node, at any depth, joined in document order.
std::string text_content(const XmlTree& t, std::uint32_t node) {
  std::string out;
  std::vector<std::uint32_t> stack{node};
  while (!stack.empty()) {
    const XmlNode& x = t.nodes[stack.back()];
    stack.pop_back();
    if (x.is_text) {
      out += x.text;
      continue;
    }
    for (auto it = x.children.rbegin(); it != x.children.rend(); ++it) stack.push_back(*it);
  }
  return out;
}

// FILTERXML(xml, xpath): the first node the path finds, as a number when it
// reads as one.
FunctionResult filterxml_fn(Args& a) {
  const auto tree = parse_xml(a.text(0));
  if (!tree) return error_value(CellError::Value);
  const auto steps = parse_path(a.text(1));
  if (!steps) return error_value(CellError::Value);
  std::vector<std::uint32_t> list;
  std::optional<std::string> found;
  for (const PathStep& step : *steps) {
    std::vector<std::uint32_t> next;
    switch (step.axis) {
      case PathStep::kRoot:
        if (tree->nodes[tree->root].name != step.name || step.position > 1) return error_value(CellError::Value);
        next.push_back(tree->root);
        break;
      case PathStep::kChild:
      case PathStep::kDescendant: {
        const bool self = step.axis == PathStep::kDescendant;
        if (list.empty() && self) list.push_back(tree->root);  // a path starting with "//"
        for (std::uint32_t n : list) gather(*tree, n, self, step.name, step.position, next);
        break;
      }
      case PathStep::kAttribute:
        for (std::uint32_t n : list) {
          for (const auto& [name, value] : tree->nodes[n].attributes) {
            if (name == step.name) {
              found = value;
              break;
            }
          }
          if (found) break;
        }
        if (!found) return error_value(CellError::Value);
        break;
    }
    if (step.axis != PathStep::kAttribute) {
      if (next.empty()) return error_value(CellError::Value);
      // A node met again (under two nodes of the list, one inside the
      // other) adds nothing: what the path finds is the first node, and the
      // first occurrences keep their order. Without them the lists of paths
      // such as //a//a//a would grow as a power of the document.
      std::vector<char> seen(tree->nodes.size(), 0);
      list.clear();
      for (std::uint32_t n : next) {
        if (!seen[n]) {
          seen[n] = 1;
          list.push_back(n);
        }
      }
    }
  }
  std::string text = found ? std::move(*found) : text_content(*tree, list.front());
  if (const auto n = text_to_number(text)) return FormulaValue::number(*n);
  return FormulaValue::string(std::move(text));
}

constexpr FunctionEntry kExternalDataTable[] = {
#include "formula/catalogue/functions/external_data.def"
};

}  // namespace

std::span<const FunctionEntry> external_data_functions() { return kExternalDataTable; }

}  // namespace tabvell::formula::functions
