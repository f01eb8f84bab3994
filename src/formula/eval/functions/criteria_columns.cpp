/*
 * Turns sheet columns into tables of value classes and answers which classes a criterion selects.
 * A Reader per column gives each stored cell a class id through hash tables, and finish() adds the
 * counts and moves the column out. After that the classes stay fixed, while the row lists, the
 * lookup tables and the remembered selections are filled on demand in the shared Lazy part,
 * guarded by once flags and a mutex so that threads can use one column together. Class texts are
 * views into the cells or into values the column holds, so a column must not outlive the cell
 * texts it was read from.
 */
#include "formula/eval/functions/criteria_columns.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/unicode.h"
#include "core/workbook.h"
#include "formula/eval/eval_context.h"
#include "formula/eval/functions/criteria.h"

namespace tabvell::formula::functions {
namespace {

// The keys of by_lower_text are made here and must fold as the criterion's own text does, or an
// equal text is never found. ASCII text is folded byte by byte; anything else takes the full
// Unicode path.
std::string lowered(std::string_view s) {
  if (!is_ascii(s)) return to_lower(s);
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

// Reads one column into classes, a cell at a time.
class CriteriaColumn::Reader {
 public:
  explicit Reader(std::uint32_t count) {
    // Serials start at 1, so 0 is left to columns that were default-constructed. Relaxed order is
    // enough because only uniqueness matters.
    static std::atomic<std::uint64_t> serials{0};
    column_.serial_ = serials.fetch_add(1, std::memory_order_relaxed) + 1;
    // Resizing fills the ids with 0, the empty class, so positions that are never put() read as
    // empty cells.
    column_.ids_.resize(count);
    column_.classes_.emplace_back();  // class 0: the empty cell
    // The table size must stay a power of two: the probe mask and slot_of both depend on it.
    number_slots_.assign(64, kFree);
  }

  // Values that class texts and nested pointers refer to are stored in the column itself. A deque
  // keeps its elements in place as it grows, so those views stay valid.
  std::deque<FormulaValue>& held() { return column_.held_; }

  void put(std::uint32_t position, const Value& v) { column_.ids_[position] = class_of(v); }

  // Counts can be taken only once every position has its final id. The column is moved out, so the
  // reader is spent afterwards.
  CriteriaColumn finish() {
    column_.counts_.assign(column_.classes_.size(), 0);
    for (std::uint32_t id : column_.ids_) ++column_.counts_[id];
    return std::move(column_);
  }

 private:
  static constexpr std::uint64_t kFree = ~std::uint64_t{0};

  // The high bits of a multiplicative hash: numbers differ mostly in their
  // high bits (the low bits of 0.5, 1.25 or 7 are all zero).
  static std::size_t slot_of(std::uint64_t bits, std::size_t size) {
    // Keeps the top log2(size) bits of the product: for 64 slots the shift is 58, which gives an
    // index from 0 to 63.
    return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> (64 - std::countr_zero(size)));
  }

  std::uint32_t add(const Value& v) {
    column_.classes_.push_back(v);
    return static_cast<std::uint32_t>(column_.classes_.size() - 1);
  }

  // Numbers by their bits, in a table probed in place (one of the bit
  // patterns, a NaN's, marks a free slot and is kept aside).
  std::uint32_t number_class(const Value& v) {
    // Comparing bits rather than values puts 0.0 and -0.0 in separate classes and lets a NaN find
    // its own class again. The criterion is later tested on each class, so such a split costs a
    // test but changes no result.
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(v.number);
    if (bits == kFree) {
      // 0 can mean "not seen yet" because class 0 is already taken by the empty cell.
      if (free_bits_class_ == 0) free_bits_class_ = add(v);
      return free_bits_class_;
    }
    std::size_t mask = number_slots_.size() - 1;
    std::size_t i = slot_of(bits, number_slots_.size());
    while (number_slots_[i] != kFree) {
      if (number_slots_[i] == bits) return number_ids_[i];
      i = (i + 1) & mask;
    }
    const std::uint32_t id = add(v);
    // The table is kept at most half full, so a probe always reaches a free slot. The 33rd
    // distinct number in 64 slots gives 66 > 64 and doubles the table to 128; its slot must then
    // be searched again, since the index depends on the size.
    if (++numbers_ * 2 > number_slots_.size()) {
      grow();
      mask = number_slots_.size() - 1;
      i = slot_of(bits, number_slots_.size());
      while (number_slots_[i] != kFree) i = (i + 1) & mask;
    }
    number_slots_[i] = bits;
    // The ids are allocated with the first number, so a column without numbers never pays for
    // them.
    if (number_ids_.size() < number_slots_.size()) number_ids_.resize(number_slots_.size());
    number_ids_[i] = id;
    return id;
  }

  void grow() {
    std::vector<std::uint64_t> slots(number_slots_.size() * 2, kFree);
    std::vector<std::uint32_t> ids(slots.size());
    const std::size_t mask = slots.size() - 1;
    for (std::size_t k = 0; k < number_slots_.size(); ++k) {
      if (number_slots_[k] == kFree) continue;
      // The stored keys are distinct, so rehashing looks only for a free slot and never compares
      // keys.
      std::size_t i = slot_of(number_slots_[k], slots.size());
      while (slots[i] != kFree) i = (i + 1) & mask;
      slots[i] = number_slots_[k];
      ids[i] = number_ids_[k];
    }
    number_slots_.swap(slots);
    number_ids_.swap(ids);
  }

  std::uint32_t class_of(const Value& v) {
    switch (v.kind) {
      case FormulaValue::Kind::Number: return number_class(v);
      case FormulaValue::Kind::String: {
        // Cells of one shared text share its bytes: found by where they lie
        // before their content is hashed.
        if (v.text.data() == last_text_ && v.text.size() == last_text_size_) return last_text_class_;
        // Two steps: the address finds the class without hashing the content, and a new address
        // falls back to the content, so equal texts stored in different places still share one
        // class.
        auto [at, fresh] = text_at_.try_emplace(v.text.data(), 0);
        if (fresh) {
          auto [it, added] = texts_.try_emplace(v.text, 0);
          if (added) it->second = add(v);
          at->second = it->second;
        }
        const std::uint32_t id = at->second;
        // An address alone does not identify a text, so the length is checked against the class
        // found before that class is trusted.
        if (column_.classes_[id].text.size() != v.text.size()) {
          // The same bytes seen with another length (a text inside another).
          auto [it, added] = texts_.try_emplace(v.text, 0);
          if (added) it->second = add(v);
          return it->second;
        }
        last_text_ = v.text.data();
        last_text_size_ = v.text.size();
        last_text_class_ = id;
        return id;
      }
      case FormulaValue::Kind::Boolean: {
        // As with the kept-aside NaN, id 0 means that this truth value has not been met.
        std::uint32_t& id = booleans_[v.boolean ? 1 : 0];
        if (id == 0) id = add(v);
        return id;
      }
      case FormulaValue::Kind::Error: {
        auto [it, fresh] = errors_.try_emplace(static_cast<std::uint8_t>(v.error), 0);
        if (fresh) it->second = add(v);
        return it->second;
      }
      case FormulaValue::Kind::Array: return add(v);  // rare: a class each
      case FormulaValue::Kind::Empty: return 0;
    }
    return 0;
  }

  CriteriaColumn column_;
  std::vector<std::uint64_t> number_slots_;
  std::vector<std::uint32_t> number_ids_;
  std::size_t numbers_ = 0;
  std::uint32_t free_bits_class_ = 0;
  std::unordered_map<const char*, std::uint32_t> text_at_;
  std::unordered_map<std::string_view, std::uint32_t> texts_;
  const char* last_text_ = nullptr;
  std::size_t last_text_size_ = 0;
  std::uint32_t last_text_class_ = 0;
  std::uint32_t booleans_[2] = {0, 0};
  std::unordered_map<std::uint8_t, std::uint32_t> errors_;
};

std::vector<CriteriaColumn> CriteriaColumn::read(const EvalContext& ctx, const core::Worksheet& ws,
                                                 std::size_t sheet, std::uint32_t first,
                                                 std::span<const std::uint16_t> cols, std::uint32_t count) {
  std::vector<Reader> readers;
  // One reader per requested column, all fed by the same pass over the rows.
  readers.reserve(cols.size());
  for (std::size_t k = 0; k < cols.size(); ++k) readers.emplace_back(count);
  const core::CellStorage& cells = ws.cells();
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t row = first + i;
    const auto entries = cells.row_entries(row);
    if (entries.empty()) continue;  // class 0 everywhere
    // Both the row's entries and `cols` ascend, so the iterator only moves forward within a row.
    auto it = entries.begin();
    for (std::size_t k = 0; k < cols.size(); ++k) {
      const std::uint16_t col = cols[k];
      // With more than 8 entries left a binary search skips the gap; a shorter rest is stepped
      // through.
      if (entries.end() - it > 8) {
        it = std::lower_bound(it, entries.end(), col,
                              [](const core::CellStorage::Entry& e, std::uint16_t c) { return e.col < c; });
      } else {
        while (it != entries.end() && it->col < col) ++it;
      }
      // No entries remain, and the later columns lie further right, so they are empty in this row
      // too.
      if (it == entries.end()) break;
      if (it->col != col) continue;
      const core::CellValue& cell = it->value;
      Value v;
      switch (cell.kind()) {
        case core::CellValueKind::Number:
          v.kind = FormulaValue::Kind::Number;
          v.number = cell.as_number();
          break;
        case core::CellValueKind::Text:
          v.kind = FormulaValue::Kind::String;
          v.text = cell.text_view();
          break;
        case core::CellValueKind::Boolean:
          v.kind = FormulaValue::Kind::Boolean;
          v.boolean = cell.as_boolean();
          break;
        case core::CellValueKind::Error:
          v.kind = FormulaValue::Kind::Error;
          v.error = cell.as_error();
          break;
        // The position already has class 0 from the constructor.
        case core::CellValueKind::Empty: continue;
        default: {
          // Spilled cells and rich text: read as the evaluator reads one cell.
          const FormulaValue& held = readers[k].held().emplace_back(read_cell_at(ctx, sheet, row, col));
          const Element e = Element::of(held);
          v.kind = e.kind;
          v.boolean = e.boolean;
          v.error = e.error;
          v.number = e.number;
          v.text = e.text;
          v.nested = e.nested;
          break;
        }
      }
      readers[k].put(i, v);
    }
  }
  std::vector<CriteriaColumn> out;
  out.reserve(cols.size());
  for (Reader& r : readers) out.push_back(r.finish());
  return out;
}

Element CriteriaColumn::element(std::uint32_t id) const {
  const Value& v = classes_[id];
  Element e;
  e.kind = v.kind;
  e.boolean = v.boolean;
  e.error = v.error;
  e.number = v.number;
  e.text = v.text;
  e.nested = v.nested;
  return e;
}

// A counting sort, run once; threads arriving meanwhile wait for it. Counts 2, 1, 3 give offsets
// 0, 2, 3, 6, so class 1 owns the single entry at index 2 and class 2 those at 3 to 5.
std::span<const std::uint32_t> CriteriaColumn::rows_of(std::uint32_t id) const {
  Lazy& lazy = *lazy_;
  std::call_once(lazy.rows_once, [&] {
    // Counted into their classes, in position order.
    lazy.row_offsets.assign(classes_.size() + 1, 0);
    for (std::size_t k = 0; k < classes_.size(); ++k) lazy.row_offsets[k + 1] = lazy.row_offsets[k] + counts_[k];
    lazy.rows.resize(ids_.size());
    // A write cursor per class, starting at its offset. Walking the positions upwards leaves each
    // class's list ascending.
    std::vector<std::uint32_t> next(lazy.row_offsets.begin(), lazy.row_offsets.end() - 1);
    for (std::uint32_t i = 0; i < ids_.size(); ++i) lazy.rows[next[ids_[i]]++] = i;
  });
  return {lazy.rows.data() + lazy.row_offsets[id], lazy.rows.data() + lazy.row_offsets[id + 1]};
}

// The order of the key's parts changes the hash, so callers must build keys in one consistent
// order for like selections to meet.
std::size_t CriteriaColumn::Lazy::KeyHash::operator()(const std::vector<std::uint64_t>& key) const noexcept {
  std::uint64_t h = 0x9E3779B97F4A7C15ull;
  for (std::uint64_t k : key) h = (h ^ k) * 0x100000001B3ull + (h >> 29);
  return static_cast<std::size_t>(h);
}

// Returns null when nothing is kept under the key. The shared pointer lets a caller read the list
// after the lock is released.
std::shared_ptr<const std::vector<std::uint32_t>> CriteriaColumn::remembered(
    const std::vector<std::uint64_t>& key) const {
  Lazy& lazy = *lazy_;
  std::lock_guard lock(lazy.selected_mutex);
  auto it = lazy.selected.find(key);
  return it == lazy.selected.end() ? nullptr : it->second;
}

std::shared_ptr<const std::vector<std::uint32_t>> CriteriaColumn::remember(std::vector<std::uint64_t> key,
                                                                           std::vector<std::uint32_t> positions) const {
  auto kept = std::make_shared<const std::vector<std::uint32_t>>(std::move(positions));
  Lazy& lazy = *lazy_;
  std::lock_guard lock(lazy.selected_mutex);
  // The budget counts positions, not lists: a column of 1000 rows keeps up to 8096 in total.
  // Nothing is evicted; a list over the budget goes back to its caller without being stored.
  if (lazy.selected_positions + kept->size() > 4 * std::uint64_t{size()} + 4096) return kept;
  // When another thread has stored the same key first, its list is returned and this one is
  // dropped, uncounted.
  auto [it, added] = lazy.selected.try_emplace(std::move(key), kept);
  if (added) lazy.selected_positions += kept->size();
  return it->second;
}

void CriteriaColumn::candidates(const Criterion& criterion, std::vector<std::uint32_t>& out) const {
  Lazy& lazy = *lazy_;
  std::call_once(lazy.lookups_once, [&] {
    for (std::uint32_t id = 0; id < classes_.size(); ++id) {
      const Value& v = classes_[id];
      switch (v.kind) {
        case FormulaValue::Kind::Number: lazy.numbers.emplace_back(v.number, id); break;
        case FormulaValue::Kind::String:
          lazy.by_lower_text[lowered(v.text)].push_back(id);
          // A text that spells a number equals that number too.
          if (const auto n = criterion_text_number(v.text)) lazy.numbers.emplace_back(*n, id);
          break;
        case FormulaValue::Kind::Boolean:
          // Booleans are listed here and among the other classes, so a criterion near 0 or 1 can
          // collect the same class twice.
          lazy.numbers.emplace_back(v.boolean ? 1.0 : 0.0, id);
          lazy.other_classes.push_back(id);
          break;
        default: lazy.other_classes.push_back(id); break;
      }
    }
    std::sort(lazy.numbers.begin(), lazy.numbers.end());
  });
  // The classes that are no numbers and no texts are few and always tested.
  out = lazy.other_classes;
  if (criterion.kind() == CriterionKind::kNumberEquals || criterion.kind() == CriterionKind::kNumberCompare) {
    // Equal numbers lie within the criterion's tolerance; a wider window
    // gives candidates enough.
    const double x = criterion.number();
    // The window is ten times the 1e-10 tolerance and grows with large numbers: 1e-9 for 0.5, 2e-6
    // for 2000.
    const double slack = 1e-9 * std::max(1.0, std::fabs(x));
    // Pairs order by number, then by id, so id 0 makes the search start at the first entry on the
    // lower bound.
    auto it = std::lower_bound(lazy.numbers.begin(), lazy.numbers.end(), std::pair{x - slack, std::uint32_t{0}});
    for (; it != lazy.numbers.end() && it->first <= x + slack; ++it) out.push_back(it->second);
  } else {
    if (auto it = lazy.by_lower_text.find(std::string(criterion.text())); it != lazy.by_lower_text.end()) {
      out.insert(out.end(), it->second.begin(), it->second.end());
    }
  }
  // Sorting allows the duplicates to be removed and hands the ids over in ascending order.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
}

void CriteriaColumn::select(const Criterion& criterion, std::vector<std::uint8_t>& bits,
                            std::vector<std::uint32_t>& ids) const {
  bits.clear();
  ids.clear();
  // An equality with a number, or with a text without wildcards: only the
  // classes of that value (and the few that are neither numbers nor texts)
  // can match.
  const CriterionKind kind = criterion.kind();
  const bool equal = criterion.op() == CriterionOp::kEqual;
  const std::string_view text = criterion.text();
  // The shortcut relies on the conditional rules, where a plain text pattern matches only whole
  // texts and no numbers. Under the database rules, with prefixes and the text of numbers, the
  // lookup would miss matches. An infinite or NaN criterion has no usable window, so every class
  // is tested.
  const bool by_value =
      ((kind == CriterionKind::kNumberEquals || (kind == CriterionKind::kNumberCompare && equal)) &&
       std::isfinite(criterion.number())) ||
      ((kind == CriterionKind::kPattern || (kind == CriterionKind::kTextCompare && equal)) &&
       text.find_first_of("*?~") == std::string_view::npos);
  // Small columns return here, so their lookup tables are never built.
  if (classes_.size() <= kTestEveryClass || !by_value) {
    bits.resize(classes_.size());
    for (std::uint32_t id = 0; id < classes_.size(); ++id) bits[id] = criterion.matches(element(id));
    return;
  }
  std::vector<std::uint32_t> found;
  candidates(criterion, found);
  // Candidates are only a superset, so the criterion itself decides; `bits` stays empty, which
  // tells the caller to read `ids`.
  for (std::uint32_t id : found) {
    if (criterion.matches(element(id))) ids.push_back(id);
  }
}

}  // namespace tabvell::formula::functions
