// Reference reads of the evaluator and the per-calculation caches.
#include "formula/eval/eval_context.h"
#include "formula/eval/column_values.h"
#include "formula/eval/functions/criteria_columns.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <tuple>

#include "base/fresh_memory.h"
#include "base/unicode.h"
#include "core/workbook.h"
#include "formula/syntax/expr.h"
#include "formula/syntax/parser.h"
#include "formula/syntax/render.h"
#include "formula/eval/lookup_helpers.h"

namespace tabvell::formula {

bool date_system_1904(const EvalContext& ctx) { return ctx.workbook && ctx.workbook->settings.date_1904; }

void note_computed_areas(const EvalContext& ctx, const RefOutcome& ref) {
  if (!ctx.area_observer) return;
  if (ref.kind == RefOutcome::Kind::Areas) {
    for (const core::SheetRange& a : ref.areas) ctx.area_observer->computed_area(a);
  } else if (ref.kind == RefOutcome::Kind::Grid) {
    // Each element is read: the order must hold for every one.
    for (const ReferenceGrid::Element& e : ref.grid->elements) {
      for (const core::SheetRange& a : e.areas) ctx.area_observer->computed_area(a);
    }
  }
}

namespace {

std::size_t mix(std::size_t h, std::uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h;
}

FormulaValue ref_error() { return FormulaValue::error(CellError::Ref); }

// The value the evaluator sees at a cell of a sheet.
FormulaValue sheet_cell(const core::Worksheet& ws, std::uint64_t row, std::uint64_t col) {
  return cell_to_value(ws.evaluation_value_at(row, col));
}

}  // namespace

std::size_t ExternalAreaHash::operator()(const ExternalArea& k) const noexcept {
  std::size_t h = std::hash<const void*>{}(k.cached_sheet);
  h = mix(h, k.range.start.row);
  h = mix(h, k.range.start.col);
  h = mix(h, k.range.end.row);
  h = mix(h, k.range.end.col);
  return h;
}

std::size_t SheetRangeHash::operator()(const core::SheetRange& k) const noexcept {
  std::size_t h = k.sheet;
  h = mix(h, k.range.start.row);
  h = mix(h, k.range.start.col);
  h = mix(h, k.range.end.row);
  h = mix(h, k.range.end.col);
  return h;
}

// --- exact-match index -------------------------------------------------------

namespace {

// A 64-bit mixer (the finaliser of MurmurHash3): every input bit moves
// every output bit, so keys that differ only in their high bits (whole
// numbers as doubles) spread over the table.
std::uint64_t mix64(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDull;
  x ^= x >> 33;
  x *= 0xC4CEB9FE1A85EC53ull;
  x ^= x >> 33;
  return x;
}

}  // namespace

void ExactMatchIndex::probe_into(const FormulaValue& value, Probe& p) {
  p.bits = 0;
  switch (value.kind()) {
    case FormulaValue::Kind::Number: {
      double n = value.as_number();
      p.kind = 0;
      if (std::isnan(n)) {
        p.bits = ~std::uint64_t{0};
      } else {
        if (n == 0.0) n = 0.0;  // folds negative zero
        p.bits = std::bit_cast<std::uint64_t>(n);
      }
      break;
    }
    case FormulaValue::Kind::String: probe_text(value.as_string(), p); return;
    case FormulaValue::Kind::Boolean:
      p.kind = 2;
      p.bits = value.as_boolean() ? 1 : 0;
      break;
    case FormulaValue::Kind::Error:
      p.kind = 3;
      p.bits = static_cast<std::uint64_t>(value.as_error());
      break;
    default: p.kind = 4; break;
  }
  finish_probe(p);
}

void ExactMatchIndex::probe_text(std::string_view text, Probe& p) {
  p.kind = 1;
  p.bits = 0;
  if (is_ascii(text)) {
    // Lower-cased in place: no text of its own per value.
    p.text.assign(text);
    for (char& c : p.text) c = ascii_lower(c);
  } else {
    p.text = to_lower(text);
  }
  finish_probe(p);
}

void ExactMatchIndex::finish_probe(Probe& p) {
  const std::uint64_t h = p.kind == 1 ? std::hash<std::string_view>{}(p.text) : p.bits;
  p.hash = mix64(h ^ (std::uint64_t{p.kind} << 56));
}

namespace {

constexpr std::uint64_t kEntryBits = 0xFFFFFFFFull;

}  // namespace

std::size_t ExactMatchIndex::slot_for(const Probe& p) const {
  const std::size_t mask = slots_.size() - 1;
  const std::uint64_t tag = p.hash << 32;
  for (std::size_t i = p.hash & mask;; i = (i + 1) & mask) {
    const std::uint64_t s = slots_[i];
    if (s == 0) return i;
    if ((s & ~kEntryBits) != tag) continue;
    const Entry& e = entries_[(s & kEntryBits) - 1];
    if (e.kind != p.kind) continue;
    if (p.kind == 1 ? std::string_view(texts_).substr(e.bits, e.text_size) == p.text : e.bits == p.bits) {
      return i;
    }
  }
}

void ExactMatchIndex::grow() {
  std::vector<std::uint64_t> old = std::move(slots_);
  assign_populated(slots_, old.empty() ? 16 : old.size() * 2, std::uint64_t{0});
  const std::size_t mask = slots_.size() - 1;
  for (const std::uint64_t s : old) {
    if (s == 0) continue;
    // The hash's low bits place a key; the table never outgrows them.
    std::size_t i = (s >> 32) & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

void ExactMatchIndex::reserve(std::size_t values) {
  if (!entries_.empty()) return;
  std::size_t size = 16;
  while (size < 2 * (values + 1)) size *= 2;
  // The slots are cleared whole at once: their room is mapped in one go.
  if (size > slots_.size()) assign_populated(slots_, size, std::uint64_t{0});
  entries_.reserve(values);
}

void ExactMatchIndex::add(const FormulaValue& value, std::size_t position) {
  probe_into(value, adding_);
  add_probe(position);
}

void ExactMatchIndex::add(const core::CellValue& cell, std::size_t position) {
  // The cell's own text is read where it lies: taking a count of it (an
  // atomic write to a line the open left far from this core, one text after
  // another) would cost more than reading it.
  if (cell.kind() == core::CellValueKind::Text) {
    probe_text(cell.text_view(), adding_);
    add_probe(position);
  } else {
    add(cell_to_value(cell), position);
  }
}

void ExactMatchIndex::add_probe(std::size_t position) {
  if (2 * (entries_.size() + 1) > slots_.size()) grow();
  const Probe& p = adding_;
  std::uint64_t& s = slots_[slot_for(p)];
  if (s != 0) {
    entries_[(s & kEntryBits) - 1].last_position = static_cast<std::uint32_t>(position);  // the first position stays
    return;
  }
  entries_room_.before_append(entries_, 1);
  Entry& e = entries_.emplace_back();
  e.kind = p.kind;
  e.bits = p.bits;
  e.position = e.last_position = static_cast<std::uint32_t>(position);
  if (p.kind == 1) {
    e.bits = texts_.size();
    e.text_size = static_cast<std::uint32_t>(p.text.size());
    texts_ += p.text;
  }
  s = (p.hash << 32) | entries_.size();
}

std::optional<std::size_t> ExactMatchIndex::find(const FormulaValue& value, bool last) const {
  if (slots_.empty()) return std::nullopt;
  Probe p;
  probe_into(value, p);
  const std::uint64_t s = slots_[slot_for(p)];
  if (s == 0) return std::nullopt;
  const Entry& e = entries_[(s & kEntryBits) - 1];
  return last ? e.last_position : e.position;
}

// --- cache ---------------------------------------------------------------------

bool EvalCache::reserve_cells(std::uint64_t cells) {
  if (cells_.fetch_add(cells, std::memory_order_relaxed) + cells > kCellBudget) {
    cells_.fetch_sub(cells, std::memory_order_relaxed);
    return false;
  }
  return true;
}

void EvalCache::release_cells(std::uint64_t cells) { cells_.fetch_sub(cells, std::memory_order_relaxed); }

EvalCache::EvalCache() {
  static std::atomic<std::uint64_t> next{0};
  serial_ = next.fetch_add(1, std::memory_order_relaxed) + 1;
}

bool EvalCache::empty() const {
  return reference_match_indexes.empty() && ordered_candidates.empty() && used_ranges.empty() &&
         running_sums->empty() && criteria_columns.empty() &&
         (!column_values || column_values->empty());
}

namespace {

std::uint64_t cells_of(const core::SheetRange& r) { return r.rows() * r.cols(); }

// Copies the entries of one map whose rectangles did not change.
template <class Map>
void keep_unchanged(Map& to, const Map& from, EvalCache& budget,
                    FunctionRef<bool(const core::SheetRange&)> changed) {
  from.for_each([&](const core::SheetRange& rect, const typename Map::Shared& value) {
    if (changed(rect) || !budget.reserve_cells(cells_of(rect))) return;
    to.insert(rect, value);
  });
}

}  // namespace

void EvalCache::keep_lookups_from(const EvalCache& from, FunctionRef<bool(const core::SheetRange&)> changed) {
  keep_unchanged(reference_match_indexes, from.reference_match_indexes, *this, changed);
  keep_unchanged(ordered_candidates, from.ordered_candidates, *this, changed);
  keep_unchanged(criteria_columns, from.criteria_columns, *this, changed);
}

void EvalCache::index_sheet_names(const core::Workbook& workbook) {
  sheet_name_index_.clear();
  for (std::size_t i = 0; i < workbook.worksheet_count(); ++i) {
    // The first sheet of a name keeps it, as the workbook's own search does.
    sheet_name_index_.try_emplace(workbook.worksheets()[i].name, i);
  }
}

// --- reads -----------------------------------------------------------------------

std::variant<std::size_t, FormulaValue> resolve_sheet_index(std::size_t current_sheet,
                                                            const EvalCache* cache,
                                                            const std::optional<std::string>& sheet_name,
                                                            const core::Workbook& workbook) {
  if (!sheet_name) return current_sheet;
  if (cache) {
    const auto& index = cache->sheet_name_index();
    if (auto it = index.find(*sheet_name); it != index.end()) return it->second;
    // Readers can create sheets whose names differ only in case; the
    // earliest such sheet answers, so the choice never depends on hashing.
    std::optional<std::size_t> best;
    for (const auto& [name, i] : index) {
      if (ascii_equal_ignore_case(name, *sheet_name) && (!best || i < *best)) best = i;
    }
    if (best) return *best;
    return ref_error();
  }
  if (auto i = workbook.find_sheet_index(*sheet_name)) return *i;
  return ref_error();
}

const core::NamedRange* find_written_name(const core::Workbook& workbook, std::string_view written,
                                          std::size_t sheet) {
  // Names hold no "!": one is a sheet before the name (or another book's
  // name, which is no name of this workbook's).
  const std::optional<SheetQualifiedName> q =
      written.find('!') == std::string_view::npos ? std::nullopt : split_sheet_qualified_name(written);
  if (!q) return core::find_named_range(workbook, written, sheet);
  std::optional<std::size_t> owner = workbook.find_sheet_index(q->sheet);
  if (!owner) {
    const auto& sheets = workbook.worksheets();
    for (std::size_t i = 0; i < sheets.size() && !owner; ++i) {
      if (ascii_equal_ignore_case(sheets[i].name, q->sheet)) owner = i;
    }
  }
  if (!owner) return nullptr;
  const core::NamedRange* found = core::find_named_range(workbook, q->name, *owner);
  return found && found->sheet_index == owner ? found : nullptr;
}

FormulaValue read_cell_at(const EvalContext& ctx, std::size_t sheet, std::uint32_t row,
                          std::uint16_t col) {
  if (!ctx.workbook) return FormulaValue::empty();
  const core::Worksheet* ws = ctx.workbook->worksheet(sheet);
  if (!ws) return ref_error();
  note_read(ctx, core::SheetRange{sheet, core::cell_range(row, col, row, col)});
  return sheet_cell(*ws, row, col);
}

FormulaValue read_cell_value(const EvalContext& ctx, const std::optional<std::string>& sheet_name,
                             std::uint32_t row, std::uint16_t col) {
  if (!ctx.workbook) return FormulaValue::empty();
  if (!sheet_name) return read_cell_at(ctx, ctx.sheet, row, col);
  auto sheet = resolve_sheet_index(ctx.sheet, ctx.eval_cache, sheet_name, *ctx.workbook);
  if (auto* v = std::get_if<FormulaValue>(&sheet)) {
    if (auto cached = external_area_value(ctx, *sheet_name, row, col, row, col)) return std::move(*cached);
    return std::move(*v);
  }
  return read_cell_at(ctx, std::get<std::size_t>(sheet), row, col);
}

namespace {

std::atomic<std::uint64_t> g_external_arrays_built{0};

// "[book]Sheet" split into the book's text and the sheet's; none for text
// that names no other book.
std::optional<std::pair<std::string_view, std::string_view>> split_book_sheet(std::string_view text) {
  if (text.size() < 3 || text.front() != '[') return std::nullopt;
  // Sheet names hold no "]": the last one ends the book.
  const std::size_t close = text.rfind(']');
  if (close == std::string_view::npos || close < 2) return std::nullopt;
  return std::pair{text.substr(1, close - 1), text.substr(close + 1)};
}

// The largest row and column the cache holds (none for an empty cache).
std::optional<std::pair<std::uint32_t, std::uint16_t>> cached_extent(const core::ExternalSheetCache& cache) {
  if (cache.cells.empty()) return std::nullopt;
  std::uint16_t col = 0;
  for (const core::ExternalCell& c : cache.cells) col = std::max(col, c.col);
  return std::pair{cache.cells.back().row, col};
}

}  // namespace

std::uint64_t external_arrays_built() { return g_external_arrays_built.load(std::memory_order_relaxed); }

std::optional<FormulaValue> external_area_value(const EvalContext& ctx, std::string_view sheet_text,
                                                std::uint32_t start_row, std::uint16_t start_col,
                                                std::uint32_t end_row, std::uint16_t end_col) {
  if (!ctx.workbook || ctx.workbook->external_books.empty()) return std::nullopt;
  const auto parts = split_book_sheet(sheet_text);
  if (!parts) return std::nullopt;
  const core::ExternalBook* book = core::find_external_book(ctx.workbook->external_books, parts->first);
  if (!book) return std::nullopt;
  // "[Book.xlsx]A1" without a sheet reads the book's first sheet.
  const std::optional<std::size_t> index =
      parts->second.empty() ? (book->sheets.empty() ? std::nullopt : std::optional<std::size_t>(0))
                            : core::external_sheet_index(*book, parts->second);
  if (!index) return std::nullopt;
  // A sheet the file cached nothing of (a file written without caching
  // its links) has no values to stand in: its references stay #REF!. A
  // cache of no cells is a sheet whose cells read were blank.
  if (*index >= book->cached_sheets.size()) return ref_error();
  const core::ExternalSheetCache& cache = book->cached_sheets[*index];
  if (cache.refresh_failed || (!cache.held && cache.cells.empty())) return ref_error();
  if (start_row == end_row && start_col == end_col) {
    const core::CellValue* v = cache.find(start_row, start_col);
    return v ? cell_to_value(*v) : FormulaValue::empty();
  }
  // Whole rows or columns, and areas larger than any array, stop where the
  // cached cells do: beyond them the book's cells read as empty anyway.
  const std::uint64_t rows = std::uint64_t{end_row} - start_row + 1, cols = std::uint64_t{end_col} - start_col + 1;
  if (rows * cols > kMaxArrayCells) {
    const auto extent = cached_extent(cache);
    if (!extent || extent->first < start_row || extent->second < start_col) return FormulaValue::array({});
    end_row = std::min(end_row, extent->first);
    end_col = std::min(end_col, extent->second);
    if ((std::uint64_t{end_row} - start_row + 1) * (std::uint64_t{end_col} - start_col + 1) > kMaxArrayCells) {
      return ref_error();
    }
  }
  auto build = [&] {
    g_external_arrays_built.fetch_add(1, std::memory_order_relaxed);
    ArrayBuilder out(std::uint64_t{end_row} - start_row + 1, std::uint64_t{end_col} - start_col + 1);
    for (const core::ExternalCell& c : cache.cells) {
      if (c.row < start_row || c.row > end_row || c.col < start_col || c.col > end_col) continue;
      out.at(c.row - start_row, c.col - start_col) = cell_to_value(c.value);
    }
    return std::move(out).build();
  };
  if (!ctx.eval_cache) return build();
  ExternalAreas& held = *ctx.eval_cache->external_areas;
  const ExternalArea key{&cache, core::CellRange{{start_row, start_col}, {end_row, end_col}}};
  const auto slot =
      held.arrays.find_or_insert(key, [] { return std::make_shared<const BuiltOnce<FormulaValue>>(); }).first;
  return slot->get([&] {
    FormulaValue built = build();
    // Lookups find the array's indexes by its address.
    if (built.is_array()) held.lookups.insert(&built.as_array(), std::make_shared<const HeldArrayLookups>(built));
    return built;
  });
}

namespace {

// A DDE item's value as the file cached it: one value, or the array the
// program sent. Nothing cached (or no such item) is #REF!, as an item
// whose program cannot be reached shows.
FormulaValue dde_item_value(const core::ExternalBook& link, std::string_view written) {
  const core::DdeItem* item = core::find_dde_item(link, unquote_sheet_text(written));
  if (!item || item->values.empty() || item->values.size() != std::uint64_t{item->rows} * item->cols) {
    return ref_error();
  }
  if (item->values.size() == 1) return cell_to_value(item->values.front());
  ArrayBuilder out(item->rows, item->cols);
  for (std::size_t i = 0; i < item->values.size(); ++i) out.at(i / item->cols, i % item->cols) = cell_to_value(item->values[i]);
  return std::move(out).build();
}

}  // namespace

std::optional<FormulaValue> external_name_value(const EvalContext& ctx, std::string_view written) {
  if (!ctx.workbook || ctx.workbook->external_books.empty() || written.empty() || written.front() != '[') {
    return std::nullopt;
  }
  const std::size_t close = written.find("]!");
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view book_text = written.substr(1, close - 1), name = written.substr(close + 2);
  const core::ExternalBook* book = core::find_external_book(ctx.workbook->external_books, book_text);
  if (!book) return std::nullopt;
  if (book->kind == core::ExternalLinkKind::Dde) return dde_item_value(*book, name);
  std::optional<std::size_t> at;
  for (std::size_t i = 0; i < book->names.size() && !at; ++i) {
    if (ascii_equal_ignore_case(book->names[i], name)) at = i;
  }
  if (!at) return std::nullopt;
  std::string_view to = *at < book->name_refers_to.size() ? std::string_view(book->name_refers_to[*at]) : "";
  while (!to.empty() && to.front() == ' ') to.remove_prefix(1);
  if (to.empty()) return ref_error();
  std::string text;
  if (to.front() != '=') text.push_back('=');
  text.append(to);
  auto parsed = parse_formula(text, kWorkbookParseOptions);
  if (!parsed) return ref_error();
  const Expr& tree = *parsed;
  // The book's own sheets, read from its cache.
  const std::string prefix = "[" + std::string(book_text) + "]";
  if (const auto* c = tree.get<CellRefExpr>()) {
    if (!c->sheet) return ref_error();
    auto v = external_area_value(ctx, prefix + *c->sheet, c->address.row, c->address.col, c->address.row,
                                 c->address.col);
    return v ? std::move(*v) : ref_error();
  }
  if (const auto* r = tree.get<RangeRefExpr>()) {
    if (!r->sheet) return ref_error();
    auto v = external_area_value(ctx, prefix + *r->sheet, r->start.row, r->start.col, r->end.row, r->end.col);
    return v ? std::move(*v) : ref_error();
  }
  // A constant the name stands for.
  if (const auto* n = tree.get<NumberExpr>()) return FormulaValue::number(n->value);
  if (const auto* s = tree.get<StringExpr>()) return FormulaValue::string(s->value);
  if (const auto* b = tree.get<BooleanExpr>()) return FormulaValue::boolean(b->value);
  if (const auto* e = tree.get<ErrorExpr>()) return FormulaValue::error(e->value);
  return ref_error();
}

FormulaValue read_range_at(const EvalContext& ctx, const core::SheetRange& rect) {
  if (!ctx.workbook) return FormulaValue::array({});
  const core::Worksheet* ws = ctx.workbook->worksheet(rect.sheet);
  if (!ws) return ref_error();
  const std::uint64_t rows = core::range_rows(rect.range), cols = core::range_cols(rect.range);
  if (rows * cols > kMaxArrayCells) return ref_error();
  if (rows == 0 || cols == 0) return FormulaValue::array({});
  if (!detail::array_cells_allowed(rows * cols)) return FormulaValue::error(CellError::Num);
  note_read(ctx, rect);
  ArrayBuilder out(rows, cols);
  out.set_source(rect);
  // Only the stored cells are visited; the rest stay Empty.
  ws->cells_in_rect(rect.range, [&](std::uint32_t r, std::uint16_t c, const core::CellValue& v) {
    FormulaValue& slot = out.at(r - rect.range.start.row, c - rect.range.start.col);
    // A spilled cell stands for an element of its source's array.
    slot = v.is_spill_target() ? sheet_cell(*ws, r, c) : cell_to_value(v);
    return true;
  });
  return std::move(out).build();
}

FormulaValue read_range_value(const EvalContext& ctx, const std::optional<std::string>& sheet_name,
                              std::uint32_t start_row, std::uint16_t start_col, std::uint32_t end_row,
                              std::uint16_t end_col) {
  if (!ctx.workbook) return FormulaValue::array({});
  auto sheet = resolve_sheet_index(ctx.sheet, ctx.eval_cache, sheet_name, *ctx.workbook);
  if (auto* v = std::get_if<FormulaValue>(&sheet)) {
    if (sheet_name) {
      if (auto cached = external_area_value(ctx, *sheet_name, start_row, start_col, end_row, end_col)) {
        return std::move(*cached);
      }
    }
    return std::move(*v);
  }
  return read_range_at(ctx, core::SheetRange{std::get<std::size_t>(sheet),
                                             core::cell_range(start_row, start_col, end_row, end_col)});
}

std::optional<core::CellRange> sheet_used_range(const EvalContext& ctx, std::size_t sheet) {
  if (!ctx.workbook) return std::nullopt;
  if (ctx.eval_cache) {
    if (auto found = ctx.eval_cache->used_ranges.find(sheet)) return *found;
  }
  const core::Worksheet* ws = ctx.workbook->worksheet(sheet);
  if (!ws) return std::nullopt;
  std::optional<core::CellRange> used = ws->used_range();
  if (ctx.eval_cache) {
    ctx.eval_cache->used_ranges.insert(sheet, std::make_shared<const std::optional<core::CellRange>>(used));
  }
  return used;
}

namespace {

std::atomic<std::uint64_t> g_indexes_built{0};

// The orientation and length of a one-row or one-column rectangle.
bool vector_shape(const core::CellRange& r, bool& as_row, std::uint64_t& length) {
  if (r.start.col == r.end.col && r.end.row >= r.start.row) {
    as_row = false;
    length = std::uint64_t{r.end.row} - r.start.row + 1;
    return true;
  }
  if (r.start.row == r.end.row && r.end.col >= r.start.col) {
    as_row = true;
    length = std::uint64_t{r.end.col} - r.start.col + 1;
    return true;
  }
  return false;
}

// At most this many keys are made room for before the values are met
// (a table of 32,768 slots, 1 MiB): a long vector that holds few values (a
// whole column of a long sheet) costs no more, and grows its table as they
// come.
constexpr std::uint64_t kMaxReservedKeys = (std::uint64_t{1} << 14) - 1;

// The exact-match index of a vector of `length` positions whose values
// `visit(add)` hands to add(position, value) in increasing positions, the
// empty ones left out; `expected`: about how many values it holds, at most.
template <class Visit>
ExactMatchIndex index_of_vector(std::uint64_t length, std::uint64_t expected, Visit&& visit) {
  ExactMatchIndex built;
  // The blanks' two keys besides the values.
  built.reserve(static_cast<std::size_t>(std::min(expected + 2, kMaxReservedKeys)));
  std::uint64_t next = 0;  // the first position not visited yet
  // The empty positions lie in the gaps between the values: the first and
  // the last of them answer searches for a blank.
  std::optional<std::uint64_t> first_blank, last_blank;
  auto gap = [&](std::uint64_t from, std::uint64_t to) {
    if (from >= to) return;
    if (!first_blank) first_blank = from;
    last_blank = to - 1;
  };
  auto add = [&](std::uint64_t i, const auto& x) {
    gap(next, i);
    built.add(x, i);
    next = i + 1;
  };
  visit(add);
  gap(next, length);
  if (first_blank) {
    built.add(FormulaValue(), *first_blank);
    built.add(FormulaValue(), *last_blank);
  }
  g_indexes_built.fetch_add(1, std::memory_order_relaxed);
  return built;
}

// How many positions of a vector of `length` starting at `r`'s top left
// corner lie at or above the sheet's last stored row: none below it holds
// a value.
std::uint64_t stored_extent(const core::Worksheet& ws, const core::CellRange& r, bool as_row,
                            std::uint64_t length) {
  const std::optional<std::uint32_t> last = ws.cells().last_stored_row();
  if (!last || *last < r.start.row) return 0;
  // A row's last stored column is not kept: a row of values is short.
  if (as_row) return std::min<std::uint64_t>(length, 256);
  return std::min<std::uint64_t>(length, std::uint64_t{*last} - r.start.row + 1);
}

}  // namespace

std::uint64_t exact_match_indexes_built() { return g_indexes_built.load(std::memory_order_relaxed); }

std::shared_ptr<const HeldArrayLookups> held_array_lookups(const EvalCache* cache, const FormulaValue& array) {
  if (!cache || !array.is_array() || cache->external_areas->lookups.empty()) return nullptr;
  return cache->external_areas->lookups.find(&array.as_array());
}

std::optional<std::size_t> exact_match_in_held_array(const FormulaValue& lookup, const HeldArrayLookups& held,
                                                     bool along_row, bool last) {
  const FormulaArray& a = held.array.as_array();
  const ExactMatchIndex& index = held.match_index[along_row ? 1 : 0].get([&] {
    const std::size_t length = along_row ? a.cols() : a.rows(), step = along_row ? 1 : a.cols();
    const std::span<const FormulaValue> values = a.values();
    return index_of_vector(length, length, [&](auto& add) {
      for (std::size_t i = 0; i < length; ++i) {
        const FormulaValue& x = values[i * step];
        if (!x.is_empty()) add(i, x);
      }
    });
  });
  return index.find(lookup, last);
}

namespace {

// Visits the stored cells of a one-row or one-column rectangle in position
// order, blanks skipped: `own(i, cell)` for a cell holding a value of its
// own, `spilled(i, value)` for a spilled cell, which stands for an element
// of its source's array.
template <class Own, class Spilled>
bool visit_vector_cells(const core::SheetRange& rect, const core::Workbook& workbook, Own&& own,
                        Spilled&& spilled) {
  bool as_row = false;
  std::uint64_t length = 0;
  if (!vector_shape(rect.range, as_row, length)) return false;
  const core::Worksheet* ws = workbook.worksheet(rect.sheet);
  if (!ws) return false;
  ws->cells_in_rect(rect.range, [&](std::uint32_t row, std::uint16_t col, const core::CellValue& v) {
    const std::uint64_t i =
        as_row ? std::uint64_t{col} - rect.range.start.col : std::uint64_t{row} - rect.range.start.row;
    if (v.is_spill_target()) {
      FormulaValue x = sheet_cell(*ws, row, col);
      if (!x.is_empty()) spilled(i, x);
    } else if (!v.is_empty()) {
      own(i, v);
    }
    return true;
  });
  return true;
}

}  // namespace

bool for_each_vector_value(const core::SheetRange& rect, const core::Workbook& workbook,
                           FunctionRef<void(std::uint64_t, const FormulaValue&)> f) {
  return visit_vector_cells(
      rect, workbook,
      [&](std::uint64_t i, const core::CellValue& v) { f(i, cell_to_value(v)); },
      f);
}

std::optional<std::size_t> exact_match_in_reference(const FormulaValue& lookup, const core::SheetRange& rect,
                                                    const core::Workbook& workbook, EvalCache* cache, bool last) {
  const core::CellRange& r = rect.range;
  bool as_row = false;
  std::uint64_t length = 0;
  if (!vector_shape(r, as_row, length)) return std::nullopt;
  const core::Worksheet* ws = workbook.worksheet(rect.sheet);
  if (!ws) return std::nullopt;
  if (cache && length <= kMaxArrayCells) {
    auto entry = cache->reference_match_indexes.find(rect);
    if (!entry && cache->reserve_cells(length)) {
      bool inserted = false;
      std::tie(entry, inserted) = cache->reference_match_indexes.find_or_insert(
          rect, [] { return std::make_shared<const BuiltOnce<ExactMatchIndex>>(); });
      if (!inserted) cache->release_cells(length);
    }
    if (entry) {
      // Built once, whichever evaluation comes first; the others wait for it.
      const ExactMatchIndex& index = entry->get([&] {
        return index_of_vector(length, stored_extent(*ws, r, as_row, length), [&](auto& add) {
          visit_vector_cells(rect, workbook, add, add);
        });
      });
      return index.find(lookup, last);
    }
  }
  // One search with no index to keep: a scan finds what the index would.
  auto cell = [&](std::uint64_t i) {
    return as_row ? sheet_cell(*ws, r.start.row, r.start.col + i) : sheet_cell(*ws, r.start.row + i, r.start.col);
  };
  for (std::uint64_t k = 0; k < length; ++k) {
    const std::uint64_t i = last ? length - 1 - k : k;
    if (exact_match_equal(lookup, cell(i))) return i;
  }
  return std::nullopt;
}

}  // namespace tabvell::formula
