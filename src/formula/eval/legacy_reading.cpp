#include "formula/eval/legacy_reading.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/address.h"
#include "core/named_range.h"
#include "formula/catalogue/catalogue.h"
#include "formula/syntax/parser.h"

namespace tabvell::formula {
namespace {

// Functions whose result is an array whatever their arguments are.
constexpr std::array<std::string_view, 33> kArrayResults = {
    "BYCOL",    "BYROW",  "CHOOSECOLS", "CHOOSEROWS", "DROP",      "EXPAND",   "FILTER",   "FREQUENCY", "GROWTH",
    "HSTACK",   "LINEST", "LOGEST",     "MAKEARRAY",  "MAP",       "MINVERSE", "MMULT",    "MUNIT",     "RANDARRAY",
    "SCAN",     "SEQUENCE", "SORT",     "SORTBY",     "TAKE",      "TEXTSPLIT", "TOCOL",   "TOROW",     "TRANSPOSE",
    "TREND",    "TRIMRANGE", "UNIQUE",  "VSTACK",     "WRAPCOLS",  "WRAPROWS"};

bool returns_array(std::string_view name) {
  return std::find(kArrayResults.begin(), kArrayResults.end(), name) != kArrayResults.end();
}

// Whether a call of the catalogue's `fn` may stand for several values
// whatever its arguments: INDIRECT, OFFSET or a function that returns an
// array. Told once per catalogue entry, as every formula's calls ask it.
bool call_gives_several(const FunctionDescriptor& fn) {
  const auto by_name = [](const FunctionDescriptor& d) {
    return d.name == "INDIRECT" || d.name == "OFFSET" || returns_array(d.name);
  };
  const auto& functions = function_registry().functions;
  static const std::vector<bool> marks = [&] {
    std::vector<bool> m(functions.size());
    for (std::size_t i = 0; i < functions.size(); ++i) m[i] = by_name(functions[i]);
    return m;
  }();
  const auto at = reinterpret_cast<std::uintptr_t>(&fn) - reinterpret_cast<std::uintptr_t>(functions.data());
  const std::size_t i = at / sizeof(FunctionDescriptor);
  return i < marks.size() && at % sizeof(FunctionDescriptor) == 0 ? marks[i] : by_name(fn);
}

// What an expression may give: a reference of more than one cell (`range`),
// or several values of any kind, such a reference included (`multi`).
struct Shape {
  bool range = false;
  bool multi = false;
};
constexpr Shape kOneValue{false, false};
constexpr Shape kRange{true, true};

// Names that stand for names are followed this deep; deeper, a name may be
// anything.
constexpr int kMaxNameDepth = 8;

// Whether a reference written in the formula is known to cover one row, or
// one column.
bool one_row(const Expr& e) {
  if (const auto* r = e.get<RangeRefExpr>()) return r->start.row == r->end.row;
  if (const auto* r = e.get<RowRangeExpr>()) return r->start_row == r->end_row;
  return e.kind() == Expr::Kind::CellRef;
}
bool one_column(const Expr& e) {
  if (const auto* r = e.get<RangeRefExpr>()) return r->start.col == r->end.col;
  if (const auto* c = e.get<ColumnRangeExpr>()) return c->start_col == c->end_col;
  return e.kind() == Expr::Kind::CellRef;
}

// Whether a reference written in the formula spans several rows and
// several columns (or may: anything but a plain reference).
bool block(const Expr& e, Shape shape) {
  const bool plain = e.kind() == Expr::Kind::CellRef || e.get<RangeRefExpr>() || e.get<ColumnRangeExpr>() ||
                     e.get<RowRangeExpr>();
  return plain ? !one_row(e) && !one_column(e) : shape.multi;
}

// Whether a position argument of INDEX is known to pick a row or column and
// not the whole (a position of 0, text that is no number and a position
// left out take the whole): a number of at least 1 written in the formula,
// or what MATCH, XMATCH, ROW or COLUMN give (a position from 1 or an error).
bool picks(const Expr& e) {
  if (const auto* n = e.get<NumberExpr>()) return n->value >= 1;
  const auto* c = e.get<FunctionCallExpr>();
  if (!c || !c->function) return false;
  return c->function->has(kFindsPosition) || c->function->name == "ROW" || c->function->name == "COLUMN";
}

class Walk {
 public:
  Walk(const core::NamedRangeMap* names, std::size_t sheet, int name_depth)
      : names_(names), sheet_(sheet), name_depth_(name_depth) {}

  bool differs() const { return differs_; }
  // Whether a defined name was looked up: the answer then depends on the
  // workbook, not on the formula alone.
  bool looked_up_names() const { return looked_up_names_; }

  // The shape of the tree; on the way, whether a range stands where one
  // value is wanted inside it.
  Shape shape_of(const Expr& root) {
    // Breadth first, so that the children of a node are neighbours; then
    // the nodes from last to first, each after its children.
    struct Node {
      const Expr* expr;  // null: an argument evaluated whole, left out
      std::uint32_t first = 0, count = 0;
    };
    std::vector<Node> nodes{{&root}};
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const Expr* e = nodes[i].expr;
      if (!e) continue;
      const auto first = static_cast<std::uint32_t>(nodes.size());
      if (const auto* b = e->get<BinaryOpExpr>()) {
        nodes.push_back({b->left.get()});
        nodes.push_back({b->right.get()});
      } else if (const auto* u = e->get<UnaryOpExpr>()) {
        nodes.push_back({u->operand.get()});
      } else if (const auto* c = e->get<FunctionCallExpr>()) {
        if (!c->function) continue;
        // The range arguments of a function that takes arrays are evaluated
        // whole even in a legacy formula: nothing inside them can differ.
        const bool whole = c->function->has(kArrayArguments);
        for (std::size_t k = 0; k < c->args.size(); ++k) {
          const bool left_out = whole && c->function->kinds.kind(k) == ArgKind::kRange;
          nodes.push_back({left_out ? nullptr : &c->args[k]});
        }
      }
      nodes[i].first = first;
      nodes[i].count = static_cast<std::uint32_t>(nodes.size()) - first;
    }
    std::vector<Shape> shapes(nodes.size());
    for (std::size_t i = nodes.size(); i-- > 0;) {
      if (!nodes[i].expr) continue;
      shapes[i] = node_shape(*nodes[i].expr, std::span<const Shape>(shapes.data() + nodes[i].first, nodes[i].count));
    }
    return shapes[0];
  }

 private:
  // A value where one is wanted: a range there is intersected by the legacy
  // way, and spreads over its cells by the dynamic one.
  void wants_one(Shape s) { differs_ = differs_ || s.range; }

  Shape node_shape(const Expr& e, std::span<const Shape> kids) {
    switch (e.kind()) {
      // A range is one even when it covers a single cell (A1:A1), so that
      // the answer never depends on row numbers (formulas filled down share it).
      case Expr::Kind::RangeRef:
      case Expr::Kind::ColumnRange:
      case Expr::Kind::RowRange:
      case Expr::Kind::SheetSpanRef: return kRange;
      case Expr::Kind::TableRef: {
        const auto* t = e.get<TableRefExpr>();
        const bool this_row = t->specifiers.size() == 1 && t->specifiers[0] == TableSpecifier::ThisRow;
        return this_row && t->column && !t->last_column ? kOneValue : kRange;
      }
      case Expr::Kind::Name: return name_shape(e.get<NameExpr>()->name);
      case Expr::Kind::ArrayLiteral: {
        std::size_t n = 0;
        for (const auto& row : e.get<ArrayLiteralExpr>()->rows) n += row.size();
        return Shape{false, n > 1};
      }
      case Expr::Kind::BinaryOp: {
        const BinaryOperator op = e.get<BinaryOpExpr>()->op;
        if (op == BinaryOperator::Range || op == BinaryOperator::Union || op == BinaryOperator::Intersect) {
          return kRange;
        }
        wants_one(kids[0]);
        wants_one(kids[1]);
        return Shape{false, kids[0].multi || kids[1].multi};
      }
      case Expr::Kind::UnaryOp:
        switch (e.get<UnaryOpExpr>()->op) {
          case UnaryOperator::Parens:
            // Evaluated for its value (not read as a reference), a
            // parenthesised range is intersected by the legacy way too.
            wants_one(kids[0]);
            return kids[0];
          case UnaryOperator::ImplicitIntersection: return kOneValue;
          case UnaryOperator::SpillRef: return kRange;
          default: wants_one(kids[0]); return Shape{false, kids[0].multi};
        }
      case Expr::Kind::FunctionCall: return call_shape(*e.get<FunctionCallExpr>(), kids);
      default: return kOneValue;
    }
  }

  Shape call_shape(const FunctionCallExpr& call, std::span<const Shape> kids) {
    const FunctionDescriptor* fn = call.function;
    if (!fn) return kOneValue;
    Shape out;
    for (std::size_t k = 0; k < kids.size(); ++k) {
      switch (fn->kinds.kind(k)) {
        case ArgKind::kRange:
        case ArgKind::kReference: break;
        case ArgKind::kLazy:
          // Handed on as it is by IF, CHOOSE, IFERROR, LET and the like.
          out.range = out.range || kids[k].range;
          out.multi = out.multi || kids[k].multi;
          break;
        default:
          // One value wanted; several make the call lifted over them.
          wants_one(kids[k]);
          out.multi = out.multi || kids[k].multi;
          break;
      }
    }
    const std::string_view name = fn->name;
    const auto& args = call.args;
    if (name == "INDIRECT") return kRange;
    if (name == "OFFSET" && !kids.empty()) {
      const bool sized = (args.size() > 3 && args[3].kind() != Expr::Kind::Missing) ||
                         (args.size() > 4 && args[4].kind() != Expr::Kind::Missing);
      if (kids[0].range || sized) return kRange;
    }
    if (name == "INDEX" && !kids.empty()) {
      // One cell when every way the reference runs over several cells has a
      // position picked (one position picks along a single row or column).
      auto picked = [&](std::size_t k) { return k < args.size() && picks(args[k]); };
      const Expr& base = args[0];
      const bool one = args.size() == 2 ? (one_row(base) || one_column(base)) && picked(1)
                                        : (one_row(base) || picked(1)) && (one_column(base) || picked(2));
      if (!one && kids[0].multi) out = Shape{kids[0].range || out.range, true};
    }
    if ((name == "ROW" || name == "COLUMN") && !kids.empty() && kids[0].range) out.multi = true;
    // A return range of several rows and columns gives the row or column found.
    if (name == "XLOOKUP" && kids.size() > 2 && block(args[2], kids[2])) out.multi = true;
    if (returns_array(name)) out.multi = true;
    return out;
  }

  Shape name_shape(std::string_view name) {
    looked_up_names_ = true;
    if (!names_ || name_depth_ >= kMaxNameDepth) return kRange;
    const core::NamedRange* defined = names_->lookup(name, sheet_);
    if (!defined) return kRange;
    // Files store a name's formula without its "=".
    std::string_view t = defined->refers_to;
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    std::string text;
    if (t.empty() || t.front() != '=') text.push_back('=');
    text.append(t);
    auto tree = parse_formula(text, kWorkbookParseOptions);
    if (!tree) return kOneValue;
    // A name's formula is evaluated whole; only what it gives counts here.
    return Walk(names_, sheet_, name_depth_ + 1).shape_of(*tree);
  }

  const core::NamedRangeMap* names_;
  std::size_t sheet_;
  int name_depth_;
  bool differs_ = false;
  bool looked_up_names_ = false;
};

bool ident_start(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '\\' || c >= 0x80;
}
bool ident_char(unsigned char c) {
  return ident_start(c) || (c >= '0' && c <= '9') || c == '.' || c == '$' || c == '?';
}

bool is_truth_value(std::string_view w) {
  auto same = [&](std::string_view t) {
    if (w.size() != t.size()) return false;
    for (std::size_t i = 0; i < w.size(); ++i) {
      const char c = (w[i] >= 'a' && w[i] <= 'z') ? static_cast<char>(w[i] - 'a' + 'A') : w[i];
      if (c != t[i]) return false;
    }
    return true;
  };
  return same("TRUE") || same("FALSE");
}

// Whether a word is a cell reference: A1, $B$2, XFD1048576 (a word past the
// last column or row is a name).
bool is_cell(std::string_view w) {
  std::size_t i = 0;
  if (i < w.size() && w[i] == '$') ++i;
  const std::size_t letters = i;
  std::uint32_t col = 0;
  while (i < w.size() && i - letters < 4 && ((w[i] >= 'A' && w[i] <= 'Z') || (w[i] >= 'a' && w[i] <= 'z'))) {
    col = col * 26 + static_cast<std::uint32_t>((w[i] | 0x20) - 'a' + 1);
    ++i;
  }
  if (i == letters || i - letters > 3 || col > std::uint32_t{core::kMaxColumn} + 1) return false;
  if (i < w.size() && w[i] == '$') ++i;
  const std::size_t digits = i;
  std::uint64_t row = 0;
  while (i < w.size() && w[i] >= '0' && w[i] <= '9' && row <= core::kMaxRow + 1) {
    row = row * 10 + static_cast<std::uint64_t>(w[i] - '0');
    ++i;
  }
  return i == w.size() && i > digits && row >= 1 && row <= std::uint64_t{core::kMaxRow} + 1;
}

// One pass over a formula's text: whether it holds something that may
// stand for several values (see the header), and the text with the row
// numbers of its cell references taken out, the same for every cell of a
// formula filled down (into `key`). Text in string literals and quoted
// sheet names is copied as it stands.
bool scan_text(std::string_view text, std::string& key) {
  bool several = false;
  // Written in place: the key is never longer than the text, as a cell's
  // row digits give way to one "#".
  key.resize(text.size());
  char* const out = key.data();
  std::size_t n = 0;
  const auto put = [&](std::string_view piece) {
    for (const char ch : piece) out[n++] = ch;
  };
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t start = i;
    if (c == '"' || c == '\'') {
      // A quote inside is written twice.
      for (++i; i < text.size(); ++i) {
        if (text[i] == static_cast<char>(c)) {
          if (i + 1 < text.size() && text[i + 1] == static_cast<char>(c)) {
            ++i;
          } else {
            break;
          }
        }
      }
      i = std::min(i + 1, text.size());
      put(text.substr(start, i - start));
      continue;
    }
    if (c == ':' || c == '{' || c == '[' || c == '#') several = true;
    if ((c >= '0' && c <= '9') || c == '.') {
      // A number, its exponent included.
      while (i < text.size() && ((text[i] >= '0' && text[i] <= '9') || text[i] == '.')) ++i;
      if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t k = i + 1;
        if (k < text.size() && (text[k] == '+' || text[k] == '-')) ++k;
        if (k < text.size() && text[k] >= '0' && text[k] <= '9') {
          i = k;
          while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        }
      }
      put(text.substr(start, i - start));
      continue;
    }
    if (!ident_start(c) && c != '$') {
      out[n++] = static_cast<char>(c);
      ++i;
      continue;
    }
    while (i < text.size() && ident_char(static_cast<unsigned char>(text[i]))) ++i;
    const std::string_view word = text.substr(start, i - start);
    std::size_t k = i;
    while (k < text.size() && text[k] == ' ') ++k;
    const bool sheet_name = k < text.size() && text[k] == '!';
    const bool call = k < text.size() && text[k] == '(';
    if (call) {
      const FunctionDescriptor* fn = function_for_call(word);
      if (fn && call_gives_several(*fn)) several = true;
    } else if (!sheet_name && is_cell(word)) {
      // The row number goes; the column stays.
      std::size_t d = word.size();
      while (d > 0 && word[d - 1] >= '0' && word[d - 1] <= '9') --d;
      put(word.substr(0, d));
      out[n++] = '#';
      continue;
    } else if (!sheet_name && !is_truth_value(word)) {
      several = true;  // a name
    }
    put(word);
  }
  key.resize(n);
  return several;
}

// What formulas filled down decided already, by their text less row
// numbers; only answers that looked up no name are kept, as they hold for
// any workbook. Each thread keeps its own, of bounded size.
class DecisionCache {
 public:
  std::optional<bool> find(const std::string& key) const {
    const auto it = map_.find(key);
    if (it == map_.end()) return std::nullopt;
    return it->second;
  }
  void keep(const std::string& key, bool differs) {
    if (map_.size() >= kMaxEntries) map_.clear();
    map_.emplace(key, differs);
  }

 private:
  static constexpr std::size_t kMaxEntries = 4096;
  std::unordered_map<std::string, bool> map_;
};

thread_local DecisionCache t_decisions;

struct Decision {
  bool differs = false;
  bool looked_up_names = false;
};

Decision decide(const Expr& tree, const core::NamedRangeMap* names, std::size_t sheet) {
  Walk walk(names, sheet, 0);
  const Shape shape = walk.shape_of(tree);
  // The legacy way shows one value of a result of several.
  return {shape.multi || walk.differs(), walk.looked_up_names()};
}

}  // namespace

bool legacy_reading_differs(const Expr& tree, const core::NamedRangeMap* names, std::size_t sheet) {
  return decide(tree, names, sheet).differs;
}

bool legacy_reading_differs_for_text(std::string_view text, const core::NamedRangeMap* names, std::size_t sheet) {
  // The thread's key buffer, taken for the call and handed back after it:
  // the scan appends to a plain string rather than find the thread's own at
  // each byte it writes.
  thread_local std::string t_key;
  struct Borrowed {
    std::string& home;
    std::string key = std::move(home);
    ~Borrowed() { home = std::move(key); }
  } borrowed{t_key};
  std::string& key = borrowed.key;
  if (!scan_text(text, key)) return false;
  if (const auto known = t_decisions.find(key)) return *known;
  auto tree = parse_formula(text, kWorkbookParseOptions);
  if (!tree) return false;
  const Decision d = decide(*tree, names, sheet);
  if (!d.looked_up_names) t_decisions.keep(key, d.differs);
  return d.differs;
}

}  // namespace tabvell::formula
