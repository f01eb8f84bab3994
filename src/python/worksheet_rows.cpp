// Row reading from Python: Worksheet.get_rows_batch (the rows of one window
// as a list) and Worksheet.iterate_rows, whose RowIterator reads the sheet
// window by window, at most 1,000 sheet rows each, taking the workbook lock
// once per window and building the Python objects after its release.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "python/binding/convert.h"
#include "core/row_window.h"
#include "python/row_reader.h"
#include "python/values/rows.h"
#include "python/workbook.h"

namespace tabvell::py {

// The state of a RowIterator: its own handle on the sheet (so the workbook
// lives as long as the iterator, and a removed sheet is reported rather
// than another sheet read), the rows of the last window, and where the next
// window starts.
struct RowIteratorState {
  WorksheetHandle handle;
  std::vector<RowValue> buffer;
  std::size_t buffer_pos = 0;
  std::uint32_t next_row = 0;
  std::uint32_t end_row = 0;
  RowReadOptions options;
  bool exhausted = false;
};

}  // namespace tabvell::py

TABVELL_PY_DECLARE_CLASS(tabvell::py::RowIteratorState)

namespace tabvell::py {
namespace {

constexpr std::uint32_t kIteratorWindow = 1000;
constexpr std::uint32_t kMaxU32 = std::numeric_limits<std::uint32_t>::max();

// The ten options, in signature order after the positional parameters: the
// two value options and the two skip options take a bool; the include
// options a bool or None (None and an absent argument mean no).
constexpr std::size_t kOptionCount = 10;

PyResult<RowReadOptions> read_options(const Args& a, std::size_t first) {
  bool flags[kOptionCount] = {};
  for (std::size_t i = 0; i < kOptionCount; ++i) {
    const bool include_option = i >= 2 && i <= 7;
    const std::size_t slot = first + i;
    if (a[slot] == nullptr || (include_option && a[slot] == Py_None)) continue;
    TABVELL_TRY(flag, a.get(slot, &to_bool));
    flags[i] = flag;
  }
  return RowReadOptions{flags[0], flags[1], flags[2], flags[3], flags[4],
                        flags[5], flags[6], flags[7], flags[8], flags[9]};
}

// The text buffers of the last window read, kept for the next: a window's
// texts become strs and their buffers are let go at once, and buffers of a
// few megabytes made anew for every window cost more in fresh pages than
// the filling does. Only ever touched with the interpreter lock held.
class SpareTexts {
 public:
  // An empty batch holding the kept buffers.
  RowBatch batch() {
    RowBatch b;
    b.texts = std::move(texts_);
    b.bytes = std::move(bytes_);
    b.texts.clear();
    b.bytes.clear();
    return b;
  }
  // Keeps the batch's text buffers, unless they grew far beyond a window of
  // ordinary rows.
  void keep(RowBatch& b) {
    constexpr std::size_t kMaxBytes = std::size_t{32} << 20;
    if (b.bytes.capacity() + b.texts.capacity() * sizeof(RowBatch::Text) > kMaxBytes) return;
    texts_ = std::move(b.texts);
    bytes_ = std::move(b.bytes);
  }

 private:
  std::vector<RowBatch::Text> texts_;
  std::string bytes_;
};

SpareTexts& spare_texts() {
  static SpareTexts* const spare = new SpareTexts();  // never destroyed: used until the interpreter ends
  return *spare;
}

// Fills `batch` (empty) with the window's rows.
PyResult<void> build_rows_batch(const WorksheetHandle& handle, std::uint32_t start_row, std::uint32_t max_rows,
                                const RowReadOptions& options, RowBatch& batch) {
  return with_sheet_read(handle, [&](const core::Workbook& workbook,
                                     const core::Worksheet& sheet) -> PyResult<void> {
    read_row_window(workbook, sheet, start_row, max_rows, options, batch);
    return {};
  });
}

// The rows of a batch as the Python objects hold them: slices of one block
// in which each distinct text is one str, which every cell showing it shares.
PyResult<std::vector<RowValue>> batch_rows(RowBatch& batch) {
  if (batch.rows.empty()) return std::vector<RowValue>();
  TABVELL_TRY(block, RowBlock::make(batch));
  std::vector<RowValue> rows(block->row_count());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    rows[r] = RowValue{block->row_index(r), block, block->cells_begin(r), block->cells_end(r)};
  }
  return rows;
}

PyResult<OwnedRef> rows_to_py(RowBatch& batch) {
  TABVELL_TRY(rows, batch_rows(batch));
  TABVELL_TRY(list, py_list(rows.size()));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    TABVELL_TRY(row, create_py_object<RowValue>(std::move(rows[i])));
    list_set(list.get(), i, std::move(row));
  }
  return list;
}

PyResult<OwnedRef> get_rows_batch(PyObject* self, const Args& a) {
  TABVELL_TRY(handle, extract_py_ref<WorksheetHandle>(self));
  TABVELL_TRY(start_row, a.get(0, &to_u32));
  TABVELL_TRY(max_rows, a.get(1, &to_u32));
  TABVELL_TRY(options, read_options(a, 2));
  RowBatch batch = spare_texts().batch();
  TABVELL_TRY_VOID(build_rows_batch(*handle, start_row, max_rows, options, batch));
  PyResult<OwnedRef> rows = rows_to_py(batch);
  spare_texts().keep(batch);
  return rows;
}

PyResult<OwnedRef> iterate_rows(PyObject* self, const Args& a) {
  TABVELL_TRY(handle, extract_py_ref<WorksheetHandle>(self));
  TABVELL_TRY(options, read_options(a, 0));
  TABVELL_TRY(end_row, with_sheet_read(*handle, [](const core::Worksheet& sheet) -> PyResult<std::uint32_t> {
                return core::last_used_row(sheet);
              }));
  RowIteratorState state;
  state.handle = *handle;
  state.end_row = end_row;
  state.options = options;
  return create_py_object<RowIteratorState>(std::move(state));
}

PyResult<OwnedRef> iterator_iter(PyObject* self) { return OwnedRef::new_ref(self); }

// Hands out buffered rows; reads the next window when the buffer is spent.
// A window that fails leaves the state as it was, so the next step reads
// the same window again.
PyResult<OwnedRef> iterator_next(PyObject* self) {
  TABVELL_TRY(state, extract_py_ref_mut<RowIteratorState>(self));
  RowIteratorState& it = *state;
  for (;;) {
    if (it.buffer_pos < it.buffer.size()) {
      // Each buffered row is handed out once, so it moves into its object.
      return create_py_object<RowValue>(std::move(it.buffer[it.buffer_pos++]));
    }
    if (it.exhausted) return OwnedRef();
    if (it.next_row > it.end_row) {
      it.exhausted = true;
      it.buffer.clear();
      return OwnedRef();
    }
    std::uint32_t count = it.end_row - it.next_row + 1;
    if (count == 0) count = kMaxU32;  // the whole range of row numbers
    count = std::min(count, kIteratorWindow);
    RowBatch batch = spare_texts().batch();
    TABVELL_TRY_VOID(build_rows_batch(it.handle, it.next_row, count, it.options, batch));
    PyResult<std::vector<RowValue>> made = batch_rows(batch);
    spare_texts().keep(batch);
    TABVELL_TRY(rows, std::move(made));
    it.buffer = std::move(rows);
    it.buffer_pos = 0;
    if (!it.buffer.empty()) {
      const std::uint64_t after = std::uint64_t{it.buffer.back().index} + 1;
      it.next_row = static_cast<std::uint32_t>(std::min<std::uint64_t>(after, kMaxU32));
      if (after > kMaxU32) it.exhausted = true;  // the last row number was read
    } else {
      const std::uint64_t after = std::uint64_t{it.next_row} + count;
      it.next_row = static_cast<std::uint32_t>(std::min<std::uint64_t>(after, kMaxU32));
      if (after > kMaxU32) it.exhausted = true;
    }
  }
}

constexpr MethodItem kIteratorItems[] = {
    special<&iterator_iter>(ItemKind::kIter),
    special<&iterator_next>(ItemKind::kNext),
};

constexpr MethodItem kWorksheetRowItems[] = {
    method<&get_rows_batch>(
        "get_rows_batch",
        "get_rows_batch($self, start_row, max_rows, *, use_formatted_values=False, use_calculated_values=False, "
        "include_styles=None, include_merge_info=None, include_hyperlinks=None, include_comments=None, "
        "include_formulas=None, include_images=None, skip_empty_values=False, skip_blank_values=False)\n--\n\n"
        "Read up to max_rows sheet rows from start_row (0-based) as a list of Row,\n"
        "each holding its RowCell values in column order; rows with no cell to\n"
        "report are left out.\n"
        "\n"
        "Every RowCell.value is text: the stored value as text, its display text\n"
        "under the number format with use_formatted_values=True, or the text of\n"
        "the calculated value with use_calculated_values=True. For typed values\n"
        "(float, bool, str, None) call get_cell_at(row, col).to_python(), or\n"
        "get_calculated_value_at for formula results. The include_* options\n"
        "attach the cell's style, merge span, hyperlink, comment, formula text\n"
        "or IMAGE() result; skip_empty_values and skip_blank_values leave out\n"
        "cells without a value.\n"
        "\n"
        "Raises OverflowError if start_row or max_rows is negative or above 2**32-1."),
    method<&iterate_rows>(
        "iterate_rows",
        "iterate_rows($self, *, use_formatted_values=False, use_calculated_values=False, include_styles=None, "
        "include_merge_info=None, include_hyperlinks=None, include_comments=None, include_formulas=None, "
        "include_images=None, skip_empty_values=False, skip_blank_values=False)\n--\n\n"
        "Iterate over the sheet's rows from the first to the last used row, one\n"
        "Row at a time (read in windows of 1,000 rows); the options are those of\n"
        "get_rows_batch.\n"
        "\n"
        "Every RowCell.value is text (stored, formatted or calculated, as the\n"
        "options say). For typed values (float, bool, str, None) call\n"
        "get_cell_at(row.index, cell.col).to_python(), or get_calculated_value_at\n"
        "for formula results."),
};
const MethodBlockRegistration kWorksheetRowBlock(class_registry<WorksheetHandle>(), kWorksheetRowItems);

}  // namespace
}  // namespace tabvell::py

TABVELL_PY_DEFINE_CLASS(tabvell::py::RowIteratorState, "RowIterator", nullptr, nullptr)
static const tabvell::py::MethodBlockRegistration kRowIteratorBlock(
    tabvell::py::class_registry<tabvell::py::RowIteratorState>(), tabvell::py::kIteratorItems);
