#include "calc/parse_cache.h"

#include <tbb/concurrent_hash_map.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <mutex>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/hash_seed.h"
#include "base/number_text.h"
#include "calc/expr_walk.h"
#include "core/address.h"
#include "core/shared_text.h"
#include "formula/syntax/biff.h"
#include "formula/catalogue/catalogue.h"
#include "formula/syntax/parser.h"
#include "formula/syntax/row_references.h"
#include "formula/syntax/token.h"

namespace tabvell::calc {
namespace {

using formula::Expr;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

using RefMatch = formula::RowReference;

// The relative rows a parsed tree holds, sorted: what the key scan must have
// found for the shift to restore every cell's own rows.
std::vector<std::uint32_t> tree_relative_rows(const Expr& tree) {
  std::vector<std::uint32_t> rows;
  walk_expr(tree, [&](const Expr& e) {
    if (const auto* c = e.get<formula::CellRefExpr>()) {
      if (!c->address.row_absolute) rows.push_back(c->address.row);
    } else if (const auto* r = e.get<formula::RangeRefExpr>()) {
      if (!r->start.row_absolute) rows.push_back(r->start.row);
      if (!r->end.row_absolute) rows.push_back(r->end.row);
    } else if (const auto* x = e.get<formula::ExternalRefExpr>()) {
      if (!x->address.row_absolute) rows.push_back(x->address.row);
    }
    return true;
  });
  std::sort(rows.begin(), rows.end());
  return rows;
}

std::vector<std::uint32_t> scanned_relative_rows(std::string_view key_text) {
  std::vector<std::uint32_t> rows;
  std::vector<RefMatch> refs;
  formula::scan_row_references(key_text, refs);
  for (const RefMatch& m : refs) {
    if (!m.row_absolute) rows.push_back(m.row_index);
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Mixes the per-process seed into the key hash.
std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ull;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebull;
  x ^= x >> 31;
  return x;
}

// --- texts INDIRECT reads whose rows follow the cell ------------------------------------
//
// INDIRECT("A5:B5") in row 5, INDIRECT("A6:B6") in row 6, ...: a column of
// such formulas differs from cell to cell in the rows of a text, as filled
// down references differ in theirs. Their key counts those rows from the
// base too (and starts with kFollowMark, so that it never meets a key whose
// texts stand as written); its tree marks the texts
// (StringExpr::rows_follow_cell), which each cell then reads at its own
// row shift. The key is asked for only when the key with the texts as
// written is not known: a text that stays the same down the column (a
// fixed INDIRECT("Sheet2!A1")) keeps sharing the tree of that key.

constexpr char kFollowMark = '\x01';

bool is_name_byte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '\\' || static_cast<unsigned char>(c) >= 0x80;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (x != b[i]) return false;
  }
  return true;
}

// The text literals a formula text gives INDIRECT as its whole first
// argument, as [first, last) byte ranges of their contents in text order;
// other literals, quoted sheet names and brackets are passed over. False
// when one of them holds a doubled quote (its bytes are not its value).
bool indirect_literals(std::string_view text, std::vector<std::pair<std::size_t, std::size_t>>& out) {
  out.clear();
  constexpr std::string_view kName = "INDIRECT";
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\'') {
      // A quoted sheet name; a doubled quote stays inside.
      for (++i; i < text.size(); ++i) {
        if (text[i] != '\'') continue;
        if (i + 1 < text.size() && text[i + 1] == '\'') {
          ++i;
          continue;
        }
        break;
      }
      ++i;
      continue;
    }
    if (c == '[') {
      int depth = 0;
      for (; i < text.size(); ++i) {
        if (text[i] == '[') ++depth;
        if (text[i] == ']' && --depth == 0) break;
      }
      ++i;
      continue;
    }
    if (c != '"') {
      ++i;
      continue;
    }
    const std::size_t open = i;
    bool doubled = false;
    std::size_t close = open + 1;
    for (; close < text.size(); ++close) {
      if (text[close] != '"') continue;
      if (close + 1 < text.size() && text[close + 1] == '"') {
        doubled = true;
        ++close;
        continue;
      }
      break;
    }
    if (close >= text.size()) return true;  // unclosed: the parser refuses it
    i = close + 1;
    std::size_t k = open;
    while (k > 0 && text[k - 1] == ' ') --k;
    if (k == 0 || text[k - 1] != '(') continue;
    --k;
    if (k < kName.size() || !ascii_iequal(text.substr(k - kName.size(), kName.size()), kName)) continue;
    const std::size_t name_at = k - kName.size();
    if (name_at > 0 && is_name_byte(text[name_at - 1])) continue;
    std::size_t after = i;
    while (after < text.size() && text[after] == ' ') ++after;
    if (after >= text.size() || (text[after] != ')' && text[after] != ',')) continue;
    if (doubled) return false;
    out.emplace_back(open + 1, close);
  }
  return true;
}

// The references of `text` (`refs`, as scanned) and those of the texts it
// gives INDIRECT into `merged`, in text order. False when no INDIRECT text
// holds a relative row, or one would not read back as written (a row with
// a leading zero, a doubled quote).
bool follow_references(std::string_view text, const std::vector<RefMatch>& refs,
                       std::vector<std::pair<std::size_t, std::size_t>>& literals, std::vector<RefMatch>& merged) {
  if (text.find('"') == std::string_view::npos) return false;
  if (!indirect_literals(text, literals) || literals.empty()) return false;
  merged.clear();
  std::vector<RefMatch> inside;
  bool relative = false;
  for (const auto& [first, last] : literals) {
    formula::scan_row_references(text.substr(first, last - first), inside);
    for (RefMatch m : inside) {
      m.start += first;
      m.digits += first;
      m.end += first;
      if (m.row_absolute) continue;
      if (text[m.digits] == '0') return false;
      relative = true;
      merged.push_back(m);
    }
  }
  if (!relative) return false;
  merged.insert(merged.end(), refs.begin(), refs.end());
  std::sort(merged.begin(), merged.end(), [](const RefMatch& a, const RefMatch& b) { return a.start < b.start; });
  return true;
}

// The INDIRECT texts of a tree whose rows follow the cell marked, and their
// values in formula order into `marked`.
void mark_following_texts(Expr& tree, std::vector<std::string>& marked) {
  std::vector<RefMatch> refs;
  walk_expr_mut(tree, [&](Expr& e) {
    auto* call = e.get<formula::FunctionCallExpr>();
    if (!call || !call->function || call->function->name != "INDIRECT" || call->args.empty()) return;
    auto* text = call->args[0].get<formula::StringExpr>();
    if (!text) return;
    formula::scan_row_references(text->value, refs);
    if (std::none_of(refs.begin(), refs.end(), [](const RefMatch& m) { return !m.row_absolute; })) return;
    text->rows_follow_cell = true;
    marked.push_back(text->value);
  });
}

// The contents of a key text's INDIRECT texts holding a relative row, in
// text order: what the tree must have marked.
std::vector<std::string> following_texts_of(std::string_view key_text) {
  std::vector<std::pair<std::size_t, std::size_t>> literals;
  std::vector<std::string> out;
  if (!indirect_literals(key_text, literals)) return out;
  std::vector<RefMatch> refs;
  for (const auto& [first, last] : literals) {
    const std::string_view content = key_text.substr(first, last - first);
    formula::scan_row_references(content, refs);
    if (std::any_of(refs.begin(), refs.end(), [](const RefMatch& m) { return !m.row_absolute; })) {
      out.emplace_back(content);
    }
  }
  return out;
}

// --- constants the cells of one shape hold each of their own ------------------------
//
// =VLOOKUP(1234,$A$1:$B$9,2,FALSE) in one cell, =VLOOKUP(1235,...) in the
// next: texts typed or generated cell by cell differ in their constants as
// a column filled down differs in its rows. The key of such a text holds a
// mark for each number and text literal (kConstantsMark first, so that it
// never meets a key of the texts as written), and the tree parsed for the
// first cell is the pattern of all of them: its literals numbered, it is
// every such cell's tree, each other cell giving the constants of its own
// text for the numbered slots. A literal is marked only where
// its value cannot change the parse: between operators, brackets and
// separators, never beside ":" (1:3 is a run of rows), "!", a word or a
// space between operands; the text INDIRECT reads is left as it stands (its
// rows may follow the cell: that key shares the tree itself).

constexpr char kConstantsMark = '\x02';
constexpr char kNumberMark = '\x02';
constexpr char kTextMark = '\x03';

struct ConstantSpan {
  std::uint32_t first = 0;  // the literal's first byte (a text's opening quote)
  std::uint32_t last = 0;   // one past its last
  bool text = false;
};

// What a byte is to the constants scan (one table look-up per byte: every
// formula cell's key is scanned).
enum ConstantsClass : std::uint8_t {
  kPlain = 0,  // nothing the scan stops at
  kLetter,     // starts a word: a letter, "_", "\\", "$" or a byte of a multi-byte character
  kDigitByte,  // (a word goes on through letters, digits and dots)
  kDotByte,
  kDoubleQuote,
  kApostrophe,
  kOpenBracket,
  kHashByte,
  kMarkByte,  // a byte the constants key's marks stand for
};
struct ConstantsTable {
  std::array<std::uint8_t, 256> kind{};
  std::array<bool, 256> operand_before{};  // a literal may follow the byte
  std::array<bool, 256> operand_after{};   // the byte may follow a literal
};
constexpr ConstantsTable kConstantsTable = [] {
  ConstantsTable t;
  for (int c = 'A'; c <= 'Z'; ++c) t.kind[c] = t.kind[c + 32] = kLetter;
  for (int c = 0x80; c < 0x100; ++c) t.kind[c] = kLetter;
  t.kind['_'] = t.kind['\\'] = t.kind['$'] = kLetter;
  for (int c = '0'; c <= '9'; ++c) t.kind[c] = kDigitByte;
  t.kind['.'] = kDotByte;
  t.kind['"'] = kDoubleQuote;
  t.kind['\''] = kApostrophe;
  t.kind['['] = kOpenBracket;
  t.kind['#'] = kHashByte;
  t.kind[1] = t.kind[2] = t.kind[3] = kMarkByte;
  // Operators, brackets and separators; 0 stands for the start or the end.
  for (unsigned char c : std::string_view("=(,;{+-*/^&<>")) t.operand_before[c] = true;
  for (unsigned char c : std::string_view("),;}+-*/^&<>=%")) t.operand_after[c] = true;
  t.operand_before[0] = t.operand_after[0] = true;
  return t;
}();
inline std::uint8_t constants_kind(char c) { return kConstantsTable.kind[static_cast<unsigned char>(c)]; }
inline bool continues_word(char c) { return constants_kind(c) >= kLetter && constants_kind(c) <= kDotByte; }

// Whether the text just before `at` (blanks passed over) is "INDIRECT(".
bool opens_indirect(std::string_view s, std::size_t at) {
  constexpr std::string_view kName = "INDIRECT";
  while (at > 0 && s[at - 1] == ' ') --at;
  if (at == 0 || s[at - 1] != '(') return false;
  --at;
  if (at < kName.size() || !ascii_iequal(s.substr(at - kName.size(), kName.size()), kName)) return false;
  return at == kName.size() || !is_name_byte(s[at - kName.size() - 1]);
}

// The literals of a key text that the constants key marks, in text order,
// into `out`: those where an operand stands (after an operator, a bracket,
// a separator or the start, blanks passed over, and before one of them or
// the end; "%" may follow). The text is split as the reference scan splits
// it (words, numbers, texts, quoted sheet names, brackets, error literals).
// False, with nothing marked, when the text holds a byte the marks stand
// for.
bool scan_constants(std::string_view s, std::vector<ConstantSpan>& out) {
  out.clear();
  const char* const begin = s.data();
  const char* const end = begin + s.size();
  const char* p = begin;
  unsigned char before = 0;
  auto after = [&](const char* q) {
    while (q < end && *q == ' ') ++q;
    return q < end ? static_cast<unsigned char>(*q) : 0;
  };
  auto mark = [&](const char* first, const char* last, bool text) {
    if (kConstantsTable.operand_before[before] && kConstantsTable.operand_after[after(last)]) {
      out.push_back({static_cast<std::uint32_t>(first - begin), static_cast<std::uint32_t>(last - begin), text});
    }
  };
  while (p < end) {
    const char* const start = p;
    switch (constants_kind(*p)) {
      case kMarkByte:
        out.clear();
        return false;
      case kDoubleQuote:
      case kApostrophe: {
        // A text (or a quoted sheet name); a doubled quote stays inside.
        const char quote = *p;
        bool closed = false;
        for (++p; p < end; ++p) {
          if (*p != quote) continue;
          if (p + 1 < end && p[1] == quote) {
            ++p;
            continue;
          }
          closed = true;
          ++p;
          break;
        }
        if (quote == '"' && closed && !opens_indirect(s, static_cast<std::size_t>(start - begin))) mark(start, p, true);
        break;
      }
      case kOpenBracket: {
        int depth = 0;
        for (; p < end; ++p) {
          if (*p == '[') ++depth;
          if (*p == ']' && --depth == 0) break;
        }
        p = p < end ? p + 1 : end;
        break;
      }
      case kDotByte:
        if (p + 1 >= end || constants_kind(p[1]) != kDigitByte) {
          ++p;
          break;
        }
        [[fallthrough]];
      case kDigitByte:
        p = begin + formula::number_literal_end(s, static_cast<std::size_t>(p - begin));
        mark(start, p, false);
        break;
      case kHashByte:
        // An error literal such as #DIV/0! or a spill mark.
        for (++p; p < end && (continues_word(*p) || *p == '/' || *p == '?' || *p == '!');) ++p;
        break;
      case kLetter:
        for (++p; p < end && continues_word(*p);) ++p;
        break;
      default:
        ++p;
        if (*start == ' ') continue;
        break;
    }
    before = static_cast<unsigned char>(p[-1]);
  }
  return !out.empty();
}

// The constants key of a key text: kConstantsMark, then the text with each
// marked literal written as the mark of its kind.
void write_constants_key(const ParseKey& key, const std::vector<ConstantSpan>& spans, ParseKey& out) {
  out.base = key.base;
  out.text.clear();
  out.text.push_back(kConstantsMark);
  std::size_t at = 0;
  for (const ConstantSpan& c : spans) {
    out.text.append(key.text, at, c.first - at);
    out.text.push_back(c.text ? kTextMark : kNumberMark);
    at = c.last;
  }
  out.text.append(key.text, at, std::string::npos);
}

// The value of a number literal as the tokenizer reads it (a text that is
// no decimal number, an exponent mark without digits, reads as 0).
double constant_number(std::string_view digits) {
  // Whole numbers of up to fifteen digits are exact: read without the
  // general reading.
  if (digits.size() <= 15) {
    std::uint64_t v = 0;
    bool whole = true;
    for (const char c : digits) {
      whole = whole && is_digit(c);
      v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (whole) return static_cast<double>(v);
  }
  return parse_double(digits).value_or(0.0);
}

// The value of a text literal marked at `c` in `text`: its bytes between
// the quotes, a doubled quote standing for one.
void constant_text(std::string_view text, const ConstantSpan& c, std::string& out) {
  out.clear();
  for (std::size_t i = c.first + 1; i + 1 < c.last; ++i) {
    out.push_back(text[i]);
    if (text[i] == '"') ++i;
  }
}

// Calls `f` with each literal node of `tree` in formula order and the
// literal `spans` marks for it, while they match one for one and kind for
// kind. False when they do not (a literal the scan did not mark, or one
// marked that the tree lacks).
template <class F>
bool for_each_marked_literal(Expr& tree, const std::vector<ConstantSpan>& spans, std::vector<Expr*>& stack, F&& f) {
  stack.assign(1, &tree);
  std::size_t k = 0;
  while (!stack.empty()) {
    Expr* e = stack.back();
    stack.pop_back();
    const bool number = e->kind() == Expr::Kind::Number;
    if (number || e->kind() == Expr::Kind::String) {
      if (k == spans.size() || spans[k].text == number) return false;
      f(*e, k, spans[k]);
      ++k;
    } else {
      push_children(*e, stack);
    }
  }
  return k == spans.size();
}

// Gives the literal nodes of `tree` (in formula order) the values of the
// literals `spans` marks in `text`, as the tokenizer reads them. False when
// the tree's literals are not those marked.
bool set_constants(Expr& tree, std::string_view text, const std::vector<ConstantSpan>& spans,
                   std::vector<Expr*>& stack) {
  return for_each_marked_literal(tree, spans, stack, [&](Expr& e, std::size_t, const ConstantSpan& c) {
    if (auto* n = e.get<formula::NumberExpr>()) {
      n->value = constant_number(text.substr(c.first, c.last - c.first));
    } else {
      constant_text(text, c, e.get<formula::StringExpr>()->value);
    }
  });
}

// Numbers the literal nodes of a tree just parsed from a text whose
// literals `spans` marks, in formula order: the slots each cell sharing the
// tree gives its own constants for (formula::EvalContext::constants). A
// tree whose literals are not those marked is left without slots.
void number_literals(Expr& tree, const std::vector<ConstantSpan>& spans, std::vector<Expr*>& stack) {
  std::vector<Expr*> literals;
  if (!for_each_marked_literal(tree, spans, stack, [&](Expr& e, std::size_t, const ConstantSpan&) {
        literals.push_back(&e);
      })) {
    return;
  }
  for (std::size_t k = 0; k < literals.size(); ++k) {
    if (auto* n = literals[k]->get<formula::NumberExpr>()) {
      n->slot = static_cast<std::uint32_t>(k);
    } else {
      literals[k]->get<formula::StringExpr>()->slot = static_cast<std::uint32_t>(k);
    }
  }
}

// Whether the literals of `tree` hold the slots number_literals gives for
// `spans`.
bool literals_numbered(const Expr& tree, const std::vector<ConstantSpan>& spans) {
  std::vector<Expr*> stack;
  bool numbered = true;
  const bool matched = for_each_marked_literal(const_cast<Expr&>(tree), spans, stack,
                                               [&](Expr& e, std::size_t k, const ConstantSpan&) {
                                                 const auto* n = e.get<formula::NumberExpr>();
                                                 const std::uint32_t slot =
                                                     n ? n->slot : e.get<formula::StringExpr>()->slot;
                                                 numbered = numbered && slot == k;
                                               });
  return matched && numbered;
}

// The values of the literals `spans` marks in `text`, in order, as the
// tokenizer reads them, appended to `out`: a cell's own constants for the
// slots of the tree it shares. Their texts are carved out of `texts` (a
// column typed cell by cell gives each cell a text of its own: one block
// for many of them, not an allocation each).
void read_constants(std::string_view text, const std::vector<ConstantSpan>& spans,
                    std::vector<formula::FormulaValue>& out, std::string& scratch, core::TextPool& texts) {
  const char* const bytes = text.data();
  for (const ConstantSpan& c : spans) {
    if (!c.text) {
      const std::string_view digits(bytes + c.first, c.last - c.first);
      out.push_back(formula::FormulaValue::number(constant_number(digits)));
    } else {
      // Without a doubled quote the text is its bytes between the quotes,
      // taken as they stand.
      const std::string_view inside(bytes + c.first + 1, c.last - c.first - 2);
      if (inside.find('"') == std::string_view::npos) {
        out.push_back(formula::FormulaValue::string(texts.make(inside)));
        continue;
      }
      constant_text(text, c, scratch);
      out.push_back(formula::FormulaValue::string(texts.make(scratch)));
    }
  }
}

// Whether `pattern` (parsed from `source`) holding the constants of another
// text with the same constants key is what parsing that text gives: a text
// of distinct constants, parsed, must be the pattern holding them (a parse
// that moved or dropped a literal would show there).
bool constants_follow_text(const Expr& pattern, std::string_view source, const std::vector<ConstantSpan>& spans) {
  std::string probe;
  std::size_t at = 0;
  for (std::size_t k = 0; k < spans.size(); ++k) {
    probe.append(source, at, spans[k].first - at);
    const std::string value = std::to_string(k + 1);
    probe += spans[k].text ? "\"" + value + "\"" : value;
    at = spans[k].last;
  }
  probe.append(source, at, std::string_view::npos);
  std::vector<ConstantSpan> probe_spans;
  if (!scan_constants(probe, probe_spans) || probe_spans.size() != spans.size()) return false;
  auto parsed = formula::parse_formula(probe, formula::kWorkbookParseOptions);
  if (!parsed) return false;
  Expr copy = pattern.clone();
  std::vector<Expr*> stack;
  return set_constants(copy, probe, probe_spans, stack) && copy == parsed.value();
}

// What a constants key knows of its pattern: the key text it was parsed
// from, and whether cells of other constants may share it, giving their
// own for its slots (told when a cell first needs to).
struct ConstantsPattern {
  enum : std::uint8_t { kUnchecked, kFollows, kFixed };
  std::string source;
  std::vector<ConstantSpan> spans;  // the literals the key marks in `source`
  std::atomic<std::uint8_t> state{kUnchecked};
};

struct Entry {
  std::shared_ptr<const Expr> tree;
  std::uint32_t base = 0;
  bool is_volatile = false;
  // False when the key scan and the parser disagree about which rows are
  // relative; every cell of such a key parses its own text.
  bool shareable = true;
  // Set on the entry of a constants key.
  std::shared_ptr<ConstantsPattern> pattern;
};

}  // namespace

struct ParseCache::Impl {
  struct HashCompare {
    std::uint64_t seed = 0;
    std::size_t hash(const ParseKey& k) const {
      return mix(std::hash<std::string_view>{}(k.text) ^ seed ^ (std::uint64_t{k.base} << 20));
    }
    bool equal(const ParseKey& a, const ParseKey& b) const { return a.base == b.base && a.text == b.text; }
  };
  // The system's allocator: TBB's own would load its scalable allocator
  // into the process at the first calculation (a library opened, its
  // settings read from /proc), for a map that holds one entry per shape.
  using Map = tbb::concurrent_hash_map<ParseKey, Entry, HashCompare, std::allocator<std::pair<const ParseKey, Entry>>>;

  Impl() : map(HashCompare{process_hash_seed()}) {}
  Map map;
  // Trees parsed from a cell's own text (its key's tree did not fit it).
  std::mutex own_mutex;
  std::vector<std::shared_ptr<const Expr>> own_trees;
};

ParseCache::ParseCache(std::shared_ptr<const ParseCache> previous)
    : impl_(std::make_unique<Impl>()), previous_(std::move(previous)) {}
ParseCache::~ParseCache() = default;
std::size_t ParseCache::size() const { return impl_->map.size(); }

void ParseCache::trees(std::vector<std::shared_ptr<const Expr>>& out) const {
  for (const auto& [key, entry] : impl_->map) {
    if (entry.tree) out.push_back(entry.tree);
  }
  std::lock_guard lock(impl_->own_mutex);
  out.insert(out.end(), impl_->own_trees.begin(), impl_->own_trees.end());
}

struct ParseMemo::State {
  // The last key looked up in a column (columns share slots sixteen
  // apart), and what it found: cells are met row by row, so formulas
  // filled down side by side come in turns.
  struct Slot {
    ParseKey key;
    Entry entry;
    bool valid = false;
    // The text of the last cell answered from here (the caller keeps it
    // alive as long as the memo), its row and its references: the next
    // cell down usually differs only in its rows.
    std::string_view text;
    std::uint32_t row = 0;
    std::vector<RefMatch> refs;
    // Whether `key` is the key of `text` (a cell answered by its
    // constants alone has the key of `pattern`, not built).
    bool key_known = false;
    // The last constants key met in the column and its pattern's entry:
    // cells typed one by one differ in their constants from the cell above.
    ParseKey constants_key;
    Entry pattern;
    bool pattern_valid = false;
    // When `text` has the constants key of `pattern`: the literals the key
    // marks, as they stand in `text`.
    std::vector<ConstantSpan> constants;
    bool constants_valid = false;
    // The constants `text` gives the slots of the tree `entry` holds, when
    // they are not those the tree holds (ParsedFormula::constants).
    std::vector<formula::FormulaValue> values;
    bool own_values = false;
    // The constants of `text` were handed to the caller instead
    // (parse_typed_in_memo): `values` does not hold them.
    bool values_given = false;
    // Worked out from the slot as it stands when first wanted, and dropped
    // whenever the general way sets its text (only the step that changes
    // constants in place keeps them: it moves no literal and no quote).
    // Per word of `text` (changed_words), 0xFF in each byte a text of the
    // same constants key may change (a number's digit, a text's byte other
    // than a quote) and, of those, in each that is a number's digit; whether
    // every row is absolute.
    std::vector<std::uint64_t> changeable, digits;
    // The same for a text of sixteen bytes or more, per sixteen bytes (the
    // last ending at the text's end), a bit per byte.
    std::vector<std::uint16_t> changeable16, digits16;
    bool rows_fixed = false;
    // Whether each number `constants` marks is whole digits, fifteen at
    // most, and each text holds no quote of its own: a text that differs
    // from `text` only in bytes it may change then reads the same way
    // (read_plain_constants).
    bool plain = false;
    bool changeable_known = false;
    // Whether the typed column's one step may start here
    // (parse_typed_in_memo), told once for the slot as it stands.
    bool typed_known = false;
    bool typed_ok = false;
  };
  static constexpr std::size_t kSlots = 16;
  Slot slots[kSlots];
  ParseKey probe;  // room for the key being built
  std::vector<RefMatch> refs;
  // Room for the constants key, the literals it marks, a walk over a tree
  // and a cell's own constants.
  ParseKey constants_probe;
  std::vector<ConstantSpan> constants;
  std::vector<ConstantSpan> text_constants;  // as they stand in the cell's text
  std::vector<Expr*> stack;
  std::vector<formula::FormulaValue> values;
  std::string text;
  // Room for the key whose INDIRECT texts' rows follow the cell, and the
  // references it was built from.
  ParseKey follow_probe;
  std::vector<RefMatch> follow_refs;
  std::vector<std::pair<std::size_t, std::size_t>> literals;
  std::string expected;  // room for the text a slot's next cell should have
  // Where the texts of the cells' own constants are made (read_constants);
  // its blocks live as long as the texts made from them.
  core::TextPool texts{4096};
};
ParseMemo::ParseMemo() : state(std::make_unique<State>()) {}

namespace {

// Whether `text`, in `row`, is the slot's last text with every relative row
// moved by the rows between them (and nothing else changed): then it scans
// to the same references and builds the same key (the base is the same, as
// each relative row and the cell's row move alike), found here without
// scanning the text or building the key. `moved` receives its references.
// Whether the `n` bytes at `a` and `b` are equal: the runs between a
// formula's references are short, compared a word at a time in place of a
// call (the last word may overlap the one before).
template <class Word>
Word load(const char* p) {
  Word w;
  std::memcpy(&w, p, sizeof w);
  return w;
}
bool same_bytes(const char* a, const char* b, std::size_t n) {
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 < n; i += 8) {
      if (load<std::uint64_t>(a + i) != load<std::uint64_t>(b + i)) return false;
    }
    return load<std::uint64_t>(a + n - 8) == load<std::uint64_t>(b + n - 8);
  }
  if (n >= 4) {
    return load<std::uint32_t>(a) == load<std::uint32_t>(b) &&
           load<std::uint32_t>(a + n - 4) == load<std::uint32_t>(b + n - 4);
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

//
// With `constants` (where the slot's text holds the literals its constants
// key marks), those literals may differ as well, each standing for a
// literal of its kind: then `text` has the slot's constants key (the marks
// stand where an operand stands, and the text around them is the same),
// and `now_constants` receives where its literals stand.
bool moved_text_of(const ParseMemo::State::Slot& slot, std::string_view text, std::uint32_t row,
                   std::vector<RefMatch>& moved, const std::vector<ConstantSpan>* constants = nullptr,
                   std::vector<ConstantSpan>* now_constants = nullptr) {
  // Every cell of a column filled down passes here: plain pointers and
  // short loops, no bounds-checked views.
  const char* const before = slot.text.data();
  const char* const now = text.data();
  const char* const now_end = now + text.size();
  const std::int64_t delta = std::int64_t{row} - std::int64_t{slot.row};
  const std::size_t count = slot.refs.size();
  moved.resize(count);
  std::size_t at = 0;
  const char* p = now;
  std::size_t next_constant = 0;
  const std::size_t constant_count = constants ? constants->size() : 0;
  if (now_constants) now_constants->clear();
  // Reads the literal standing for the slot's literal `c`, the text before
  // it as it stands.
  const auto take_constant = [&](const ConstantSpan& c) {
    const std::size_t same = c.first - at;
    if (static_cast<std::size_t>(now_end - p) < same || !same_bytes(p, before + at, same)) return false;
    p += same;
    const char* const first = p;
    if (c.text) {
      // A text whose quotes close it, holding no byte a mark stands for.
      if (p == now_end || *p != '"') return false;
      for (++p;; ++p) {
        if (p == now_end || (*p >= '\x01' && *p <= kTextMark)) return false;
        if (*p != '"') continue;
        if (p + 1 < now_end && p[1] == '"') {
          ++p;
          continue;
        }
        ++p;
        break;
      }
    } else {
      if (p == now_end || !(is_digit(*p) || (*p == '.' && p + 1 < now_end && is_digit(p[1])))) return false;
      p = now + formula::number_literal_end(text, static_cast<std::size_t>(p - now));
    }
    now_constants->push_back(
        {static_cast<std::uint32_t>(first - now), static_cast<std::uint32_t>(p - now), c.text});
    at = c.last;
    return true;
  };
  for (std::size_t k = 0; k < count; ++k) {
    const RefMatch& m = slot.refs[k];
    while (next_constant < constant_count && (*constants)[next_constant].first < m.digits) {
      if (!take_constant((*constants)[next_constant++])) return false;
    }
    // The text up to the row's digits, as it stands.
    const std::size_t literal = m.digits - at;
    if (static_cast<std::size_t>(now_end - p) < literal || !same_bytes(p, before + at, literal)) return false;
    const std::size_t start = static_cast<std::size_t>(p - now) + (m.start - at);
    p += literal;
    // The digits, as a reference scan reads them: at most seven after any
    // leading zeros, and no digit after them.
    const char* const digits = p;
    while (p < now_end && *p == '0') ++p;
    const char* const significant = p;
    const char* const limit = now_end - p > 8 ? p + 8 : now_end;
    std::uint32_t value = 0;
    for (; p < limit; ++p) {
      const auto digit = static_cast<std::uint32_t>(static_cast<unsigned char>(*p) - '0');
      if (digit > 9) break;
      value = value * 10 + digit;
    }
    if (p == digits || p - significant > 7 || (p < now_end && is_digit(*p))) return false;
    if (m.row_absolute) {
      // Written into the key as it stands: the same digits.
      const std::size_t length = m.end - m.digits;
      if (static_cast<std::size_t>(p - digits) != length || !same_bytes(digits, before + m.digits, length)) {
        return false;
      }
    } else if (std::int64_t{value} != std::int64_t{m.row_index} + 1 + delta) {
      return false;
    }
    if (value < 1 || value > core::kMaxRow + 1u) return false;
    moved[k] = RefMatch{start, static_cast<std::size_t>(digits - now), static_cast<std::size_t>(p - now),
                        m.row_absolute, value - 1};
    at = m.end;
  }
  while (next_constant < constant_count) {
    if (!take_constant((*constants)[next_constant++])) return false;
  }
  const std::size_t tail = slot.text.size() - at;
  return static_cast<std::size_t>(now_end - p) == tail && same_bytes(p, before + at, tail);
}

// Adds `delta` to the decimal digits [first, last) in place; false when the
// sum needs more digits than the run has.
bool add_to_digits(char* first, char* last, std::uint64_t delta) {
  // The usual case, the next cell down: only the last digit moves.
  if (last != first && delta <= static_cast<std::uint64_t>('9' - last[-1])) {
    last[-1] = static_cast<char>(last[-1] + delta);
    return true;
  }
  for (char* p = last; delta != 0;) {
    if (p == first) return false;
    --p;
    const std::uint64_t v = static_cast<std::uint64_t>(*p - '0') + delta;
    *p = static_cast<char>('0' + v % 10);
    delta = v / 10;
  }
  return true;
}

// Takes `delta` from the decimal digits [first, last) in place (at most
// the run's value: the caller sees to it).
void take_from_digits(char* first, char* last, std::uint64_t delta) {
  // The usual case, the next cell up: only the last digit moves.
  if (last != first && delta <= static_cast<std::uint64_t>(last[-1] - '0')) {
    last[-1] = static_cast<char>(last[-1] - delta);
    return;
  }
  for (char* p = last; delta != 0 && p != first;) {
    --p;
    const auto digit = static_cast<std::uint64_t>(*p - '0');
    const std::uint64_t take = delta % 10;
    delta /= 10;
    if (digit >= take) {
      *p = static_cast<char>('0' + digit - take);
    } else {
      *p = static_cast<char>('0' + digit + 10 - take);
      ++delta;  // borrowed
    }
  }
}

// The usual case of moved_text_of, a cell above or below the last one whose
// row numbers took as many digits: the slot's text with every relative row
// moved by the rows between them is written into `expected` and compared
// with `text` whole. Equal, the text scans to the slot's references (the
// words split alike, digits staying digits) with those rows moved, which go
// into the slot's own (they stand where they stood). (Formulas filled down
// are met upwards too: in the order their cells were laid out in memory.)
bool shifted_text_of(ParseMemo::State::Slot& slot, std::string_view text, std::uint32_t row,
                     std::string& expected) {
  if (row == slot.row || text.size() != slot.text.size()) return false;
  const std::int64_t delta = std::int64_t{row} - std::int64_t{slot.row};
  expected.assign(slot.text);
  for (const RefMatch& m : slot.refs) {
    if (m.row_absolute) continue;
    const std::int64_t moved_row = std::int64_t{m.row_index} + delta;
    if (moved_row < 0 || moved_row > core::kMaxRow) return false;
    if (delta > 0) {
      if (!add_to_digits(expected.data() + m.digits, expected.data() + m.end, static_cast<std::uint64_t>(delta))) {
        return false;
      }
    } else {
      take_from_digits(expected.data() + m.digits, expected.data() + m.end, static_cast<std::uint64_t>(-delta));
    }
  }
  if (!same_bytes(expected.data(), text.data(), text.size())) return false;
  for (RefMatch& m : slot.refs) {
    if (!m.row_absolute) m.row_index = static_cast<std::uint32_t>(std::int64_t{m.row_index} + delta);
  }
  return true;
}

}  // namespace
ParseMemo::~ParseMemo() = default;

namespace {

// The key built into `key` from the references already scanned.
void build_key_from(std::string_view text, std::uint32_t row, const std::vector<RefMatch>& refs, ParseKey& key) {
  key.base = formula::write_row_key(text, row, refs, key.text);
}

}  // namespace

ParseKey build_parse_key(std::string_view text, std::uint32_t row) {
  ParseKey key;
  build_parse_key_into(text, row, key);
  return key;
}

void build_parse_key_into(std::string_view text, std::uint32_t row, ParseKey& key) {
  std::vector<RefMatch> refs;
  formula::scan_row_references(text, refs);
  build_key_from(text, row, refs, key);
}

void shift_relative_rows(Expr& tree, std::int64_t delta) {
  if (delta == 0) return;
  walk_expr_mut(tree, [&](Expr& e) {
    if (auto* c = e.get<formula::CellRefExpr>()) {
      c->address = formula::address_at_shift(c->address, delta);
    } else if (auto* r = e.get<formula::RangeRefExpr>()) {
      formula::CellAddress start, end;
      formula::range_at_shift(*r, delta, start, end);
      r->start = start;
      r->end = end;
    } else if (auto* x = e.get<formula::ExternalRefExpr>()) {
      x->address = formula::address_at_shift(x->address, delta);
    } else if (auto* t = e.get<formula::StringExpr>(); t && t->rows_follow_cell) {
      t->value = formula::text_at_row_shift(t->value, delta);
    }
  });
}

bool is_volatile_expr(const Expr& tree) { return formula::expr_is_volatile(tree); }

namespace {

ParsedFormula parse_own_text(std::string_view body, bool calculate_volatile, ParseCache::Impl& impl) {
  auto own = formula::parse_formula(body, formula::kWorkbookParseOptions);
  if (!own) {
    ParsedFormula failed;
    failed.error = std::move(own).error();
    return failed;
  }
  auto tree = std::make_shared<const Expr>(std::move(own).value());
  ParsedFormula out;
  out.tree = tree.get();
  out.tree_volatile = is_volatile_expr(*tree);
  out.is_volatile = calculate_volatile && out.tree_volatile;
  std::lock_guard lock(impl.own_mutex);
  impl.own_trees.push_back(std::move(tree));
  return out;
}

}  // namespace

namespace {

// The tree of a key whose INDIRECT texts' rows follow the cell, parsed
// when a second cell meets the key (the first one only notes it, taking the
// tree of its own key: most texts do not follow their rows), those texts
// marked. Shared only when the texts the tree marks are those the key
// moved, and its references the scanned ones; false when it is not.
bool following_entry(const ParseKey& key, ParseCache::Impl& impl, Entry& entry) {
  ParseCache::Impl::Map::accessor acc;
  if (!impl.map.find(acc, key)) return false;
  Entry& held = acc->second;
  if (!held.tree && held.shareable) {
    held.shareable = false;  // a text that does not parse stays so
    const std::string_view text = std::string_view(key.text).substr(1);
    auto parsed = formula::parse_formula(text, formula::kWorkbookParseOptions);
    if (parsed) {
      Expr tree = std::move(parsed).value();
      std::vector<std::string> marked;
      mark_following_texts(tree, marked);
      held.tree = std::make_shared<const Expr>(std::move(tree));
      held.base = key.base;
      held.is_volatile = is_volatile_expr(*held.tree);
      held.shareable =
          marked == following_texts_of(text) && tree_relative_rows(*held.tree) == scanned_relative_rows(text);
    }
  }
  if (!held.tree || !held.shareable) return false;
  entry = held;
  return true;
}

// Whether cells whose texts mark `count` literals may share the pattern of
// `known` (the entry of a constants key) with constants of their own.
bool pattern_takes_constants(const Entry& known, std::size_t count) {
  ConstantsPattern& pattern = *known.pattern;
  std::uint8_t follows = pattern.state.load(std::memory_order_acquire);
  if (follows == ConstantsPattern::kUnchecked) {
    // Two threads may both tell it: they find the same.
    follows = constants_follow_text(*known.tree, pattern.source, pattern.spans) &&
                      literals_numbered(*known.tree, pattern.spans)
                  ? ConstantsPattern::kFollows
                  : ConstantsPattern::kFixed;
    pattern.state.store(follows, std::memory_order_release);
  }
  return follows == ConstantsPattern::kFollows && count == pattern.spans.size();
}

// The constants of `text` (marked by `spans`) for the slots of the pattern
// of `known` (the entry of a constants key), appended to `values`; false,
// nothing appended, when cells of other constants may not share the
// pattern (the cell's own key is parsed then).
bool pattern_constants(const Entry& known, std::string_view text, const std::vector<ConstantSpan>& spans,
                       ParseMemo::State& state, std::vector<formula::FormulaValue>& values) {
  if (!pattern_takes_constants(known, spans.size())) return false;
  read_constants(text, spans, values, state.text, state.texts);
  return true;
}

// The entry of a constants key's pattern as a cell's entry.
Entry pattern_tree(const Entry& known) {
  Entry out = known;
  out.pattern.reset();
  return out;
}

// The entry of a cell whose key text is `text`, from the entry of its
// constants key (`known`): the pattern, its literals as they stand for the
// text it was parsed from (`own` false), else the constants of `text` for
// its slots, into `values` (`own` true; pattern_constants).
bool entry_of_pattern(const Entry& known, std::string_view text, const std::vector<ConstantSpan>& spans,
                      ParseMemo::State& state, std::vector<formula::FormulaValue>& values, Entry& out, bool& own) {
  own = text != known.pattern->source;
  values.clear();
  if (own && !pattern_constants(known, text, spans, state, values)) return false;
  out = pattern_tree(known);
  return true;
}

}  // namespace

namespace {

// Stores `entry`, parsed from key text `text`, as the pattern of its
// constants key (a pattern another thread stored meanwhile stays), and
// remembers the pattern in the column's slot; false when the key is held
// by no pattern.
bool note_pattern(const ParseKey& constants_key, const std::string& text, const Entry& entry,
                  ParseCache::Impl::Map& map, ParseMemo::State::Slot& slot) {
  Entry pattern = entry;
  pattern.pattern = std::make_shared<ConstantsPattern>();
  pattern.pattern->source = text;
  scan_constants(text, pattern.pattern->spans);
  {
    ParseCache::Impl::Map::accessor acc;
    if (map.insert(acc, constants_key)) {
      acc->second = pattern;
    } else {
      pattern = acc->second;
    }
  }
  if (!pattern.pattern) return false;
  slot.constants_key = constants_key;
  slot.pattern = std::move(pattern);
  slot.pattern_valid = true;
  return true;
}

// Whether the literals `a_spans` marks in `a` are written as those
// `b_spans` marks in `b`.
bool same_constants(std::string_view a, const std::vector<ConstantSpan>& a_spans, std::string_view b,
                    const std::vector<ConstantSpan>& b_spans) {
  return std::equal(a_spans.begin(), a_spans.end(), b_spans.begin(), b_spans.end(),
                    [&](const ConstantSpan& x, const ConstantSpan& y) {
                      return a.substr(x.first, x.last - x.first) == b.substr(y.first, y.last - y.first);
                    });
}

// Whether two lists of literals mark the same kinds in the same order.
bool same_marks(const std::vector<ConstantSpan>& a, const std::vector<ConstantSpan>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const ConstantSpan& x, const ConstantSpan& y) { return x.text == y.text; });
}

// The words a text of `n` bytes is compared in: eight bytes each, the last
// ending at the text's end (over the one before it when the length is not
// a multiple of eight), a text shorter than a word one word.
std::size_t changed_words(std::size_t n) { return n < 8 ? 1 : (n + 7) / 8; }

bool rows_all_absolute(const std::vector<RefMatch>& refs) {
  return std::all_of(refs.begin(), refs.end(), [](const RefMatch& m) { return m.row_absolute; });
}

// Works out the slot's changeable bytes (Slot::changeable) for its text
// and literals as they stand.
void note_changeable(ParseMemo::State::Slot& slot) {
  const std::string_view t = slot.text;
  const std::size_t words = changed_words(t.size());
  slot.changeable.assign(words, 0);
  slot.digits.assign(words, 0);
  const std::size_t last_start = t.size() < 8 ? 0 : t.size() - 8;  // where the last word starts
  auto mark = [&](std::vector<std::uint64_t>& into, std::size_t i) {
    if (i / 8 < words - 1) into[i / 8] |= std::uint64_t{0xFF} << (8 * (i % 8));
    if (i >= last_start) into[words - 1] |= std::uint64_t{0xFF} << (8 * (i - last_start));
  };
  const std::size_t chunks = t.size() < 16 ? 0 : (t.size() + 15) / 16;
  slot.changeable16.assign(chunks, 0);
  slot.digits16.assign(chunks, 0);
  auto mark16 = [&](std::vector<std::uint16_t>& into, std::size_t i) {
    if (i / 16 < chunks - 1) into[i / 16] |= static_cast<std::uint16_t>(1u << (i % 16));
    if (i >= t.size() - 16) into[chunks - 1] |= static_cast<std::uint16_t>(1u << (i - (t.size() - 16)));
  };
  slot.plain = true;
  for (const ConstantSpan& c : slot.constants) {
    for (std::size_t i = c.first; i < c.last; ++i) {
      if (c.text ? t[i] == '"' : !is_digit(t[i])) continue;
      mark(slot.changeable, i);
      if (!c.text) mark(slot.digits, i);
      if (chunks != 0) {
        mark16(slot.changeable16, i);
        if (!c.text) mark16(slot.digits16, i);
      }
    }
    if (c.text) {
      slot.plain = slot.plain && t.substr(c.first + 1, c.last - c.first - 2).find('"') == std::string_view::npos;
    } else {
      slot.plain = slot.plain && c.last > c.first && c.last - c.first <= 15 &&
                   std::all_of(t.begin() + c.first, t.begin() + c.last, [](char b) { return is_digit(b); });
    }
  }
  slot.rows_fixed = rows_all_absolute(slot.refs);
  slot.changeable_known = true;
}

// The usual case of a column typed cell by cell (=VLOOKUP(1234,$A$1:$B$9,...)
// above =VLOOKUP(1235,$A$1:$B$9,...)): `text` is as long as the slot's text
// and differs from it only inside the literals its constants key marks, a
// number's digits staying digits and a text's quotes where they stood, and
// no row of it moves (they are all absolute, or the row is the same). Then
// its references and literals stand where the slot's stand, found with a
// few word compares instead of a walk over every reference. `same` tells
// whether no byte differs at all.
// (Inlined into the typed column's step, met for nearly every cell of such
// a column.)
__attribute__((always_inline)) inline bool only_constants_changed(ParseMemo::State::Slot& slot, std::string_view text,
                                                                  std::uint32_t row, bool& same) {
  const std::size_t n = text.size();
  if (n != slot.text.size()) return false;
  if (row != slot.row) {
    // (A column filled down with rows of its own meets this first: told
    // without working the bytes out.)
    const bool fixed = slot.changeable_known ? slot.rows_fixed : rows_all_absolute(slot.refs);
    if (!fixed) return false;
  }
  if (!slot.changeable_known) note_changeable(slot);
  const char* const before = slot.text.data();
  const char* const now = text.data();
#if defined(__SSE2__)
  if (n >= 16) {
    // Sixteen bytes at a time: the bytes that differ, then those of them
    // that may not (outside the literals, a quote) or that broke their
    // literal (a number's byte no digit, a text's a quote or a byte a mark
    // stands for).
    const std::uint16_t* const changeable16 = slot.changeable16.data();
    const std::uint16_t* const digits16 = slot.digits16.data();
    const std::size_t chunks = slot.changeable16.size();
    same = true;
    for (std::size_t c = 0; c < chunks; ++c) {
      const std::size_t at = c + 1 < chunks ? 16 * c : n - 16;
      const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(now + at));
      const __m128i z = _mm_loadu_si128(reinterpret_cast<const __m128i*>(before + at));
      const unsigned changed = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(y, z))) & 0xFFFFu;
      if (changed == 0) continue;
      same = false;
      if ((changed & ~unsigned{changeable16[c]}) != 0) return false;
      const unsigned in_numbers = changed & digits16[c];
      if (in_numbers != 0) {
        // (Bytes past 0x7F compare below '0' as signed bytes: no digit.)
        const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(y, _mm_set1_epi8('0' - 1)),
                                            _mm_cmplt_epi8(y, _mm_set1_epi8('9' + 1)));
        if ((in_numbers & ~static_cast<unsigned>(_mm_movemask_epi8(digit))) != 0) return false;
      }
      const unsigned in_texts = changed & ~unsigned{digits16[c]};
      if (in_texts != 0) {
        const __m128i marked = _mm_and_si128(_mm_cmpgt_epi8(y, _mm_setzero_si128()),
                                             _mm_cmplt_epi8(y, _mm_set1_epi8(kTextMark + 1)));
        const __m128i bad = _mm_or_si128(_mm_cmpeq_epi8(y, _mm_set1_epi8('"')), marked);
        if ((in_texts & static_cast<unsigned>(_mm_movemask_epi8(bad))) != 0) return false;
      }
    }
    return true;
  }
#endif
  const std::uint64_t* const changeable = slot.changeable.data();
  const std::uint64_t* const digits = slot.digits.data();
  same = true;
  // Word `w` of the texts, `y` now and `z` before.
  auto kept = [&](std::uint64_t y, std::uint64_t z, std::size_t w) __attribute__((always_inline)) {
    std::uint64_t changed = y ^ z;
    if (changed == 0) return true;
    same = false;
    if ((changed & ~changeable[w]) != 0) return false;
    if ((changed & ~digits[w]) == 0) {
      // Bytes of numbers alone changed (a key typed in each cell): each must
      // be a digit, the word's bytes told at once by their top bits.
      constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full, kTop = 0x8080808080808080ull;
      const std::uint64_t moved = (((changed & kLow7) + kLow7) | changed) & kTop;
      const std::uint64_t t = y ^ 0x3030303030303030ull;  // '0'..'9' become 0..9
      return (moved & (((t & kLow7) + 0x7676767676767676ull) | t)) == 0;
    }
    // Each byte changed: a digit for a digit, or a text's byte that stands
    // for itself (no quote, no byte a mark stands for).
    do {
      const int shift = std::countr_zero(changed) & ~7;
      const auto b = static_cast<char>(y >> shift);
      if ((digits[w] >> shift) & 1 ? !is_digit(b) : b == '"' || (b >= '\x01' && b <= kTextMark)) return false;
      changed &= ~(std::uint64_t{0xFF} << shift);
    } while (changed != 0);
    return true;
  };
  if (n < 8) {
    std::uint64_t y = 0, z = 0;
    std::memcpy(&y, now, n);
    std::memcpy(&z, before, n);
    return kept(y, z, 0);
  }
  const std::size_t last = slot.changeable.size() - 1;
  for (std::size_t w = 0; w < last; ++w) {
    if (!kept(load<std::uint64_t>(now + 8 * w), load<std::uint64_t>(before + 8 * w), w)) return false;
  }
  return kept(load<std::uint64_t>(now + n - 8), load<std::uint64_t>(before + n - 8), last);
}

// Whether `text`, in `row`, is the slot's last text with its rows moved
// (moved_text_of), and maybe other constants: then the slot's pattern, given
// them, without building the key. `state.refs` receives its references.
bool moved_text_in_slot(ParseMemo::State::Slot& slot, std::string_view text, std::uint32_t row,
                        ParseMemo::State& state) {
  if (!slot.constants_valid) return moved_text_of(slot, text, row, state.refs);
  bool remembered = false;
  // Only constants changed: the text's references and literals stand where
  // the slot's stand, and the slot's lists serve it as they are.
  const bool in_place = only_constants_changed(slot, text, row, remembered);
  if (!in_place) {
    if (!moved_text_of(slot, text, row, state.refs, &slot.constants, &state.text_constants)) return false;
    remembered = same_constants(slot.text, slot.constants, text, state.text_constants);
  }
  const std::vector<ConstantSpan>& spans = in_place ? slot.constants : state.text_constants;
  // Constants handed to the caller are read again, the same or not.
  if (slot.values_given) remembered = false;
  state.values.clear();
  if (!remembered && pattern_constants(slot.pattern, text, spans, state, state.values)) {
    // Cells typed one by one down a column: the slot holds the pattern's
    // tree already (its counts left alone, each change an atomic one).
    if (slot.entry.tree != slot.pattern.tree || slot.entry.base != slot.pattern.base || slot.entry.pattern) {
      slot.entry = pattern_tree(slot.pattern);
    }
    slot.values.swap(state.values);
    slot.own_values = true;
    slot.values_given = false;
    slot.key_known = false;
    remembered = true;
  }
  if (!remembered) return false;
  if (in_place) {
    state.refs.swap(slot.refs);  // the caller hands them back to the slot
  } else {
    slot.constants.swap(state.text_constants);
  }
  return true;
}

// The constants of `text`, which differs from the slot's text only in
// bytes its literals may change (only_constants_changed), when the slot's
// are plain (Slot::plain): read as read_constants reads them, each number
// whole digits (the compare found each changed byte a digit), each text its
// bytes between the quotes (none of them a quote).
// (Flattened: the vector's append is otherwise a call of its own.)
__attribute__((flatten)) void read_plain_constants(std::string_view text, const std::vector<ConstantSpan>& spans,
                                                   std::vector<formula::FormulaValue>& out, core::TextPool& texts) {
  const char* const bytes = text.data();
  for (const ConstantSpan& c : spans) {
    if (!c.text) {
      const char* p = bytes + c.first;
      const char* const end = bytes + c.last;
      std::uint64_t v = 0;
      do {
        v = v * 10 + static_cast<std::uint64_t>(*p - '0');
      } while (++p != end);
      out.push_back(formula::FormulaValue::number(static_cast<double>(v)));
    } else {
      out.push_back(formula::FormulaValue::string(texts.make(std::string_view(bytes + c.first + 1, c.last - c.first - 2))));
    }
  }
}

// The typed column's one step in the column's slot (parse_typed_in_memo).
bool typed_in_slot(std::string_view text, std::uint32_t row, bool calculate_volatile, ParseMemo::State& state,
                   ParseMemo::State::Slot& slot, ParsedFormula& out, std::vector<formula::FormulaValue>* constants_out) {
  const Entry& entry = slot.entry;
  if (!slot.typed_known) {
    // The cell above gave constants of its own for the pattern's tree,
    // which takes constants of other cells.
    slot.typed_ok = slot.valid && slot.own_values && slot.constants_valid && slot.pattern_valid &&
                    !slot.constants.empty() && entry.tree && entry.shareable && !entry.pattern &&
                    slot.pattern.pattern && entry.tree == slot.pattern.tree && entry.base == slot.pattern.base &&
                    pattern_takes_constants(slot.pattern, slot.constants.size());
    slot.typed_known = true;
  }
  if (!slot.typed_ok) return false;
  const std::string_view body = formula_body(text);
  bool same = false;
  // The same constants again keep the values the slot holds: the general
  // way answers those.
  if (!only_constants_changed(slot, body, row, same) || same) return false;
  auto read = [&](std::vector<formula::FormulaValue>& into) {
    if (slot.plain) {
      read_plain_constants(body, slot.constants, into, state.texts);
    } else {
      read_constants(body, slot.constants, into, state.text, state.texts);
    }
  };
  if (constants_out) {
    const std::size_t first = constants_out->size();
    read(*constants_out);
    out.constants = std::span(*constants_out).subspan(first);
    slot.values_given = true;
  } else {
    state.values.clear();
    read(state.values);
    slot.values.swap(state.values);
    out.constants = slot.values;
    slot.values_given = false;
  }
  slot.key_known = false;
  slot.text = body;
  slot.row = row;
  out.tree = entry.tree.get();
  out.row_shift = static_cast<std::int32_t>(std::int64_t{row} - std::int64_t{entry.base});
  out.tree_volatile = entry.is_volatile;
  out.is_volatile = calculate_volatile && entry.is_volatile;
  return true;
}

}  // namespace

bool parse_typed_in_memo(std::string_view text, std::uint32_t row, bool calculate_volatile, ParseMemo& memo,
                         std::uint16_t col, ParsedFormula& out, std::vector<formula::FormulaValue>* constants_out) {
  ParseMemo::State& state = *memo.state;
  ParseMemo::State::Slot& slot = state.slots[col % ParseMemo::State::kSlots];
  if (typed_in_slot(text, row, calculate_volatile, state, slot, out, constants_out)) return true;
  // The general way comes next, and may change what the step started from.
  slot.typed_known = false;
  return false;
}

ParsedFormula parse_formula_cached(std::string_view text, std::uint32_t row, bool calculate_volatile,
                                   ParseCache& cache, ParseMemo* memo, std::uint16_t col) {
  if (ParsedFormula out; memo && parse_typed_in_memo(text, row, calculate_volatile, *memo, col, out)) return out;
  const std::string_view body = formula_body(text);
  std::optional<ParseMemo> own_memo;
  if (!memo) memo = &own_memo.emplace();
  ParseMemo::State& state = *memo->state;
  ParseMemo::State::Slot& slot = state.slots[col % ParseMemo::State::kSlots];
  ParseKey& key = state.probe;
  ParseCache::Impl& impl = *cache.impl_;
  ParseCache::Impl::Map& map = impl.map;
  // The entry of a key: this calculation's, else the calculation before's
  // (taken over, not parsed again).
  auto find_entry = [&](const ParseKey& k, Entry& entry) {
    {
      ParseCache::Impl::Map::const_accessor acc;
      if (map.find(acc, k)) {
        entry = acc->second;
        return true;
      }
    }
    if (!cache.previous_) return false;
    ParseCache::Impl::Map::const_accessor acc;
    if (!cache.previous_->impl_->map.find(acc, k)) return false;
    entry = acc->second;
    acc.release();
    ParseCache::Impl::Map::accessor put;
    // Another thread may have stored the key meanwhile: its entry is the
    // one every cell shares.
    if (map.insert(put, k)) {
      put->second = entry;
    } else {
      entry = put->second;
    }
    return true;
  };
  // Found shifted, the slot's references are already this text's (and
  // its literals stand where they stood).
  // A column whose last cell gave constants of its own (cells typed one
  // by one) is met by its constants first: its next text rarely is the
  // last one moved, and moved_text_in_slot finds that one too.
  const bool shifted = slot.valid && !(slot.own_values && (slot.constants_valid || slot.values_given)) &&
                       shifted_text_of(slot, body, row, state.expected);
  bool remembered = shifted || (slot.valid && moved_text_in_slot(slot, body, row, state));
  if (!remembered) {
    formula::scan_row_references(body, state.refs);
    build_key_from(body, row, state.refs, key);
    remembered = slot.valid && slot.key_known && !(slot.own_values && slot.values_given) && slot.key == key;
    // The same key written otherwise: its literals may stand elsewhere.
    if (remembered) slot.constants_valid = false;
  }
  if (!remembered) {
    Entry entry;
    // A text that differs from one met before in its constants alone
    // shares that one's tree (its pattern), giving its own constants.
    bool own_values = false;
    ParseKey& constants_key = state.constants_probe;
    const bool constants = scan_constants(key.text, state.constants);
    bool known = false;  // the constants key has a pattern
    bool hit = false;
    if (constants) {
      write_constants_key(key, state.constants, constants_key);
      known = slot.pattern_valid && slot.constants_key == constants_key;
      Entry found;
      if (!known && find_entry(constants_key, found) && found.pattern) {
        known = true;
        slot.constants_key = constants_key;
        slot.pattern = std::move(found);
        slot.pattern_valid = true;
      }
      hit = known && entry_of_pattern(slot.pattern, key.text, state.constants, state, state.values, entry, own_values);
    }
    bool followed = false;
    if (!hit) hit = find_entry(key, entry);
    if (!hit && follow_references(body, state.refs, state.literals, state.follow_refs)) {
      // The rows of its INDIRECT texts may follow the cell: the cells
      // further down the column share the tree of that key.
      ParseKey& follow_key = state.follow_probe;
      build_key_from(body, row, state.follow_refs, follow_key);
      follow_key.text.insert(follow_key.text.begin(), kFollowMark);
      Entry noted;
      if (!find_entry(follow_key, noted)) {
        ParseCache::Impl::Map::accessor acc;
        map.insert(acc, follow_key);  // noted, not parsed yet
      } else if (following_entry(follow_key, impl, entry)) {
        hit = followed = true;
        key = follow_key;
        state.refs.swap(state.follow_refs);
      }
    }
    if (!hit) {
      auto parsed = formula::parse_formula(key.text, formula::kWorkbookParseOptions);
      if (!parsed) {
        // Nothing is stored: another cell with this key parses again.
        if (key.text == body) {
          ParsedFormula failed;
          failed.error = std::move(parsed).error();
          return failed;
        }
        // The own text may still parse where the key does not, and if not,
        // its own failure is the one to report.
        return parse_own_text(body, calculate_volatile, impl);
      }
      Expr tree = std::move(parsed).value();
      // Its literals numbered, the tree may serve texts of other constants.
      if (constants) number_literals(tree, state.constants, state.stack);
      entry.tree = std::make_shared<const Expr>(std::move(tree));
      entry.base = key.base;
      entry.is_volatile = is_volatile_expr(*entry.tree);
      entry.shareable = tree_relative_rows(*entry.tree) == scanned_relative_rows(key.text);
      ParseCache::Impl::Map::accessor acc;
      // A tree another thread stored meanwhile wins: cells may already
      // point into it, and the cache must own every tree handed out.
      if (map.insert(acc, key)) {
        acc->second = entry;
      } else {
        entry = acc->second;
      }
    }
    if (constants && !known && !followed && entry.tree && entry.shareable) {
      known = note_pattern(constants_key, key.text, entry, map, slot);
    }
    // The next cell of the column may differ from this one in its
    // constants alone: where they stand in this cell's text.
    slot.constants_valid = known && entry.tree == slot.pattern.tree && scan_constants(body, slot.constants) &&
                           same_marks(slot.constants, state.constants);
    slot.own_values = own_values;
    slot.values_given = false;
    if (own_values) slot.values.swap(state.values);
    slot.key = key;
    slot.key_known = true;
    slot.entry = std::move(entry);
    slot.valid = true;
  }
  slot.text = body;
  slot.row = row;
  if (!shifted) slot.refs.swap(state.refs);
  slot.changeable_known = false;  // its text, references or literals may have changed
  const Entry& entry = slot.entry;
  // Without a memo of the caller's, no room outlives the call for the
  // cell's own constants: such a cell gets a tree of its own.
  if (!entry.shareable || (slot.own_values && own_memo)) return parse_own_text(body, calculate_volatile, impl);
  ParsedFormula out;
  out.tree = entry.tree.get();
  if (slot.own_values) out.constants = slot.values;
  out.row_shift = static_cast<std::int32_t>(std::int64_t{row} - std::int64_t{entry.base});
  out.tree_volatile = entry.is_volatile;
  out.is_volatile = calculate_volatile && entry.is_volatile;
  return out;
}

}  // namespace tabvell::calc
