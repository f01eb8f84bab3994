/*
 * Numbers the distinct cell texts of a workbook, writes them as the shared strings XML, and writes
 * rich-text runs. Each sheet is scanned in blocks of rows, on several threads when it is large,
 * and each block first numbers its texts for itself. The blocks are then merged one after another
 * into a single index for the whole workbook, and their cell numbers are rewritten to match. Texts
 * are handled as views of what the cells give out, so the workbook must stay unchanged while the
 * table is built.
 */
#include "xlsx/writer/shared_strings.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <unordered_map>

#include "base/number_text.h"
#include "xlsx/writer/part_writing.h"

namespace tabvell::xlsx {

namespace {

using TextIndex = std::unordered_map<std::string_view, std::uint32_t>;

// The Text cells of one block of rows: the block's distinct texts in order of
// first appearance, each cell's number in that list, and where each row page
// starts in the block's cells.
struct BlockTexts {
  std::vector<std::string_view> distinct;
  // One entry per Text cell in the order visited; cells of other kinds have none.
  std::vector<std::uint32_t> cells;
  std::vector<std::pair<std::size_t, std::uint32_t>> page_starts;  // (page, first cell)
  bool spill_target = false;
};

// Both row bounds are inclusive. Cells reading "a", "b", "a" give the distinct list a, b and the
// cell numbers 0, 1, 0.
void scan_block(const core::CellStorage& storage, std::uint64_t first, std::uint64_t last, BlockTexts& out) {
  TextIndex local;
  // A value no real page has, so the first Text cell opens a page.
  std::size_t page = static_cast<std::size_t>(-1);
  storage.for_each_cell_in_rows(first, last,
                                [&](std::uint32_t row, std::uint16_t, const core::CellValue& value, std::uint32_t) {
    if (value.kind() != core::CellValueKind::Text) {
      out.spill_target = out.spill_target || value.is_spill_target();
      return;
    }
    const std::size_t p = row / SavedStringTable::kRowsPerBlock;
    // Needs rows in ascending order: a page is recorded when it differs from the one before, so
    // pages without Text cells get no entry.
    if (p != page) {
      out.page_starts.emplace_back(p, static_cast<std::uint32_t>(out.cells.size()));
      page = p;
    }
    const std::string_view text = value.text_view();
    // The list's size is the next free number; it is used only when the text is new, else the
    // earlier number stands.
    const auto [it, added] = local.try_emplace(text, static_cast<std::uint32_t>(out.distinct.size()));
    if (added) out.distinct.push_back(text);
    out.cells.push_back(it->second);
  });
}

// Below this many cells a sheet is scanned as one block.
constexpr std::uint64_t kParallelCells = 65536;
// A whole multiple of the page size, so that no page is split between two blocks.
constexpr std::uint32_t kBlockRows = 16 * SavedStringTable::kRowsPerBlock;

}  // namespace

// Scans in parallel, merges in sequence, then renumbers in parallel. The merge must be sequential
// because all blocks share the index, and its order decides the numbers.
SavedStringTable build_saved_string_table(const core::Workbook& workbook,
                                          std::span<const std::optional<core::CellRange>> used_ranges) {
  SavedStringTable table;
  TextIndex index;
  table.cell_indexes.reserve(workbook.worksheet_count());
  for (std::size_t i = 0; i < workbook.worksheet_count(); ++i) {
    const core::Worksheet& sheet = workbook.worksheets()[i];
    std::vector<std::uint32_t>& cells = table.cell_indexes.emplace_back();
    std::vector<std::uint32_t>& starts = table.block_starts.emplace_back();
    const std::optional<core::CellRange> bounds =
        i < used_ranges.size() ? used_ranges[i] : sheet.cells().cell_bounds();
    // The sheet's two lists were added above, so an empty sheet still holds its place and later
    // sheets keep their positions.
    if (!bounds) continue;
    // Blocks of rows scanned on the worker pool; their texts are then taken
    // in block order, which keeps the order of first appearance.
    const std::uint64_t first = bounds->start.row / kBlockRows * std::uint64_t{kBlockRows};
    const std::uint64_t last = bounds->end.row;
    const std::size_t n = sheet.cells().cell_count() < kParallelCells
                              ? 1
                              : static_cast<std::size_t>((last - first) / kBlockRows + 1);
    // One slot per block, so the parallel scans share no output.
    std::vector<BlockTexts> blocks(n);
    auto scan = [&](std::size_t b) {
      // A single block covers every row and does not depend on the bounds.
      const std::uint64_t from = n == 1 ? 0 : first + b * kBlockRows;
      const std::uint64_t to = n == 1 ? core::kMaxRow : std::min<std::uint64_t>(from + kBlockRows - 1, last);
      scan_block(sheet.cells(), from, to, blocks[b]);
    };
    if (n == 1) {
      scan(0);
    } else {
      tbb::parallel_for(std::size_t{0}, n, scan);
    }
    // Where each block's cells begin in the sheet's list: blocks of 3, 0 and 5 cells give 0, 3, 3,
    // 8.
    std::vector<std::size_t> offsets(n + 1, 0);
    std::vector<std::vector<std::uint32_t>> global_ids(n);
    for (std::size_t b = 0; b < n; ++b) {
      offsets[b + 1] = offsets[b] + blocks[b].cells.size();
      table.spill_targets = table.spill_targets || blocks[b].spill_target;
      // Maps the block's numbers to the workbook's. If the table holds only y and the block lists
      // x, y, then x becomes 1 and y stays 0.
      for (const std::string_view text : blocks[b].distinct) {
        const auto [it, added] = index.try_emplace(text, static_cast<std::uint32_t>(table.texts.size()));
        if (added) table.texts.push_back(text);
        global_ids[b].push_back(it->second);
      }
      // Pages skipped by the scan take the start of the next page that has texts: starts of 0 for
      // page 0 and 10 for page 3 give 0, 10, 10, 10.
      for (const auto& [page, at] : blocks[b].page_starts) {
        while (starts.size() <= page) starts.push_back(static_cast<std::uint32_t>(offsets[b] + at));
      }
    }
    // Sized before the parallel step, in which each block writes only its own stretch.
    cells.resize(offsets[n]);
    auto remap = [&](std::size_t b) {
      std::uint32_t* out = cells.data() + offsets[b];
      for (const std::uint32_t local : blocks[b].cells) *out++ = global_ids[b][local];
    };
    if (n == 1) {
      remap(0);
    } else {
      tbb::parallel_for(std::size_t{0}, n, remap);
    }
  }
  return table;
}

// The result belongs to the row's page, not to the row itself. A row beyond the last recorded page
// gets the end of the list, and an unknown sheet gets 0.
std::size_t SavedStringTable::first_index_at(std::size_t sheet, std::uint32_t row) const {
  if (sheet >= cell_indexes.size()) return 0;
  const std::size_t block = row / kRowsPerBlock;
  const auto& starts = block_starts[sheet];
  return block < starts.size() ? starts[block] : cell_indexes[sheet].size();
}

// Only the two ends count: " a" needs it, "a b" does not. The test for empty comes first because
// front() and back() need a character.
bool needs_space_preserve(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
  return !text.empty() && (blank(text.front()) || blank(text.back()));
}

namespace {

void append_t(std::string& out, std::string_view text) {
  out.append(needs_space_preserve(text) ? "<t xml:space=\"preserve\">" : "<t>");
  xml::append_escaped(out, text, xml::kXStringText);
  out.append("</t>");
}

}  // namespace

std::string shared_strings_part(const SavedStringTable& table) {
  xml::Writer w = part_xml_writer();
  std::size_t bytes = 256;
  // An estimate to avoid regrowth: the plain tags around a text take 16 characters, and escapes
  // may add more.
  for (std::string_view t : table.texts) bytes += t.size() + 20;
  w.reserve(bytes);
  w.declaration();
  w.start_element("sst");
  w.attribute("xmlns", kMainNamespace);
  w.attribute_uint("count", table.texts.size());
  w.attribute_uint("uniqueCount", table.texts.size());
  std::string& out = w.raw_buffer();
  for (std::string_view text : table.texts) {
    out.append("<si>");
    append_t(out, text);
    out.append("</si>");
  }
  w.end_element("sst");
  return w.take();
}

void write_run_properties(xml::Writer& w, std::span<const core::RichTextRun> runs) {
  for (const core::RichTextRun& run : runs) {
    w.start_element("r");
    if (run.font) {
      const core::RunFont& f = *run.font;
      w.start_element("rPr");
      // Three states: absent writes nothing, true the bare element, false the element with
      // val="0".
      auto flag = [&](std::string_view name, const std::optional<bool>& value) {
        if (!value) return;
        w.empty_element(name);
        if (!*value) w.attribute_raw("val", "0");
      };
      flag("b", f.bold);
      flag("i", f.italic);
      if (f.strikethrough.value_or(false)) w.empty_element("strike");
      if (f.underline && *f.underline != core::UnderlineStyle::None) {
        w.empty_element("u");
        // A bare element already means a single underline.
        if (*f.underline != core::UnderlineStyle::Single) w.attribute("val", core::enum_name(*f.underline));
      }
      if (f.vertical_align) {
        w.empty_element("vertAlign");
        w.attribute("val", core::enum_name(*f.vertical_align));
      }
      if (f.size) {
        w.empty_element("sz");
        w.attribute_raw("val", xsd_double(*f.size));
      }
      if (f.color) write_color_element(w, "color", *f.color, AutoColor::kAutoAttribute);
      if (f.name) {
        w.empty_element("rFont");
        w.attribute("val", *f.name);
      }
      if (f.family) {
        w.empty_element("family");
        w.attribute_uint("val", *f.family);
      }
      if (f.charset) {
        w.empty_element("charset");
        w.attribute_uint("val", *f.charset);
      }
      if (f.scheme) {
        w.empty_element("scheme");
        w.attribute("val", *f.scheme);
      }
      w.end_element("rPr");
    }
    append_t(w.raw_buffer(), run.text);
    w.end_element("r");
  }
}

}  // namespace tabvell::xlsx
