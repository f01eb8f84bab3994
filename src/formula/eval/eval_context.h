// The evaluation context: what one evaluation of a formula reads (the
// workbook, the cell being calculated, the callables supplied by the caller
// of a calculation) and the per-calculation cache that all evaluations of one
// calculation share, from any number of threads. Also every way the
// evaluator and the worksheet functions read the workbook: sheet names to
// indexes, one cell, a rectangle as an array, one cell of a rectangle, and
// the exact-match position search in a row or column.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/fresh_memory.h"
#include "formula/eval/call_args.h"
#include "formula/eval/running_sums.h"
#include "formula/eval/sharded_map.h"
#include "formula/eval/value.h"

namespace tabvell::core {
class Workbook;
struct CalculationImage;
struct NamedRange;
}  // namespace tabvell::core

namespace tabvell::formula {

struct Expr;
class ColumnValues;
namespace detail {
struct LetBinding;
class NameMemo;
struct NestingState;
}
namespace functions {
class CriteriaColumnSlot;
}

// Where IMAGE hands the images it computes; the calculation engine stores
// them per sheet and cell. Called from worker threads.
class ImageSink {
 public:
  virtual ~ImageSink() = default;
  virtual void store_image(std::size_t sheet, std::uint32_t row, std::uint16_t col,
                           core::CalculationImage image) = 0;
};

// The callables a caller may supply with a calculation. They are invoked on
// the evaluating thread (possibly a worker) and take the Python interpreter
// lock themselves.
using WebServiceFn = std::function<std::optional<std::string>(std::string_view url)>;
using RtdFn = std::function<std::optional<std::string>(
    std::string_view prog_id, std::string_view server, std::span<const std::string> topics)>;
// A call into another workbook: the book text, the function name as written
// and the arguments as texts; answers a value or nothing.
using ExternalFn = std::function<std::optional<FormulaValue>(
    std::string_view book, std::string_view name, std::span<const std::string> args)>;

struct SheetRangeHash {
  std::size_t operator()(const core::SheetRange& k) const noexcept;
};

// A rectangle of what a file cached of another workbook's sheet (the
// cached sheet by its address in the workbook's link list).
struct ExternalArea {
  const void* cached_sheet = nullptr;
  core::CellRange range;
  friend bool operator==(const ExternalArea&, const ExternalArea&) = default;
};
struct ExternalAreaHash {
  std::size_t operator()(const ExternalArea& k) const noexcept;
};

// A hash index of a vector of values: for each match key, the first position
// holding a value with that key. Numbers match by value (negative zero as
// zero, all NaNs alike), texts by their full Unicode lower-case form,
// booleans and errors by themselves; Empty and arrays share one blank key.
// The keys sit in a table of 8-byte slots probed in place, each holding
// part of its key's hash (so that a probe reads another key's entry only
// when the two hashes agree) and the number of the key's entry; the entries
// lie one after another in the order their keys were added, lower-cased
// texts side by side in one buffer. Half the memory of slots holding the
// keys themselves, for the same probes.
class ExactMatchIndex {
 public:
  // Makes room for about `values` keys at once (on an empty index), so
  // that adding them does not grow the table step by step.
  void reserve(std::size_t values);
  // Positions are added in increasing order.
  void add(const FormulaValue& value, std::size_t position);
  // A stored cell's value, read in place: a text's count is left alone.
  void add(const core::CellValue& cell, std::size_t position);
  // The first position holding a value with the key (the last with `last`).
  std::optional<std::size_t> find(const FormulaValue& value, bool last = false) const;
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::uint64_t bits = 0;  // number bits, boolean or error code; a text's offset in texts_
    std::uint32_t text_size = 0;
    std::uint32_t position = 0;
    std::uint32_t last_position = 0;
    std::uint8_t kind = 0;  // 0 number, 1 text, 2 boolean, 3 error, 4 blank
  };
  struct Probe {
    std::uint8_t kind = 0;
    std::uint64_t bits = 0;
    std::string text;  // lower-cased
    std::uint64_t hash = 0;
  };
  // The probe of `value` into `p` (its text's room reused).
  static void probe_into(const FormulaValue& value, Probe& p);
  static void probe_text(std::string_view text, Probe& p);
  static void finish_probe(Probe& p);
  void add_probe(std::size_t position);
  // The slot holding the key, or the free slot where it would go.
  std::size_t slot_for(const Probe& p) const;
  void grow();

  // A power of two in size, at most half full. A slot holds the low 32 bits
  // of its key's hash above and its entry's number + 1 below; 0 is free.
  std::vector<std::uint64_t> slots_;
  std::vector<Entry> entries_;
  MappedAhead entries_room_;  // the entries' reserved room, mapped as they fill it
  std::string texts_;
  Probe adding_;  // room for the probe of the value being added
};

// The non-blank values of a one-row or one-column rectangle in order, with
// their positions along it, whether they ascend or descend, and whether they
// are all of one kind: what approximate lookups halve over.
struct OrderedCandidates {
  std::vector<std::uint32_t> positions;
  std::vector<FormulaValue> values;
  bool ascending = true;
  bool descending = true;
  bool one_kind = true;
};

// What lookups keep of an array a calculation holds for its whole duration
// (another workbook's cached area), for its first row and its first
// column: the exact-match index and the ordered candidates, each built by
// the first search that needs it. The entry holds the array, so no other
// array can take its address while the entry stands.
struct HeldArrayLookups {
  explicit HeldArrayLookups(FormulaValue a) : array(std::move(a)) {}
  FormulaValue array;
  // [0] down the first column, [1] along the first row.
  BuiltOnce<ExactMatchIndex> match_index[2];
  BuiltOnce<OrderedCandidates> ordered[2];
};

// Other workbooks' cached cells read as arrays, each rectangle built once
// per calculation, and the lookup structures of those arrays by address.
struct ExternalAreas {
  ShardedMap<ExternalArea, BuiltOnce<FormulaValue>, ExternalAreaHash> arrays;
  ShardedMap<const FormulaArray*, HeldArrayLookups> lookups;
};

// The caches of one level of a calculation, shared by all its evaluations
// (nothing in the workbook changes until the level ends; the engine then
// starts a new cache, taking over the lookup indexes of the ranges the level
// did not write into). Ranges are never copied in here: functions read them
// in place. What is kept is what many evaluations reuse: exact-match
// indexes, used rectangles, parsed names, running sums. Entries are only
// added, shared without copies.
class EvalCache {
 public:
  EvalCache();
  EvalCache(const EvalCache&) = delete;
  EvalCache& operator=(const EvalCache&) = delete;

  // Fills the sheet-name index; call once before evaluation starts.
  void index_sheet_names(const core::Workbook& workbook);
  // A number no other cache of this process has: what a thread may keep
  // from an evaluation is told apart by it from what another cache (of
  // another calculation, at the same address) would give.
  std::uint64_t serial() const { return serial_; }
  const std::unordered_map<std::string, std::size_t>& sheet_name_index() const {
    return sheet_name_index_;
  }

  // Exact-match indexes of one-row or one-column rectangles of a sheet
  // (while the cell budget lasts); a one-cell rectangle is a column. Each is
  // built once, by the first evaluation that needs it.
  ShardedMap<core::SheetRange, BuiltOnce<ExactMatchIndex>, SheetRangeHash> reference_match_indexes;
  // The candidates of approximate table lookups, per one-row or one-column
  // rectangle (within the same budget).
  ShardedMap<core::SheetRange, BuiltOnce<OrderedCandidates>, SheetRangeHash> ordered_candidates;
  // The used rectangle of each sheet (none: an empty sheet), so that
  // whole-column and whole-row reads are clipped without rescanning a sheet.
  ShardedMap<std::size_t, std::optional<core::CellRange>> used_ranges;
  // Parsed formulas of defined names, keyed by the name's entry: a name
  // used by many cells is parsed once per calculation.
  ShardedMap<const void*, Expr> name_formulas;
  // Running sums of single columns for SUM, COUNT and AVERAGE of long
  // ranges.
  std::shared_ptr<RunningSums> running_sums = std::make_shared<RunningSums>();
  // The columns conditional aggregates select from (one-column rectangles,
  // within the cell budget), read into classes of equal values once several
  // formulas met them (a few formulas read their ranges in place).
  ShardedMap<core::SheetRange, functions::CriteriaColumnSlot, SheetRangeHash> criteria_columns;
  // Blocks of single columns for the small windows of range functions;
  // none unless the engine asks for them (only it knows that nothing a
  // level reads changes while the level runs).
  std::shared_ptr<ColumnValues> column_values;
  // Other workbooks' cached cells read as arrays, each rectangle built once
  // per calculation, with the indexes lookups search them by: nothing a
  // calculation does changes them, so the engine hands the same maps to
  // each level's cache (a whole-column lookup into another book would
  // otherwise build its array at every evaluation and scan the whole
  // column for a key the book does not hold).
  std::shared_ptr<ExternalAreas> external_areas = std::make_shared<ExternalAreas>();

  // The cells the exact-match indexes hold together at most: an index past
  // it is used once and not kept, so a calculation searching many large
  // ranges does not keep them all.
  static constexpr std::uint64_t kCellBudget = std::uint64_t{1} << 22;
  // Takes `cells` of the budget; false, taking nothing, when they do not fit.
  bool reserve_cells(std::uint64_t cells);
  // Gives back cells taken for an entry another thread stored first.
  void release_cells(std::uint64_t cells);
  // Whether nothing is kept at all (the engine then keeps the cache).
  bool empty() const;

  // Whether exact-match indexes, ordered candidates or criteria columns are
  // kept.
  bool holds_lookups() const {
    return !reference_match_indexes.empty() || !ordered_candidates.empty() || !criteria_columns.empty();
  }
  // Takes over the indexes, ordered candidates and criteria columns of `from` (a cache of the
  // same calculation whose level has ended) whose rectangles `changed` says
  // no cell was written into since, within this cache's budget: a lookup
  // into an unchanged range builds its index once per calculation.
  void keep_lookups_from(const EvalCache& from, FunctionRef<bool(const core::SheetRange&)> changed);

 private:
  std::unordered_map<std::string, std::size_t> sheet_name_index_;
  std::atomic<std::uint64_t> cells_{0};
  std::uint64_t serial_ = 0;
};

// Told of each area a reference worked out while the formula runs stands
// for (INDIRECT's text, OFFSET's move, a range between computed ends),
// before the area is read: what such a formula reads is known only then,
// and the calculation engine learns from it which formulas must have their
// results first. One observer serves one evaluation, on its thread.
class AreaObserver {
 public:
  virtual ~AreaObserver() = default;
  virtual void computed_area(const core::SheetRange& area) const = 0;
  // Told of every rectangle the evaluation reads cells of, whatever gave
  // its place (the formula's text, a computed reference, or a routine that
  // works one out itself), as it reads it: what checks the order of a
  // calculation sees each read, not only those a reference routine noted.
  virtual void read_area(const core::SheetRange&) const {}
};

// What one evaluation reads. Everything is borrowed for the duration of the
// evaluation; the evaluator changes none of it (it only fills the cache).
struct EvalContext {
  const WebServiceFn* web_service_fn = nullptr;
  const RtdFn* rtd_fn = nullptr;
  const ExternalFn* external_fn = nullptr;
  ImageSink* image_sink = nullptr;
  // Without a workbook cell reads give Empty and range reads an empty array.
  const core::Workbook* workbook = nullptr;
  std::size_t sheet = 0;  // the calculated cell's sheet: unnamed references read it
  EvalCache* eval_cache = nullptr;
  std::uint32_t row = 0;  // the calculated cell, zero-based
  std::uint16_t col = 0;
  // How many rows further down the tree's relative references read than
  // the tree holds them: a formula filled down shares one tree with its
  // column, each cell evaluating it at its own shift (row_at_shift). Only
  // the formula's own tree is read so: a defined name's tree is read at 0.
  std::int32_t row_shift = 0;
  // The values of the tree's literals for the calculated cell, by their
  // slots (NumberExpr::slot, StringExpr::slot): cells that differ only in
  // their constants share one tree, each giving its own. Null: the
  // literals as the tree holds them. Numbers as written, texts shared.
  const FormulaValue* constants = nullptr;
  // The names bound by the LET calls being evaluated, innermost first; they
  // live on the evaluating thread's stack, so each evaluation has its own.
  const detail::LetBinding* let_bindings = nullptr;
  // The values of defined names already worked out within the outermost
  // name being evaluated; on that evaluation's stack, like the bindings.
  detail::NameMemo* name_memo = nullptr;
  // A legacy formula (one a file does not mark as a dynamic array) outside
  // the arguments that take arrays: where one value is wanted, a reference
  // is intersected with the calculated cell's row or column.
  bool implicit_intersection = false;
  // Told of the areas computed references stand for (may be null).
  const AreaObserver* area_observer = nullptr;
  // Told of every rectangle read (may be null): given only where the order
  // of a calculation is checked, so that elsewhere a read costs one branch
  // never taken rather than a call.
  const AreaObserver* read_observer = nullptr;
  // The evaluating thread's count of nested evaluations, set by evaluate()
  // on the way in: found once per formula instead of at every node, since
  // a thread's own storage costs a call each time in a loaded module. A
  // context serves one evaluation on one thread, so it never meets another
  // thread's count.
  detail::NestingState* nesting = nullptr;
};

// Tells the evaluation's observer, if any, of the areas a computed
// reference stands for. The dispatcher calls it, for every reference a
// function works out (detail::reference_of, and the value of a function
// computing its reference) and every range between computed ends; routines
// never do.
void note_computed_areas(const EvalContext& ctx, const RefOutcome& ref);

// Tells the evaluation's observer, if any, of a rectangle about to be read:
// every read of cells goes through here (the context's reads below, and
// the range arguments read in place), so that none escapes the order check.
inline void note_read(const EvalContext& ctx, const core::SheetRange& area) {
  if (ctx.read_observer) [[unlikely]] ctx.read_observer->read_area(area);
}

// Whether the evaluation's workbook counts days from 1904 (without a
// workbook the 1900 system applies): the date system text read as a number
// is read in.
bool date_system_1904(const EvalContext& ctx);

// The most elements an array value may hold (as many as a spill may
// cover): a larger array is refused with an error value instead of
// exhausting memory. Ranges given to functions are read in place and know
// no such limit.
inline constexpr std::uint64_t kMaxArrayCells = std::uint64_t{1} << 24;

// The sheet a reference names: the current sheet without a name; with a
// cache the sheet-name index (exact, then without regard to ASCII case);
// without one the workbook's exact search. #REF! when nothing matches. The
// index is not checked against the worksheet count.
std::variant<std::size_t, FormulaValue> resolve_sheet_index(std::size_t current_sheet,
                                                            const EvalCache* cache,
                                                            const std::optional<std::string>& sheet_name,
                                                            const core::Workbook& workbook);

// The defined name a formula on `sheet` means by `written`, the text of a
// name node: a bare name as that sheet sees it (its own, else the
// workbook's); a name after a sheet ("Sheet2!Total", "'My Sheet'!Total")
// that sheet's own name only, the sheet found as references find it (exact,
// then without regard to ASCII case). Null when there is none.
const core::NamedRange* find_written_name(const core::Workbook& workbook, std::string_view written,
                                          std::size_t sheet);

// One cell as a formula value (a spilled cell reads its element).
FormulaValue read_cell_value(const EvalContext& ctx, const std::optional<std::string>& sheet_name,
                             std::uint32_t row, std::uint16_t col);
// What the file cached of another workbook's cells, for a sheet written
// "[book]Sheet" (the book by number or path): one cell's value, or an array
// of the rectangle (whole rows and columns cut to what was cached). None
// when the text names no sheet of a book the workbook links to; #REF! for a
// sheet the last update of the link could not read or the file cached
// nothing of. A cell the cache does not hold reads as blank.
std::optional<FormulaValue> external_area_value(const EvalContext& ctx, std::string_view sheet_text,
                                                std::uint32_t start_row, std::uint16_t start_col,
                                                std::uint32_t end_row, std::uint16_t end_col);
// How many arrays of other workbooks' cached cells this process has built:
// one per rectangle per calculation however many formulas read it (for
// tests and benchmarks).
std::uint64_t external_arrays_built();
// The value of another workbook's defined name written "[book]!Name", read
// through what the name refers to in that book; none when the text names
// no name of a linked book.
std::optional<FormulaValue> external_name_value(const EvalContext& ctx, std::string_view written);
// The same on a resolved sheet index (#REF! past the worksheet list).
FormulaValue read_cell_at(const EvalContext& ctx, std::size_t sheet, std::uint32_t row,
                          std::uint16_t col);

// A rectangle as an Array carrying its RangeSource: #REF! for an unknown
// sheet or an array too large to hold, an empty array without a workbook.
// Inverted rectangles give no rows.
FormulaValue read_range_value(const EvalContext& ctx, const std::optional<std::string>& sheet_name,
                              std::uint32_t start_row, std::uint16_t start_col, std::uint32_t end_row,
                              std::uint16_t end_col);
FormulaValue read_range_at(const EvalContext& ctx, const core::SheetRange& rect);

// The used rectangle of a sheet (through the cache when there is one); none
// for an empty sheet or a sheet past the worksheet list.
std::optional<core::CellRange> sheet_used_range(const EvalContext& ctx, std::size_t sheet);

// The first position along a one-row or one-column rectangle (a single cell
// counts as a column) whose value matches the lookup value by
// exact_match_equal (the last one with `last`): through the cached hash
// index with a cache, by a scan without one (both find the same position).
// None for a rectangle that is no vector or a sheet past the worksheet list.
std::optional<std::size_t> exact_match_in_reference(const FormulaValue& lookup, const core::SheetRange& rect,
                                                    const core::Workbook& workbook, EvalCache* cache,
                                                    bool last = false);

// What lookups keep of an array the calculation holds for its whole
// duration (another workbook's cached area read by read_range_value); null
// for any other array or value, and without a cache.
std::shared_ptr<const HeldArrayLookups> held_array_lookups(const EvalCache* cache, const FormulaValue& array);

// The first position along the first row (`along_row`) or column of an
// array the calculation holds whose value matches the lookup value by
// exact_match_equal (the last one with `last`), through the array's hash
// index, built once per calculation.
std::optional<std::size_t> exact_match_in_held_array(const FormulaValue& lookup, const HeldArrayLookups& held,
                                                     bool along_row, bool last = false);

// How many exact-match indexes this process has built: one per vector per
// calculation however many lookups probe it (for tests and benchmarks).
std::uint64_t exact_match_indexes_built();

// The values of a one-row or one-column rectangle, each with its position
// along it (a single cell counts as a column): f(position, value) for every
// cell that is not empty, in order. False when the rectangle is no vector or
// its sheet does not exist.
bool for_each_vector_value(const core::SheetRange& rect, const core::Workbook& workbook,
                           FunctionRef<void(std::uint64_t, const FormulaValue&)> f);

}  // namespace tabvell::formula
