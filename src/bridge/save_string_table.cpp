#include "bridge/save_string_table.h"

#include <tbb/parallel_for.h>

#include "bridge/sheet_write_plan.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_map>

namespace tabvell::bridge {

namespace {

using TextIndex = std::unordered_map<std::string_view, std::uint32_t>;

// Texts numbered by first appearance, in one table that allocates only as
// it doubles: open addressing over a power-of-two array at most half full,
// each slot the text's view, its hash and its number. Texts are found by
// their storage first: cells that share one text (a shared string read, a
// value copied) point at the same bytes, and a small fixed cache of the
// storage met last gives their number without hashing the bytes again, so
// a save costs its cells plus its distinct texts, however long they are. A
// cache slot another storage took costs a hash, never a wrong number.
class TextNumbers {
 public:
  static std::uint64_t hash_of(std::string_view text) {
    const std::uint64_t h = std::hash<std::string_view>{}(text);
    return h == 0 ? 1 : h;  // 0 marks a free slot
  }

  // The number of a text met before at this storage, when the cache still
  // holds it.
  std::optional<std::uint32_t> stored(std::string_view text) const {
    if (seen_.empty()) return std::nullopt;
    const Seen& seen = seen_[seen_slot(text.data())];
    if (seen.data == text.data() && seen.size == text.size() && seen.data != nullptr) return seen.number;
    return std::nullopt;
  }
  void remember(std::string_view text, std::uint32_t number) {
    if (seen_.empty()) seen_.resize(kSeenSlots);
    seen_[seen_slot(text.data())] = Seen{text.data(), text.size(), number};
  }

  // The number of `text`, whose hash_of is `hash`; `next` when it is new.
  std::pair<std::uint32_t, bool> number(std::string_view text, std::uint64_t hash, std::uint32_t next) {
    if (slots_.empty()) slots_.resize(kFirstSlots);
    std::size_t mask = slots_.size() - 1;
    std::size_t i = hash & mask;
    for (; slots_[i].hash != 0; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (s.hash == hash && s.size == text.size() &&
          (s.data == text.data() || text.empty() || std::memcmp(s.data, text.data(), text.size()) == 0)) {
        return {s.number, false};
      }
    }
    slots_[i] = Slot{hash, text.data(), static_cast<std::uint32_t>(text.size()), next};
    if (++count_ * 2 > slots_.size()) grow();
    return {next, true};
  }

 private:
  static constexpr std::size_t kFirstSlots = 256;
  static constexpr std::size_t kSeenSlots = 1024;
  struct Slot {
    std::uint64_t hash = 0;
    const char* data = nullptr;
    std::uint32_t size = 0;
    std::uint32_t number = 0;
  };
  struct Seen {
    const char* data = nullptr;
    std::size_t size = 0;
    std::uint32_t number = 0;
  };
  static std::size_t seen_slot(const char* data) {
    return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(data) * 0x9E3779B97F4A7C15ull) >> 54);
  }
  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
      if (s.hash == 0) continue;
      std::size_t i = s.hash & mask;
      while (slots_[i].hash != 0) i = (i + 1) & mask;
      slots_[i] = s;
    }
  }

  std::vector<Slot> slots_;
  std::size_t count_ = 0;
  std::vector<Seen> seen_;  // kSeenSlots once a storage is remembered
};

// The Text cells of one block of rows: the block's distinct texts in order of
// first appearance, each cell's number in that list, and where each row page
// starts in the block's cells.
struct BlockTexts {
  std::vector<std::string_view> distinct;
  std::vector<std::uint64_t> hashes;  // TextNumbers::hash_of each distinct text
  std::vector<std::uint32_t> cells;
  // The block's formulas kept as text: each one's place in the sheet's
  // list and its number in `distinct`.
  std::vector<std::pair<std::size_t, std::uint32_t>> as_text;
  std::vector<std::pair<std::size_t, std::uint32_t>> page_starts;  // (page, first cell)
  bool spill_target = false;
  bool rich_text = false;
};

// `as_text` is the sheet's list of formulas kept as text (by position).
void scan_block(const core::Worksheet& sheet, std::uint64_t first, std::uint64_t last,
                std::span<const core::PositionedValue> shown, std::span<const FormulaAsText> as_text,
                BlockTexts& out) {
  const core::CellStorage& storage = sheet.cells();
  const bool formulas = sheet.formula_count() != 0;
  TextNumbers local;
  std::size_t page = static_cast<std::size_t>(-1);
  // The values a save shows in place of stored ones, from the block's first
  // row on, in the order the cells are met.
  auto next_shown = std::lower_bound(shown.begin(), shown.end(), first,
                                     [](const core::PositionedValue& v, std::uint64_t row) { return v.row < row; });
  const auto number_of = [&](std::string_view text) {
    if (const std::optional<std::uint32_t> known = local.stored(text)) return *known;
    const std::uint64_t hash = TextNumbers::hash_of(text);
    const auto [number, added] = local.number(text, hash, static_cast<std::uint32_t>(out.distinct.size()));
    if (added) {
      out.distinct.push_back(text);
      out.hashes.push_back(hash);
    }
    local.remember(text, number);
    return number;
  };
  // A formula kept as text takes its text's number where it stands, as the
  // text cell it is read back as.
  const auto block_as_text = as_text.subspan(static_cast<std::size_t>(
      std::lower_bound(as_text.begin(), as_text.end(), first,
                       [](const FormulaAsText& f, std::uint64_t row) { return f.row < row; }) -
      as_text.begin()));
  FormulasAsTextWalk walk(block_as_text);
  const auto take_as_text = [&](const FormulaAsText& f) {
    out.as_text.emplace_back(static_cast<std::size_t>(&f - as_text.data()), number_of(f.typed));
  };
  storage.for_each_cell_in_rows(first, last,
                                [&](std::uint32_t row, std::uint16_t col, const core::CellValue& value, std::uint32_t) {
    const bool typed = !block_as_text.empty() && walk.up_to(row, col, take_as_text);
    if (value.kind() != core::CellValueKind::Text) {
      out.spill_target = out.spill_target || value.is_spill_target();
      out.rich_text = out.rich_text || value.kind() == core::CellValueKind::RichText;
      return;
    }
    const std::size_t p = row / SaveStringTable::kRowsPerBlock;
    if (p != page) {
      out.page_starts.emplace_back(p, static_cast<std::uint32_t>(out.cells.size()));
      page = p;
    }
    while (next_shown != shown.end() && (next_shown->row < row || (next_shown->row == row && next_shown->col < col))) {
      ++next_shown;
    }
    // A formula's text result is written with the formula, never shared.
    if (typed || (formulas && sheet.has_formula_at(row, col))) {
      out.cells.push_back(SaveStringTable::kNoText);
      return;
    }
    std::string_view text = value.text_view();
    if (next_shown != shown.end() && next_shown->row == row && next_shown->col == col) {
      // The save writes the value shown there: a text no cell shows is
      // left out, and the cell keeps its place in the sequence.
      if (next_shown->value.kind() != core::CellValueKind::Text) {
        out.cells.push_back(SaveStringTable::kNoText);
        return;
      }
      text = next_shown->value.text_view();
    }
    out.cells.push_back(number_of(text));
  });
  walk.rest(last, take_as_text);
}

// Whether the save keeps a formula cell as text: its text does not read,
// and it is no data table's result cell (written as the table, whatever
// else its text says).
bool kept_as_text(FormulaReadCheck& check, std::uint32_t row, std::uint16_t col, const core::Formula& f) {
  return !check.reads(row, col, f) && !data_table_inputs(f.text);
}

// read(p, found) for each part p below `parts`, on the worker pool when
// there are several; what they found, in part order.
template <class F>
std::vector<FormulaAsText> read_in_parts(std::size_t parts, F&& read) {
  std::vector<std::vector<FormulaAsText>> found_in(parts);
  const auto one = [&](std::size_t p) { read(p, found_in[p]); };
  if (parts == 1) {
    one(0);
  } else if (parts > 1) {
    tbb::parallel_for(std::size_t{0}, parts, one);
  }
  std::vector<FormulaAsText> found;
  for (const std::vector<FormulaAsText>& part : found_in) found.insert(found.end(), part.begin(), part.end());
  return found;
}

// About this many formulas are read in one part of a sheet.
constexpr std::size_t kFormulasPerPart = 16384;

// The formula cells of a sheet whose places its runs give that the save
// keeps as text, by position. A run filled down says at each cell what its
// first cell says, moved down: when both its ends read, so does every cell
// between. Any other run is read cell by cell, a long one in pieces.
std::vector<FormulaAsText> find_in_runs(const core::Worksheet& sheet, std::span<const core::FormulaRun> runs) {
  std::vector<core::FormulaRun> pieces;
  std::vector<std::size_t> part_starts{0};
  std::size_t cost = 0;
  for (const core::FormulaRun& run : runs) {
    for (std::uint32_t first = run.first_row;;) {
      const std::uint32_t last =
          run.shared ? run.last_row
                     : static_cast<std::uint32_t>(std::min<std::uint64_t>(run.last_row, first + kFormulasPerPart - 1));
      pieces.push_back(core::FormulaRun{first, last, run.col, run.shared});
      cost += run.shared ? 2 : last - first + 1;
      if (cost >= kFormulasPerPart) {
        part_starts.push_back(pieces.size());
        cost = 0;
      }
      if (last == run.last_row) break;
      first = last + 1;
    }
  }
  if (part_starts.back() != pieces.size()) part_starts.push_back(pieces.size());
  std::vector<FormulaAsText> found =
      read_in_parts(part_starts.size() - 1, [&](std::size_t p, std::vector<FormulaAsText>& out) {
        FormulaReadCheck check;
        for (std::size_t i = part_starts[p]; i < part_starts[p + 1]; ++i) {
          const core::FormulaRun& piece = pieces[i];
          if (piece.shared) {
            const core::Formula* top = sheet.formula_at(piece.first_row, piece.col);
            const core::Formula* end = sheet.formula_at(piece.last_row, piece.col);
            if (top && end && check.reads(piece.first_row, piece.col, *top) &&
                check.reads(piece.last_row, piece.col, *end)) {
              continue;
            }
          }
          for (std::uint32_t row = piece.first_row; row <= piece.last_row; ++row) {
            const core::Formula* f = sheet.formula_at(row, piece.col);
            if (f && kept_as_text(check, row, piece.col, *f)) out.push_back(FormulaAsText{row, piece.col, 0, f->text});
          }
        }
      });
  std::sort(found.begin(), found.end(), [](const FormulaAsText& a, const FormulaAsText& b) {
    return core::CellPosition{a.row, a.col} < core::CellPosition{b.row, b.col};
  });
  return found;
}

// The formula cells of a sheet that the save keeps as text, by position,
// their texts not yet numbered. Each formula is read once; in position
// order where the sheet does not know its runs, so that a text filled down
// from the cell above reads as that one did.
std::vector<FormulaAsText> find_formulas_as_text(const core::Worksheet& sheet) {
  if (sheet.formula_count() == 0) return {};
  if (const std::vector<core::FormulaRun>* runs = sheet.formula_runs()) return find_in_runs(sheet, *runs);
  std::vector<std::pair<std::uint64_t, const core::Formula*>> all;
  all.reserve(sheet.formula_count());
  sheet.formula_cells_iter([&](std::uint32_t row, std::uint16_t col, const core::Formula& f) {
    all.emplace_back(core::position_key(row, col), &f);
  });
  const auto by_position = [](const auto& a, const auto& b) { return a.first < b.first; };
  // The map most often gives its formulas in the order they were stored,
  // or in the reverse of it.
  if (std::is_sorted(all.rbegin(), all.rend(), by_position)) {
    std::reverse(all.begin(), all.end());
  } else if (!std::is_sorted(all.begin(), all.end(), by_position)) {
    std::sort(all.begin(), all.end(), by_position);
  }
  const std::size_t parts = (all.size() + kFormulasPerPart - 1) / kFormulasPerPart;
  return read_in_parts(parts, [&](std::size_t p, std::vector<FormulaAsText>& out) {
    FormulaReadCheck check;
    const std::size_t end = std::min(all.size(), (p + 1) * kFormulasPerPart);
    for (std::size_t i = p * kFormulasPerPart; i < end; ++i) {
      const auto row = static_cast<std::uint32_t>(all[i].first >> 16);
      const auto col = static_cast<std::uint16_t>(all[i].first & 0xFFFF);
      const core::Formula& f = *all[i].second;
      if (kept_as_text(check, row, col, f)) out.push_back(FormulaAsText{row, col, 0, f.text});
    }
  });
}

// Below this many cells a sheet is scanned as one block.
constexpr std::uint64_t kParallelCells = 65536;
constexpr std::uint32_t kBlockRows = 16 * SaveStringTable::kRowsPerBlock;

}  // namespace

SaveStringTable build_save_string_table(const core::Workbook& workbook,
                                          std::span<const std::optional<core::CellRange>> used_ranges,
                                          std::span<const std::vector<core::PositionedValue>> shown_values) {
  SaveStringTable table;
  TextNumbers index;
  table.cell_indexes.reserve(workbook.worksheet_count());
  table.formulas_as_text.reserve(workbook.worksheet_count());
  for (std::size_t i = 0; i < workbook.worksheet_count(); ++i) {
    const core::Worksheet& sheet = workbook.worksheets()[i];
    std::vector<std::uint32_t>& cells = table.cell_indexes.emplace_back();
    std::vector<std::uint32_t>& starts = table.block_starts.emplace_back();
    std::vector<FormulaAsText>& as_text = table.formulas_as_text.emplace_back(find_formulas_as_text(sheet));
    std::optional<core::CellRange> bounds = i < used_ranges.size() ? used_ranges[i] : sheet.cells().cell_bounds();
    if (!as_text.empty()) {
      // Formulas stored without a value lie outside the stored cells' bounds.
      if (!bounds) bounds = core::CellRange{{as_text.front().row, 0}, {as_text.back().row, 0}};
      bounds->start.row = std::min(bounds->start.row, as_text.front().row);
      bounds->end.row = std::max(bounds->end.row, as_text.back().row);
    }
    if (!bounds) continue;
    // Blocks of rows scanned on the worker pool; their texts are then taken
    // in block order, which keeps the order of first appearance.
    const std::uint64_t first = bounds->start.row / kBlockRows * std::uint64_t{kBlockRows};
    const std::uint64_t last = bounds->end.row;
    const std::size_t n = sheet.cells().cell_count() < kParallelCells
                              ? 1
                              : static_cast<std::size_t>((last - first) / kBlockRows + 1);
    std::vector<BlockTexts> blocks(n);
    auto scan = [&](std::size_t b) {
      const std::uint64_t from = n == 1 ? 0 : first + b * kBlockRows;
      const std::uint64_t to = n == 1 ? core::kMaxRow : std::min<std::uint64_t>(from + kBlockRows - 1, last);
      const std::span<const core::PositionedValue> shown =
          i < shown_values.size() ? std::span<const core::PositionedValue>(shown_values[i])
                                  : std::span<const core::PositionedValue>();
      scan_block(sheet, from, to, shown, as_text, blocks[b]);
    };
    if (n == 1) {
      scan(0);
    } else {
      tbb::parallel_for(std::size_t{0}, n, scan);
    }
    std::vector<std::size_t> offsets(n + 1, 0);
    std::vector<std::vector<std::uint32_t>> global_ids(n);
    for (std::size_t b = 0; b < n; ++b) {
      offsets[b + 1] = offsets[b] + blocks[b].cells.size();
      table.spill_targets = table.spill_targets || blocks[b].spill_target;
      table.rich_text = table.rich_text || blocks[b].rich_text;
      global_ids[b].reserve(blocks[b].distinct.size());
      for (std::size_t k = 0; k < blocks[b].distinct.size(); ++k) {
        const std::string_view text = blocks[b].distinct[k];
        const auto [number, added] =
            index.number(text, blocks[b].hashes[k], static_cast<std::uint32_t>(table.texts.size()));
        if (added) table.texts.push_back(text);
        global_ids[b].push_back(number);
      }
      for (const auto& [page, at] : blocks[b].page_starts) {
        while (starts.size() <= page) starts.push_back(static_cast<std::uint32_t>(offsets[b] + at));
      }
      for (const auto& [at, local] : blocks[b].as_text) as_text[at].text = global_ids[b][local];
    }
    cells.resize(offsets[n]);
    auto remap = [&](std::size_t b) {
      std::uint32_t* out = cells.data() + offsets[b];
      for (const std::uint32_t local : blocks[b].cells) {
        *out++ = local == SaveStringTable::kNoText ? local : global_ids[b][local];
      }
    };
    if (n == 1) {
      remap(0);
    } else {
      tbb::parallel_for(std::size_t{0}, n, remap);
    }
  }
  return table;
}

namespace {

struct RunsHash {
  std::size_t operator()(const std::vector<core::RichTextRun>* runs) const {
    std::size_t h = runs->size();
    for (const core::RichTextRun& r : *runs) {
      h = h * 1000003u ^ std::hash<std::string_view>{}(r.text) ^ (r.font ? 0x9E3779B9u : 0u);
    }
    return h;
  }
};
struct RunsEq {
  bool operator()(const std::vector<core::RichTextRun>* a, const std::vector<core::RichTextRun>* b) const {
    return *a == *b;
  }
};

bool without_fonts(const std::vector<core::RichTextRun>& runs) {
  return std::none_of(runs.begin(), runs.end(), [](const core::RichTextRun& r) { return r.font.has_value(); });
}

// Numbers the plain texts again by first appearance, the run lists without
// fonts among them as their joined texts, which take the number of an equal
// plain text. Texts no cell holds (those spilled cells show) follow in their
// order. False, with the table unchanged, when a sheet's text cells are not
// the ones the table counted.
bool fold_runs_without_fonts(SaveStringTable& table, const core::Workbook& workbook) {
  constexpr std::uint32_t kUnset = 0xFFFFFFFFu;
  std::vector<std::string_view> texts;
  TextIndex number;
  std::vector<std::unique_ptr<std::string>> joined;
  std::vector<std::uint32_t> renumber(table.texts.size(), kUnset);
  std::unordered_map<const std::vector<core::RichTextRun>*, std::uint32_t, RunsHash, RunsEq> folded;
  std::unordered_map<const std::vector<core::RichTextRun>*, std::uint32_t> by_storage;
  const auto take = [&](std::string_view text) {
    const auto [it, added] = number.try_emplace(text, static_cast<std::uint32_t>(texts.size()));
    if (added) texts.push_back(text);
    return it->second;
  };
  for (std::size_t i = 0; i < workbook.worksheet_count(); ++i) {
    const std::vector<std::uint32_t>* cells = i < table.cell_indexes.size() ? &table.cell_indexes[i] : nullptr;
    std::size_t k = 0;
    bool counted = true;
    const std::span<const FormulaAsText> as_text =
        i < table.formulas_as_text.size() ? std::span<const FormulaAsText>(table.formulas_as_text[i])
                                          : std::span<const FormulaAsText>();
    FormulasAsTextWalk walk(as_text);
    const auto take_as_text = [&](const FormulaAsText& f) {
      std::uint32_t& to = renumber[f.text];
      if (to == kUnset) to = take(table.texts[f.text]);
    };
    workbook.worksheets()[i].cells().for_each_cell_in_rows(
        0, core::kMaxRow, [&](std::uint32_t row, std::uint16_t col, const core::CellValue& value, std::uint32_t) {
          if (!as_text.empty()) walk.up_to(row, col, take_as_text);
          if (value.kind() == core::CellValueKind::Text) {
            if (!cells || k >= cells->size()) {
              counted = false;
              return;
            }
            const std::uint32_t old = (*cells)[k++];
            if (old == SaveStringTable::kNoText) return;
            if (old >= renumber.size()) {
              counted = false;
              return;
            }
            // The text the table holds for the cell: a shown one may stand
            // in for the stored one.
            std::uint32_t& to = renumber[old];
            if (to == kUnset) to = take(table.texts[old]);
            return;
          }
          if (value.kind() != core::CellValueKind::RichText || !without_fonts(value.rich_runs())) return;
          const std::vector<core::RichTextRun>* runs = &value.rich_runs();
          // Equal run lists stored apart are one text; each cell finds its
          // own by its storage.
          auto it = folded.find(runs);
          if (it == folded.end()) {
            std::string_view text;
            if (runs->size() == 1) {
              text = (*runs)[0].text;
            } else {
              joined.push_back(std::make_unique<std::string>(core::rich_text_plain(*runs)));
              text = *joined.back();
            }
            it = folded.emplace(runs, take(text)).first;
          }
          by_storage.emplace(runs, it->second);
        });
    walk.rest(core::kMaxRow, take_as_text);
    if (!counted || (cells && k != cells->size())) return false;
  }
  for (std::size_t old = 0; old < renumber.size(); ++old) {
    if (renumber[old] == kUnset) renumber[old] = take(table.texts[old]);
  }
  for (std::vector<std::uint32_t>& cells : table.cell_indexes) {
    for (std::uint32_t& n : cells) {
      if (n != SaveStringTable::kNoText) n = renumber[n];
    }
  }
  for (auto& [text, n] : table.spilled_index) n = renumber[n];
  for (std::vector<FormulaAsText>& sheet : table.formulas_as_text) {
    for (FormulaAsText& f : sheet) f.text = renumber[f.text];
  }
  table.texts = std::move(texts);
  for (auto& j : joined) table.joined_texts.push_back(std::move(j));
  table.rich_index.merge(by_storage);
  return true;
}

}  // namespace

void add_rich_texts(SaveStringTable& table, const core::Workbook& workbook) {
  table.rich_texts.clear();
  table.rich_index.clear();
  if (!table.rich_text) return;
  bool fold = false;
  for (std::size_t i = 0; i < workbook.worksheet_count() && !fold; ++i) {
    workbook.worksheets()[i].cells().for_each_cell_in_rows(
        0, core::kMaxRow, [&](std::uint32_t, std::uint16_t, const core::CellValue& value, std::uint32_t) {
          fold = fold || (value.kind() == core::CellValueKind::RichText && without_fonts(value.rich_runs()));
        });
  }
  if (fold) fold = fold_runs_without_fonts(table, workbook);
  std::unordered_map<const std::vector<core::RichTextRun>*, std::uint32_t, RunsHash, RunsEq> index;
  const auto first = static_cast<std::uint32_t>(table.texts.size());
  for (std::size_t i = 0; i < workbook.worksheet_count(); ++i) {
    workbook.worksheets()[i].cells().for_each_cell_in_rows(
        0, core::kMaxRow, [&](std::uint32_t, std::uint16_t, const core::CellValue& value, std::uint32_t) {
          if (value.kind() != core::CellValueKind::RichText) return;
          const std::vector<core::RichTextRun>* runs = &value.rich_runs();
          if (fold && without_fonts(*runs)) return;
          const auto [it, added] =
              index.try_emplace(runs, first + static_cast<std::uint32_t>(table.rich_texts.size()));
          if (added) table.rich_texts.push_back(runs);
          table.rich_index.emplace(runs, it->second);
        });
  }
}

void add_spilled_texts(SaveStringTable& table, const core::Workbook& workbook) {
  table.spilled_index.clear();
  if (!table.spill_targets) return;
  TextIndex index;
  index.reserve(table.texts.size());
  for (std::size_t i = 0; i < table.texts.size(); ++i) index.emplace(table.texts[i], static_cast<std::uint32_t>(i));
  for (const core::Worksheet& sheet : workbook.worksheets()) {
    sheet.cells().for_each_cell([&](std::uint32_t, std::uint16_t, const core::CellValue& value, std::uint32_t) {
      if (!value.is_spill_target()) return;
      const core::CellValue& shown = sheet.resolved_value(value);
      if (shown.kind() != core::CellValueKind::Text) return;
      const auto [it, added] = index.try_emplace(shown.text_view(), static_cast<std::uint32_t>(table.texts.size()));
      if (added) table.texts.push_back(shown.text_view());
      table.spilled_index.emplace(shown.text_view(), it->second);
    });
  }
}

std::optional<std::uint32_t> SaveStringTable::spilled_index_of(const core::CellValue& shown) const {
  if (shown.kind() != core::CellValueKind::Text) return std::nullopt;
  const auto it = spilled_index.find(shown.text_view());
  if (it == spilled_index.end()) return std::nullopt;
  return it->second;
}

std::optional<std::uint32_t> SaveStringTable::rich_index_of(const core::CellValue& value) const {
  if (value.kind() != core::CellValueKind::RichText) return std::nullopt;
  const auto it = rich_index.find(&value.rich_runs());
  if (it == rich_index.end()) return std::nullopt;
  return it->second;
}

const FormulaAsText* SaveStringTable::formula_as_text(std::size_t sheet, std::uint32_t row, std::uint16_t col) const {
  if (sheet >= formulas_as_text.size() || formulas_as_text[sheet].empty()) return nullptr;
  const std::vector<FormulaAsText>& list = formulas_as_text[sheet];
  const auto it = std::lower_bound(list.begin(), list.end(), core::CellPosition{row, col},
                                   [](const FormulaAsText& f, const core::CellPosition& p) {
                                     return core::CellPosition{f.row, f.col} < p;
                                   });
  return it != list.end() && it->row == row && it->col == col ? &*it : nullptr;
}

std::size_t SaveStringTable::first_index_at(std::size_t sheet, std::uint32_t row) const {
  if (sheet >= cell_indexes.size()) return 0;
  const std::size_t block = row / kRowsPerBlock;
  const auto& starts = block_starts[sheet];
  return block < starts.size() ? starts[block] : cell_indexes[sheet].size();
}

}  // namespace tabvell::bridge
