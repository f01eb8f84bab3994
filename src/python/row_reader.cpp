#include "python/row_reader.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "core/cell_value.h"
#include "core/displayed_value.h"
#include "core/row_window.h"

namespace tabvell::py {
namespace {

const core::NumberFormat kGeneral = core::NumberFormat::general();

// Which text a value gave: slots indexed by a hash of the value's identity
// (a shared text's storage, a number's bits). A value meeting a slot that
// holds another is simply added again, so the cache stays bounded whatever
// the data; a slot whose value was found again is given one more chance
// before another value takes it, so the values a window shows many times (a
// date column, a list of prices) stay while the values met once (ids, sums)
// pass through. It starts once a window has a few dozen cells and grows
// with it, so that reading one small row costs no table.
class TextCache {
 public:
  static constexpr std::size_t kNone = 0;  // text 0, the empty text, is never cached

  // The text remembered for `key`, or else the one `add` makes (kNone for
  // none), then remembered in the key's slot unless the value there was
  // found again since it came (it is spared once instead).
  template <class Add>
  std::size_t text_of(std::uint64_t key, Add&& add) {
    if (slots_.empty()) return add();
    Slot& s = slot(key);
    if (s.key == key && s.text != kNone) {
      s.chances = kChances;
      return s.text;
    }
    const std::size_t text = add();
    if (text == kNone) return text;
    if (s.chances != 0) {
      --s.chances;
    } else {
      s = Slot{key, text, 0};
    }
    return text;
  }
  void prefetch(std::uint64_t key) const {
    if (!slots_.empty()) __builtin_prefetch(&slot(key));
  }

  // Makes or grows (and forgets) the table once the window has far more
  // cells than slots.
  void fit(std::size_t cells) {
    if (cells < kFirstCells || cells <= 2 * slots_.size() || slots_.size() >= kMaxSlots) return;
    std::size_t size = slots_.empty() ? kMinSlots : slots_.size();
    while (size < kMaxSlots && 2 * size < cells) size *= 4;
    size = std::min(size, kMaxSlots);
    slots_.assign(size, Slot{});
    shift_ = 64 - std::countr_zero(size);
  }

 private:
  // The values met in its slot that a value found again outlasts: a date
  // or a price shown every few thousand rows stays while the values met
  // once between its showings pass through its slot.
  static constexpr unsigned kChances = 3;
  struct Slot {
    std::uint64_t key = 0;
    std::size_t text : 62 = kNone;
    unsigned chances : 2 = 0;  // values it is spared for, from being found again
  };
  static constexpr std::size_t kFirstCells = 32;
  static constexpr std::size_t kMinSlots = 64;
  // 256 KB of slots, which stay in a core's second-level cache while the
  // window's cells stream by: a table four times larger missed it at most
  // look-ups, which cost more than the texts its extra slots shared (the
  // rows of 1,000,000 mixed cells: 14% of the windows' time).
  static constexpr std::size_t kMaxSlots = 16384;

  Slot& slot(std::uint64_t key) { return slots_[(key * 0x9E3779B97F4A7C15ull) >> shift_]; }
  const Slot& slot(std::uint64_t key) const { return slots_[(key * 0x9E3779B97F4A7C15ull) >> shift_]; }

  std::vector<Slot> slots_;
  unsigned shift_ = 64;
};

class RowsBuilder {
 public:
  RowsBuilder(const core::Workbook& workbook, const core::Worksheet& sheet, const RowReadOptions& options,
              std::uint64_t last_row, RowBatch& batch)
      : sheet_(sheet), o_(options), date_1904_(workbook.settings.date_1904), last_row_(last_row), batch_(batch) {
    attach_ = o_.include_styles || o_.include_merge_info || o_.include_hyperlinks || o_.include_comments ||
              o_.include_formulas || o_.include_images;
    plain_values_ = !o_.use_formatted_values && !o_.skip_empty_values && !o_.skip_blank_values;
  }

  // One row of the window: its cells left out by the skip options dropped,
  // the row itself dropped when none is left.
  void add_row(std::uint32_t index, std::span<const core::WindowCell> cells) {
    const std::size_t first = open_row(index, cells.size());
    for (const core::WindowCell& cell : cells) {
      if (add_cell(cell.col, *cell.value, cell.style) && attach_) batch_.extras.push_back(attachments(index, cell));
    }
    close_row(index, first);
  }

  // The same for the rows of stored cells as the store holds them, when no
  // fact is attached (so no position but a stored cell's is reported): the
  // cells whose value is Empty are no positions, a spilled cell reads as
  // its element. The caches' slots lie all over their tables, so a row's
  // are asked for while the row before it is read, and the row is read at
  // the next call (or at finish_stored_rows).
  void add_stored_row(std::uint32_t index, std::span<const core::CellStorage::Entry> entries) {
    for (const core::CellStorage::Entry& e : entries) {
      if (e.value.kind() == core::CellValueKind::Number) {
        numbers_.prefetch(std::bit_cast<std::uint64_t>(e.value.as_number()));
      } else if (e.value.kind() == core::CellValueKind::Text) {
        shared_.prefetch(reinterpret_cast<std::uintptr_t>(e.value.text_identity()));
      }
    }
    finish_stored_rows();
    pending_index_ = index;
    pending_ = entries;
  }
  void finish_stored_rows() {
    if (pending_.empty()) return;
    const std::size_t first = open_row(pending_index_, pending_.size());
    if (plain_values_) {
      // Every cell with a value as it stores it: the loop most windows run.
      for (const core::CellStorage::Entry& e : pending_) {
        if (!e.value.is_empty()) batch_.cells.emplace_back(value_text(sheet_.resolved_value(e.value)), e.col);
      }
    } else {
      for (const core::CellStorage::Entry& e : pending_) {
        if (!e.value.is_empty()) add_cell(e.col, sheet_.resolved_value(e.value), e.style);
      }
    }
    close_row(pending_index_, first);
    pending_ = {};
  }

  bool attaches() const { return attach_; }

 private:
  std::size_t open_row(std::uint32_t index, std::size_t cells) {
    if (!started_) start(index, cells);
    const std::size_t first = batch_.cells.size();
    numbers_.fit(first + cells);
    shared_.fit(first + cells);
    return first;
  }
  void close_row(std::uint32_t index, std::size_t first) {
    if (batch_.cells.size() != first) batch_.rows.push_back({index, batch_.cells.size()});
  }

  // One cell's text, unless the skip options leave it out (false then).
  bool add_cell(std::uint16_t col, const core::CellValue& value, std::uint32_t style_index) {
    if ((o_.skip_blank_values && core::cell_value_is_blank(value)) || (o_.skip_empty_values && value.is_empty())) {
      return false;
    }
    // The value as read is already the calculated one (a formula's stored
    // result, a spilled cell's element), so use_calculated_values reads
    // the same text; displayed text goes through the cell's number format.
    std::size_t text = 0;
    if (o_.use_formatted_values) {
      const core::Style* style = style_index != 0 ? sheet_.cells().style_pool().get(style_index) : nullptr;
      text = add_text(core::format_cell_value(value, style ? style->number_format : kGeneral, sheet_.display_locale(),
                                              date_1904_));
    } else {
      text = value_text(value);
    }
    batch_.cells.push_back(RowBatch::Cell(text, col));
    return true;
  }

  // Sizes the batch once, from its first row, for the rest of the window
  // looking alike: growing a vector of a hundred thousand cells step by
  // step costs more than filling it. Never more cells than the sheet stores.
  void start(std::uint32_t first_row, std::size_t row_cells) {
    started_ = true;
    const std::uint64_t rows = last_row_ - first_row + 1;
    const std::uint64_t stored = sheet_.cells().cell_count();
    const std::uint64_t cells = std::min<std::uint64_t>(std::max<std::uint64_t>(rows * row_cells, row_cells),
                                                        std::max<std::uint64_t>(stored, row_cells));
    batch_.cells.reserve(cells);
    // The caches too, at once: growing one on the way forgets what it holds.
    numbers_.fit(cells);
    shared_.fit(cells);
    batch_.texts.reserve(cells + 1);
    batch_.texts.push_back(RowBatch::Text::copied(0, 0));  // the empty text
    batch_.bytes.reserve(cells * 4);
    batch_.rows.reserve(std::min<std::uint64_t>(rows, cells));
  }

  std::size_t add_text(std::string_view text) {
    if (text.empty()) return 0;
    const std::size_t offset = batch_.bytes.size();
    batch_.bytes += text;
    batch_.texts.push_back(RowBatch::Text::copied(offset, text.size()));
    return batch_.texts.size() - 1;
  }

  // The text of a stored value (as cell_value_to_text words it), each
  // shared text and each number once as far as the caches remember.
  std::size_t value_text(const core::CellValue& value) {
    switch (value.kind()) {
      case core::CellValueKind::Empty:
      case core::CellValueKind::SpillTarget: return 0;
      case core::CellValueKind::Number: {
        const double number = value.as_number();
        return numbers_.text_of(std::bit_cast<std::uint64_t>(number), [&] {
          // Its text is written when its str is made, outside the lock.
          batch_.texts.push_back(RowBatch::Text::number(number));
          return batch_.texts.size() - 1;
        });
      }
      case core::CellValueKind::Text: {
        // One shared text is one block of storage: its address names it.
        const auto key = reinterpret_cast<std::uintptr_t>(value.text_identity());
        if (key == 0) return 0;
        return shared_.text_of(key, [&] { return add_text(value.text_view()); });
      }
      case core::CellValueKind::Boolean: {
        std::size_t& known = value.as_boolean() ? true_text_ : false_text_;
        if (known == 0) known = add_text(value.as_boolean() ? "TRUE" : "FALSE");
        return known;
      }
      case core::CellValueKind::Error:
      case core::CellValueKind::RichText: {
        scratch_.clear();
        core::append_cell_value_text(scratch_, value);
        return add_text(scratch_);
      }
    }
    return 0;
  }

  std::shared_ptr<const RowCellExtras> attachments(std::uint32_t row, const core::WindowCell& cell) {
    RowCellExtras e;
    bool any = false;
    if (o_.include_styles && cell.style != 0) {
      if (const core::Style* s = sheet_.cells().style_pool().get(cell.style)) {
        e.style = *s;
        any = true;
      }
    }
    if (o_.include_merge_info) {
      if (cell.merge.span) {
        e.merge_span = cell.merge.span;
        any = true;
      }
      if (cell.merge.secondary) e.merged_secondary = any = true;
    }
    if (cell.hyperlink != nullptr) {
      e.hyperlink = *cell.hyperlink;
      any = true;
    }
    if (cell.formula != nullptr) {
      e.formula = cell.formula->text;
      any = true;
    }
    if (cell.comment != nullptr) {
      e.comment = comment_to_py(*cell.comment);
      any = true;
    }
    if (o_.include_images) {
      if (std::optional<core::CalculationImage> image = sheet_.calculation_image_at(row, cell.col)) {
        e.image = std::move(*image);
        any = true;
      }
    }
    if (!any) return nullptr;
    return std::make_shared<const RowCellExtras>(std::move(e));
  }

  const core::Worksheet& sheet_;
  const RowReadOptions& o_;
  const bool date_1904_;
  const std::uint64_t last_row_;
  bool attach_ = false;
  bool plain_values_ = false;  // no skip option and no formatted values
  bool started_ = false;
  RowBatch& batch_;
  TextCache numbers_;
  TextCache shared_;
  std::size_t true_text_ = 0;
  std::size_t false_text_ = 0;
  std::string scratch_;
  std::uint32_t pending_index_ = 0;  // a stored row not yet read, with its cells
  std::span<const core::CellStorage::Entry> pending_;
};

}  // namespace

void read_row_window(const core::Workbook& workbook, const core::Worksheet& sheet, std::uint32_t start_row,
                     std::uint32_t max_rows, const RowReadOptions& options, RowBatch& batch) {
  if (max_rows == 0) return;
  const std::uint64_t last = std::min<std::uint64_t>(std::uint64_t{start_row} + max_rows - 1,
                                                     std::numeric_limits<std::uint32_t>::max());
  RowsBuilder rows(workbook, sheet, options, last, batch);
  core::RowWindowOptions window_options;
  window_options.styled_cells = options.include_styles;
  window_options.merges = options.include_merge_info;
  window_options.hyperlinks = options.include_hyperlinks;
  window_options.formulas = options.include_formulas;
  window_options.comments = options.include_comments;
  if (!rows.attaches() && !options.include_styles && !options.include_merge_info && !options.include_hyperlinks &&
      !options.include_formulas) {
    // Only stored cells with a value are positions: read straight from the
    // store's rows.
    sheet.cells().for_each_stored_row(start_row, last, [&](std::uint32_t row, auto entries) {
      rows.add_stored_row(row, entries);
      return true;
    });
    rows.finish_stored_rows();
    return;
  }
  core::RowWindow window(sheet, start_row, last, window_options);
  while (window.next()) rows.add_row(window.row(), window.cells());
}

}  // namespace tabvell::py
