#include "calc/parse_cache.h"

#include <tbb/concurrent_hash_map.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <random>
#include <vector>

#include "calc/expr_walk.h"
#include "core/address.h"
#include "formula/syntax/biff.h"
#include "formula/catalogue/catalogue.h"
#include "formula/syntax/parser.h"
#include "formula/syntax/row_references.h"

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

// Mixes a random per-cache seed into the key hash.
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

struct Entry {
  std::shared_ptr<const Expr> tree;
  std::uint32_t base = 0;
  bool is_volatile = false;
  // False when the key scan and the parser disagree about which rows are
  // relative; every cell of such a key parses its own text.
  bool shareable = true;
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
  using Map = tbb::concurrent_hash_map<ParseKey, Entry, HashCompare>;

  Impl() : map(HashCompare{std::random_device{}()}) {}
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
  };
  static constexpr std::size_t kSlots = 16;
  Slot slots[kSlots];
  ParseKey probe;  // room for the key being built
  std::vector<RefMatch> refs;
  // Room for the key whose INDIRECT texts' rows follow the cell, and the
  // references it was built from.
  ParseKey follow_probe;
  std::vector<RefMatch> follow_refs;
  std::vector<std::pair<std::size_t, std::size_t>> literals;
  std::string expected;  // room for the text a slot's next cell should have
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

bool moved_text_of(const ParseMemo::State::Slot& slot, std::string_view text, std::uint32_t row,
                   std::vector<RefMatch>& moved) {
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
  for (std::size_t k = 0; k < count; ++k) {
    const RefMatch& m = slot.refs[k];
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

}  // namespace

ParsedFormula parse_formula_cached(std::string_view text, std::uint32_t row, bool calculate_volatile,
                                   ParseCache& cache, ParseMemo* memo, std::uint16_t col) {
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
  // Found shifted, the slot's references are already this text's.
  const bool shifted = slot.valid && shifted_text_of(slot, body, row, state.expected);
  bool remembered = shifted || (slot.valid && moved_text_of(slot, body, row, state.refs));
  if (!remembered) {
    formula::scan_row_references(body, state.refs);
    build_key_from(body, row, state.refs, key);
    remembered = slot.valid && slot.key == key;
  }
  if (!remembered) {
    Entry entry;
    bool hit = find_entry(key, entry);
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
        hit = true;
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
      entry.tree = std::make_shared<const Expr>(std::move(parsed).value());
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
    slot.key = key;
    slot.entry = std::move(entry);
    slot.valid = true;
  }
  slot.text = body;
  slot.row = row;
  if (!shifted) slot.refs.swap(state.refs);
  const Entry& entry = slot.entry;
  if (!entry.shareable) return parse_own_text(body, calculate_volatile, impl);
  ParsedFormula out;
  out.tree = entry.tree.get();
  out.row_shift = static_cast<std::int32_t>(std::int64_t{row} - std::int64_t{entry.base});
  out.tree_volatile = entry.is_volatile;
  out.is_volatile = calculate_volatile && entry.is_volatile;
  return out;
}

}  // namespace tabvell::calc
