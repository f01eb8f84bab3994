/*
 * Reads one table part into the table model, in two stages. The first walks the records,
 * collecting the header, columns, style and filter separately, and puts them together when the
 * list ends. Column formulas stay as tokens tied to a column index, because turning them into text
 * needs a context that the caller supplies later. The second stage renders those tokens into a
 * copy of the table.
 */
#include "xlsb/reader/table_part.h"

#include "core/address.h"
#include "core/auto_filter.h"
#include "xlsb/reader/filter_records.h"
#include "xlsb/records/formula_decode.h"
#include "xlsb/records/record_types.h"

namespace tabvell::xlsb {
namespace {

constexpr std::uint16_t kBeginList = 343, kEndList = 344, kBeginListCol = 347, kTableStyleClient = 513;
constexpr std::uint16_t kFilterDateGroupItem = 175;

// A column's formula record: flags (bit 0: an array formula), then the
// token count, tokens, trailing-data count and data. The flags are read as
// two bytes or as one, whichever makes the counts fill the record exactly.
std::optional<XlsbListFormula> list_formula(ByteView p, std::size_t column, bool totals) {
  for (const std::size_t flags : {std::size_t{2}, std::size_t{1}}) {
    const std::size_t n = p.size();
    // The flags and the two 4-byte counts must fit before either is read.
    if (n < flags + 8) continue;
    const std::uint64_t cce = le32(p.data() + flags);
    // Compared by subtraction, so a huge count cannot overflow. With 2 flag bytes, 5 token bytes
    // and no trailing data, the record has 15 bytes: the second count sits at 11 and must equal 15
    // - 11 - 4 = 0.
    if (cce > n - flags - 8) continue;
    const std::size_t at = flags + 4 + static_cast<std::size_t>(cce);
    const std::uint64_t cb = le32(p.data() + at);
    if (cb != n - at - 4) continue;
    // The counts fit but there are no tokens, so the column has no formula and the other flag
    // width is not tried.
    if (cce == 0) return std::nullopt;
    XlsbListFormula f;
    f.column = column;
    f.totals = totals;
    f.tokens.assign(p.begin() + static_cast<std::ptrdiff_t>(flags + 4), p.begin() + static_cast<std::ptrdiff_t>(at));
    f.trailing.assign(p.begin() + static_cast<std::ptrdiff_t>(at + 4), p.end());
    return f;
  }
  return std::nullopt;
}

std::optional<core::Table> list_header(ByteView p) {
  // The name starts at byte 64, and its own length takes 4 more.
  if (p.size() < 68) return std::nullopt;
  const std::uint8_t* d = p.data();
  core::Table t;
  // The record stores both rows first (bytes 0 and 4) and then both columns (8 and 12), while the
  // call takes corner by corner.
  t.reference = core::cell_range_from_corners(le32(d), static_cast<std::uint16_t>(le32(d + 8)), le32(d + 4),
                                              static_cast<std::uint16_t>(le32(d + 12)));
  t.id = le32(d + 20);
  t.header_row_count = le32(d + 24);
  t.totals_row_count = le32(d + 28);
  t.totals_row_shown = (d[32] & 0x01) != 0;
  auto name = read_wide_string(p, 64);
  if (!name) return std::nullopt;
  t.name = std::move(name->first);
  // The display name follows the name directly, so its place depends on the bytes the name took.
  auto display = read_wide_string(p, 64 + name->second);
  t.display_name = display ? std::move(display->first) : t.name;
  return t;
}

std::optional<core::TableColumn> list_column(ByteView p) {
  if (p.size() < 28) return std::nullopt;
  core::TableColumn c;
  c.id = le32(p.data());
  const std::uint32_t function = le32(p.data() + 4);
  // The file counts functions from 1 and the enum from 0; zero or a code above 9 leaves the
  // function unset.
  if (function >= 1 && function <= 9) c.totals_row_function = static_cast<core::TotalsRowFunction>(function - 1);
  auto name = read_wide_string(p, 28);
  if (!name) return std::nullopt;
  c.name = std::move(name->first);
  auto label = read_wide_string(p, 28 + name->second);
  // An empty label is treated as no label.
  if (label && !label->first.empty()) c.totals_row_label = std::move(label->first);
  return c;
}

std::optional<core::TableStyleInfo> style_client(ByteView p) {
  // Two flag bytes and the 4-byte length of the style's name are the least a usable record holds.
  if (p.size() <= 5) return std::nullopt;
  core::TableStyleInfo s;
  s.show_first_column = (p[0] & 0x01) != 0;
  s.show_last_column = (p[0] & 0x02) != 0;
  s.show_row_stripes = (p[0] & 0x04) != 0;
  s.show_column_stripes = (p[0] & 0x08) != 0;
  auto name = read_wide_string(p, 2);
  if (name && !name->first.empty()) s.name = std::move(name->first);
  return s;
}

}  // namespace

std::optional<XlsbTable> read_xlsb_table(RecordReader& part) {
  std::optional<core::Table> table;
  std::vector<core::TableColumn> columns;
  std::vector<XlsbListFormula> formulas;
  std::optional<core::TableStyleInfo> style;
  // The table's own filter: its columns and criteria. Dates chosen by
  // period (which the model does not hold) filter all the same.
  FilterRecordsReader filter;
  bool date_groups = false;
  while (true) {
    auto r = part.next();
    // A failed read ends the loop like the end record does, keeping what came before.
    if (!r || r->type == kEndList) break;
    const ByteView p = part.payload();
    if (FilterRecordsReader::takes(r->type)) {
      filter.record(r->type, p);
      continue;
    }
    switch (r->type) {
      case kFilterDateGroupItem: date_groups = true; break;
      case kBeginList: table = list_header(p); break;
      case kBeginListCol:
        if (auto c = list_column(p)) columns.push_back(std::move(*c));
        break;
      case brt::kListCalculatedFormula:
      case brt::kListTotalsFormula:
        // Inside the column it belongs to.
        if (columns.empty()) break;
        // Formula records carry no column number; they belong to the last column read.
        if (auto f = list_formula(p, columns.size() - 1, r->type == brt::kListTotalsFormula)) formulas.push_back(std::move(*f));
        break;
      case kTableStyleClient: style = style_client(p); break;
      default: break;
    }
  }
  // Without a header there is no table, even if columns were read.
  if (!table) return std::nullopt;
  table->columns = std::move(columns);
  table->style_info = std::move(style);
  if (std::optional<core::AutoFilter> read = filter.take()) table->filter_columns = std::move(read->filter_columns);
  // Starts from the date groups, because the filter columns do not show them and the table would
  // otherwise seem unfiltered.
  bool criteria = date_groups;
  for (const core::FilterColumn& c : table->filter_columns) criteria = criteria || core::column_has_criteria(c);
  table->filter_has_criteria = criteria;
  return XlsbTable{std::move(*table), std::move(formulas)};
}

core::Table xlsb_table_with_formulas(const XlsbTable& read, const formula::FormulaRenderContext& context) {
  // Works on copies of the table and the context, so the stored tokens can be rendered again with
  // another context.
  core::Table table = read.table;
  formula::FormulaRenderContext ctx = context;
  ctx.relative_to_cell = true;
  const core::CellRange& r = table.reference;
  for (const XlsbListFormula& f : read.formulas) {
    // Guards the indexing below against a formula whose column the table does not hold.
    if (f.column >= table.columns.size()) continue;
    // For a table starting at row 4 with one header row, calculated formulas are based at row 5;
    // totals formulas are based at the range's last row.
    ctx.base_row = f.totals ? r.end.row : r.start.row + table.header_row_count;
    ctx.base_col = static_cast<std::uint16_t>(r.start.col + f.column);
    std::string text = biff12_formula_text(f.tokens, f.trailing, ctx);
    // A formula that renders to nothing leaves its column as read.
    if (text.empty()) continue;
    core::TableColumn& c = table.columns[f.column];
    (f.totals ? c.totals_row_formula : c.calculated_column_formula) = std::move(text);
  }
  return table;
}

}  // namespace tabvell::xlsb
