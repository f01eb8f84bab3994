// The criteria columns the conditional aggregates of one calculation share
// (COUNTIFS, SUMIFS and the rest, when their ranges are columns side by
// side): a column of a sheet read once into classes of equal values (each
// distinct value once, every row its class), so that a criterion is tested
// once per distinct value instead of once per row, and the rows of each
// class are listed, so that the criterion selecting the fewest rows drives
// the walk. Many formulas over the same columns then cost what they select,
// not the length of the columns.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formula/eval/call_args.h"
#include "formula/eval/value.h"

namespace tabvell::core {
class Worksheet;
}

namespace tabvell::formula {
struct EvalContext;
}

namespace tabvell::formula::functions {

class Criterion;

class CriteriaColumn {
 public:
  // Rows [first, first + count) of the columns `cols` (ascending, distinct)
  // of sheet `sheet`, read as a range argument reads them (a spilled cell as
  // its element), in one pass over the rows: one column per entry of `cols`.
  static std::vector<CriteriaColumn> read(const EvalContext& ctx, const core::Worksheet& ws, std::size_t sheet,
                                          std::uint32_t first, std::span<const std::uint16_t> cols,
                                          std::uint32_t count);
  CriteriaColumn() = default;
  CriteriaColumn(CriteriaColumn&&) noexcept = default;
  CriteriaColumn& operator=(CriteriaColumn&&) noexcept = default;

  std::uint32_t size() const { return static_cast<std::uint32_t>(ids_.size()); }
  // A number no other column read in this process has: what keys name a
  // column by (an address may be reused once a column is let go).
  std::uint64_t serial() const { return serial_; }
  // The class of a position; class 0 is the empty cell.
  std::uint32_t class_at(std::uint32_t position) const { return ids_[position]; }
  // The value of a class, as an element.
  Element element(std::uint32_t id) const;
  // How many positions a class holds.
  std::uint32_t rows_in(std::uint32_t id) const { return counts_[id]; }
  // The positions of a class, ascending.
  std::span<const std::uint32_t> rows_of(std::uint32_t id) const;

  // The classes a criterion selects: found by the criterion's value when it
  // is an equality (its number, or a text without wildcards) and the column
  // has many classes; otherwise every class is tested. Either way each class
  // is tested with the criterion itself. `bits` gets one byte per class
  // when every class was tested (empty otherwise); `ids` lists the classes
  // selected when `bits` is empty.
  void select(const Criterion& criterion, std::vector<std::uint8_t>& bits, std::vector<std::uint32_t>& ids) const;

  // The positions a call selected, kept under a key naming the columns and
  // classes it selected (`remembered` gives them to the calls that select
  // alike): `remember` keeps them while those kept stay within a few times
  // the column's size, and gives them back either way.
  std::shared_ptr<const std::vector<std::uint32_t>> remembered(const std::vector<std::uint64_t>& key) const;
  std::shared_ptr<const std::vector<std::uint32_t>> remember(std::vector<std::uint64_t> key,
                                                             std::vector<std::uint32_t> positions) const;

  // Columns with at most this many classes have every class tested.
  static constexpr std::uint32_t kTestEveryClass = 4096;

 private:
  class Reader;
  struct Value {
    FormulaValue::Kind kind = FormulaValue::Kind::Empty;
    bool boolean = false;
    CellError error = CellError::Null;
    double number = 0;
    std::string_view text;
    const FormulaValue* nested = nullptr;
  };
  // The classes whose value may equal a criterion's number or text (a
  // superset: each is then tested).
  void candidates(const Criterion& criterion, std::vector<std::uint32_t>& out) const;

  // What is built when first needed, by whichever thread needs it first.
  struct Lazy {
    std::once_flag rows_once;
    std::vector<std::uint32_t> row_offsets, rows;  // positions grouped by class
    std::once_flag lookups_once;
    std::unordered_map<std::string, std::vector<std::uint32_t>> by_lower_text;
    std::vector<std::pair<double, std::uint32_t>> numbers;  // numbers and booleans (1, 0), sorted
    std::vector<std::uint32_t> other_classes;  // booleans, errors, arrays and the empty cell
    // Positions selected by calls, by their key.
    struct KeyHash {
      std::size_t operator()(const std::vector<std::uint64_t>& key) const noexcept;
    };
    std::mutex selected_mutex;
    std::unordered_map<std::vector<std::uint64_t>, std::shared_ptr<const std::vector<std::uint32_t>>, KeyHash>
        selected;
    std::uint64_t selected_positions = 0;
  };

  std::uint64_t serial_ = 0;
  std::vector<std::uint32_t> ids_;     // per position
  std::vector<Value> classes_;         // per class
  std::vector<std::uint32_t> counts_;  // positions per class
  std::deque<FormulaValue> held_;      // values read through the evaluator
  std::unique_ptr<Lazy> lazy_ = std::make_unique<Lazy>();
};

// A criteria column of a calculation's cache: how often formulas met it,
// and the column once read. Reading a column costs about two walks over it,
// so it is read the third time it is met: formulas few enough to walk their
// ranges pay no more than a third over walking them.
class CriteriaColumnSlot {
 public:
  static constexpr std::uint32_t kReadAtMeeting = 3;

  // Counts a meeting; true once the column is to be read.
  bool meet() const { return uses_.fetch_add(1, std::memory_order_relaxed) + 1 >= kReadAtMeeting; }
  // The column, or null when it is not read yet.
  const CriteriaColumn* column() const { return column_.load(std::memory_order_acquire); }
  // Held while the column is read, so that it is read once.
  std::mutex& reading() const { return reading_; }
  void publish(CriteriaColumn column) const {
    owned_ = std::make_unique<CriteriaColumn>(std::move(column));
    column_.store(owned_.get(), std::memory_order_release);
  }

 private:
  mutable std::atomic<std::uint32_t> uses_{0};
  mutable std::mutex reading_;
  mutable std::unique_ptr<CriteriaColumn> owned_;
  mutable std::atomic<const CriteriaColumn*> column_{nullptr};
};

}  // namespace tabvell::formula::functions
