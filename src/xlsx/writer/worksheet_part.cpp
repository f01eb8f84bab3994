#include "xlsx/writer/worksheet_part.h"

#include "xlsx/writer/control_parts.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>

#include <tbb/parallel_for.h>

#include "base/log.h"
#include "base/number_text.h"
#include "bridge/save_plan.h"
#include "bridge/sheet_write_plan.h"
#include "core/page_setup.h"
#include "core/row_window.h"
#include "core/enum_names.h"
#include "core/sheet_format.h"
#include "core/sheet_view.h"
#include "core/table.h"
#include "opc/relationships.h"
#include "ooxml/kept_markup.h"
#include "xlsx/writer/sheet_elements.h"

namespace tabvell::xlsx {
namespace sheet_xml {

// --- sheet properties, dimension, views, format, columns ----------------------

void write_sheet_pr(xml::Writer& w, const core::Worksheet& sheet, const KeptSheetWrite* kept) {
  const KeptSheet* k = kept ? kept->sheet : nullptr;
  const bool fit = sheet.page_setup().fit_to_page;
  const bool outline = k && k->outline_properties;
  const bool setup = fit || (k && !k->page_setup_properties.empty());
  if (!sheet.tab_color && !outline && !setup && !(k && !k->properties.empty())) return;
  w.start_element("sheetPr");
  if (k) write_kept_attributes(w, k->properties);
  if (sheet.tab_color) write_color_element(w, "tabColor", *sheet.tab_color);
  if (outline) {
    w.empty_element("outlinePr");
    write_kept_attributes(w, *k->outline_properties);
  }
  if (setup) {
    w.empty_element("pageSetUpPr");
    if (k) write_kept_attributes(w, k->page_setup_properties, {"fitToPage"});
    if (fit || stated(k ? &k->page_setup_properties : nullptr, "fitToPage")) {
      w.attribute_raw("fitToPage", fit ? "1" : "0");
    }
  }
  w.end_element("sheetPr");
}

void write_dimension(xml::Writer& w, const std::optional<core::CellRange>& used) {
  w.empty_element("dimension");
  w.attribute("ref", used ? range_ref(*used) : std::string("A1"));
}

void write_sheet_views(xml::Writer& w, const core::Worksheet& sheet, const KeptSheetWrite* kept) {
  std::optional<core::FreezePanes> freeze = sheet.freeze_panes();
  // Frozen panes that freeze nothing would be a pane without a split.
  if (freeze && freeze->row == 0 && freeze->col == 0) freeze.reset();
  const std::optional<core::SplitPanes>& split = freeze ? std::nullopt : sheet.split_panes();
  const auto& selections = sheet.selections();
  const core::SheetViewOptions& view = sheet.view_options();
  const std::vector<KeptAttribute>* kept_view = kept && kept->sheet ? &kept->sheet->view : nullptr;
  if (!freeze && !split && !sheet.is_selected && !sheet.zoom_scale && selections.empty() &&
      view == core::SheetViewOptions{} && !(kept_view && !kept_view->empty())) {
    return;
  }

  w.start_element("sheetViews");
  w.start_element("sheetView");
  // The settings the model holds, where they differ from the default or
  // the file stated them; the others as read.
  w.attribute_raw("workbookViewId", "0");
  if (sheet.is_selected) w.attribute_raw("tabSelected", "1");
  if (sheet.zoom_scale) w.attribute_uint("zoomScale", *sheet.zoom_scale);
  if (!view.show_grid_lines || stated(kept_view, "showGridLines")) {
    w.attribute_raw("showGridLines", view.show_grid_lines ? "1" : "0");
  }
  if (view.view != core::SheetViewKind::Normal || stated(kept_view, "view")) {
    w.attribute("view", core::enum_name(view.view));
  }
  if (view.top_left_cell) w.attribute("topLeftCell", *view.top_left_cell);
  if (kept_view) {
    write_kept_attributes(w, *kept_view,
                          {"workbookViewId", "tabSelected", "showGridLines", "view", "topLeftCell", "zoomScale"});
  }

  std::optional<std::string> default_pane;
  if (freeze) {
    const std::string pane = freeze->col != 0 ? (freeze->row != 0 ? "bottomRight" : "topRight") : "bottomLeft";
    const std::string first = cell_ref(freeze->row, freeze->col);
    // The scrolled panes start at or past the split: readers refuse a
    // frozen pane scrolled into the frozen rows or columns.
    const std::string top_left = cell_ref(std::max(freeze->top_left_row.value_or(freeze->row), freeze->row),
                                          std::max(freeze->top_left_col.value_or(freeze->col), freeze->col));
    w.empty_element("pane");
    if (freeze->col != 0) w.attribute_uint("xSplit", freeze->col);
    if (freeze->row != 0) w.attribute_uint("ySplit", freeze->row);
    w.attribute("topLeftCell", top_left);
    w.attribute("activePane", pane);
    w.attribute_raw("state", freeze->frozen_split ? "frozenSplit" : "frozen");
    if (selections.empty()) {
      w.empty_element("selection");
      w.attribute("pane", pane);
      w.attribute("activeCell", first);
      w.attribute("sqref", first);
    }
    default_pane = pane;
  } else if (split) {
    std::optional<std::string> top_left;
    if (split->top_left_row && split->top_left_col && *split->top_left_row <= core::kMaxRow &&
        *split->top_left_col <= core::kMaxColumn) {
      top_left = cell_ref(*split->top_left_row, static_cast<std::uint16_t>(*split->top_left_col));
    }
    w.empty_element("pane");
    if (split->x_split != 0.0) w.attribute_raw("xSplit", xsd_double(split->x_split));
    if (split->y_split != 0.0) w.attribute_raw("ySplit", xsd_double(split->y_split));
    if (top_left) w.attribute("topLeftCell", *top_left);
    if (split->active_pane) w.attribute("activePane", *split->active_pane);
    w.attribute_raw("state", "split");
    if (selections.empty()) {
      w.empty_element("selection");
      if (split->active_pane) w.attribute("pane", *split->active_pane);
      w.attribute("activeCell", top_left.value_or("A1"));
      w.attribute("sqref", top_left.value_or("A1"));
    }
    default_pane = split->active_pane;
  }
  for (const bridge::ViewSelection& v : bridge::view_selections(selections, default_pane)) {
    const core::Selection& s = *v.selection;
    w.empty_element("selection");
    if (v.pane) w.attribute("pane", *v.pane);
    if (s.active_cell) w.attribute("activeCell", *s.active_cell);
    if (s.sqref) w.attribute("sqref", *s.sqref);
  }
  w.end_element("sheetView");
  w.end_element("sheetViews");
}

void write_sheet_format_pr(xml::Writer& w, const core::Worksheet& sheet, const bridge::SheetWritePlan& plan) {
  // The defaults a file stated come back as they were; a sheet that never
  // had any states the row height every new sheet has.
  const core::CellStorage& cells = sheet.cells();
  const core::SheetFormat f = sheet.sheet_format().value_or(core::SheetFormat{});
  w.empty_element("sheetFormatPr");
  if (f.base_column_width) w.attribute_uint("baseColWidth", *f.base_column_width);
  if (f.default_column_width) {
    w.attribute_raw("defaultColWidth", xsd_double(*f.default_column_width));
  } else if (cells.default_column_width != core::CellStorage::kDefaultColumnWidth) {
    w.attribute_raw("defaultColWidth", xsd_double(cells.default_column_width));
  }
  w.attribute_raw("defaultRowHeight", xsd_double(f.default_row_height.value_or(cells.default_row_height)));
  if (f.custom_height) w.attribute_raw("customHeight", "1");
  if (f.zero_height) w.attribute_raw("zeroHeight", "1");
  if (f.thick_top) w.attribute_raw("thickTop", "1");
  if (f.thick_bottom) w.attribute_raw("thickBottom", "1");
  if (plan.row_outline_depth != 0) w.attribute_uint("outlineLevelRow", plan.row_outline_depth);
  if (plan.column_outline_depth != 0) w.attribute_uint("outlineLevelCol", plan.column_outline_depth);
}

void write_cols(xml::Writer& w, const core::Worksheet& sheet, std::span<const bridge::ColumnRun> columns,
                std::size_t position, const bridge::StyleTable& styles) {
  if (columns.empty()) return;
  // Widths are written whole, so that they read back as they were. A
  // column without a width of its own states the sheet's default width, not
  // marked as custom, and so does a width at the default (stated so by the
  // file).
  const double default_width = sheet.cells().default_column_width;
  w.start_element("cols");
  for (const bridge::ColumnRun& run : columns) {
    const bridge::ColumnSetting& s = run.setting;
    const double width = s.width.value_or(default_width);
    const std::uint32_t xf = s.style != 0 ? styles.cell_xf_index(position, s.style) : 0;
    w.empty_element("col");
    w.attribute_uint("min", std::uint32_t{run.first} + 1);
    w.attribute_uint("max", std::uint32_t{run.last} + 1);
    w.attribute_raw("width", xsd_double(width));
    if (xf != 0) w.attribute_uint("style", xf);
    if (s.hidden) w.attribute_raw("hidden", "1");
    if (!(std::fabs(width - default_width) < 0.001)) w.attribute_raw("customWidth", "1");
    if (s.outline_level != 0) w.attribute_uint("outlineLevel", s.outline_level);
    if (s.collapsed) w.attribute_raw("collapsed", "1");
  }
  w.end_element("cols");
}

// --- rows and cells -------------------------------------------------------------

namespace {

void append_attr(std::string& out, std::string_view name, std::string_view value) {
  out.push_back(' ');
  out.append(name);
  out.append("=\"");
  out.append(value);
  out.push_back('"');
}

// A number as cell text; whole numbers (the most common) without the
// general conversion.
void append_cell_number(std::string& out, double v) {
  if (v >= -9007199254740992.0 && v <= 9007199254740992.0) {
    const auto i = static_cast<std::int64_t>(v);
    if (static_cast<double>(i) == v && !(v == 0.0 && std::signbit(v))) {
      append_int(out, i);
      return;
    }
  }
  append_double(out, v);
}

// The letters of every column, made once.
std::string_view column_letters_of(std::uint16_t col) {
  struct Table {
    char letters[core::kMaxColumn + 1][4];
    std::uint8_t length[core::kMaxColumn + 1];
    Table() {
      for (std::uint32_t c = 0; c <= core::kMaxColumn; ++c) {
        std::string text;
        append_column_letters(text, static_cast<std::uint16_t>(c));
        std::memcpy(letters[c], text.data(), text.size());
        length[c] = static_cast<std::uint8_t>(text.size());
      }
    }
  };
  static const Table table;
  if (col > core::kMaxColumn) col = core::kMaxColumn;
  return {table.letters[col], table.length[col]};
}

class CellWriter {
 public:
  // `string_indexes` from `first_string` on are the shared-string indexes of
  // the Text cells this writer meets, in order; `table` (may be null) holds
  // them, and tells the formula cells kept as text.
  // `value_metadata` (sorted by position) are the cells whose value the
  // file's value metadata gives; from row `first` on.
  CellWriter(std::string& out, const core::Worksheet& sheet, std::size_t position, const bridge::StyleTable& styles,
             const bridge::SaveStringTable* table, const std::vector<std::uint32_t>* string_indexes,
             std::size_t first_string, const core::NamedRangeMap* names, const ExternalLinks* links,
             std::span<const ValueMetadataCell> value_metadata = {}, std::uint32_t first = 0,
             const bridge::SheetWritePlan* plan = nullptr, bool dynamic_arrays = true)
      : out_(out),
        sheet_(sheet),
        position_(position),
        styles_(styles),
        table_(table),
        strings_(string_indexes),
        next_string_(first_string),
        names_(names),
        links_(links),
        value_metadata_(value_metadata),
        plan_(plan),
        dynamic_arrays_(dynamic_arrays) {
    while (next_vm_ < value_metadata_.size() && value_metadata_[next_vm_].row < first) ++next_vm_;
  }

  // The formula cells kept as their values.
  const bridge::FormulasAsValues& formulas_as_values() const { return as_values_; }

  void start_row(std::uint32_t row) {
    row_text_.clear();
    append_uint(row_text_, std::uint64_t{row} + 1);
    row_ = row;
  }

  // Kept out of the row loop: taken into it, the appends of its fixed
  // texts are compiled as calls that measure each text first.
  [[gnu::noinline]] void write(const core::WindowCell& cell) {
    const core::CellValue& value = *cell.value;
    if (!value_metadata_.empty()) note_value_metadata(cell.col, value);
    // The shared-string index of a stored Text cell is consumed whatever the
    // cell becomes, so the sequence stays in step with the cells.
    std::optional<std::uint32_t> shared;
    if (cell.stored_value && cell.stored_value->kind() == core::CellValueKind::Text && strings_ &&
        next_string_ < strings_->size()) {
      shared = (*strings_)[next_string_++];
    }
    const std::uint32_t xf = cell.stored && cell.style != 0 ? styles_.cell_xf_index(position_, cell.style) : 0;
    if (cell.formula) {
      const bridge::DataTable* table = plan_ ? plan_->data_table_at(row_, cell.col) : nullptr;
      const bridge::FormulaAsText* typed =
          table || !table_ ? nullptr : table_->formula_as_text(position_, row_, cell.col);
      if (!typed) {
        write_formula_cell(cell, value, xf, table);
        return;
      }
      // A text that does not read as a formula is no formula a program
      // could read back: the cell keeps what was typed, as a text cell.
      as_values_.note_text(row_, cell.col, typed->typed);
      open(cell.col, xf, "s", {});
      out_.append("><v>");
      append_uint(out_, typed->text);
      out_.append("</v></c>");
      return;
    }
    using K = core::CellValueKind;
    if (cell.spill_target) {
      switch (value.kind()) {
        case K::Boolean:
          open(cell.col, xf, "b", "2");
          close_with_value(value.as_boolean() ? "1" : "0");
          break;
        case K::Number: write_number(cell.col, xf, value.as_number(), "2"); break;
        case K::Text:
          open(cell.col, xf, "str", "2");
          close_with_text(value.text_view());
          break;
        case K::Error:
          open(cell.col, xf, "e", "2");
          close_with_value(core::cell_error_display(value.as_error()));
          break;
        default: break;  // nothing to show there
      }
      return;
    }
    switch (value.kind()) {
      case K::Empty:
        if (xf != 0) {
          open(cell.col, xf, {}, {});
          out_.append("/>");
        }
        break;
      case K::Boolean:
        open(cell.col, xf, "b", {});
        close_with_value(value.as_boolean() ? "1" : "0");
        break;
      case K::Number: write_number(cell.col, xf, value.as_number(), {}); break;
      case K::Text:
        if (shared) {
          open(cell.col, xf, "s", {});
          out_.append("><v>");
          append_uint(out_, *shared);
          out_.append("</v></c>");
        } else {
          open(cell.col, xf, "inlineStr", {});
          out_.append("><is>");
          append_inline_t(value.text_view());
          out_.append("</is></c>");
        }
        break;
      case K::Error:
        open(cell.col, xf, "e", {});
        close_with_value(core::cell_error_display(value.as_error()));
        break;
      case K::RichText: {
        open(cell.col, xf, "inlineStr", {});
        out_.append("><is>");
        xml::Writer runs = part_xml_writer();
        write_run_properties(runs, value.rich_runs());
        out_.append(runs.take());
        out_.append("</is></c>");
        break;
      }
      case K::SpillTarget: break;  // resolved above
    }
  }

 private:
  // The start tag up to its attributes' end, composed aside and appended
  // at once (cells are the bulk of a part).
  void open(std::uint16_t col, std::uint32_t xf, std::string_view t, std::string_view cm) {
    char buf[96];
    char* p = buf;
    auto put = [&p](std::string_view s) {
      std::memcpy(p, s.data(), s.size());
      p += s.size();
    };
    put("<c r=\"");
    put(column_letters_of(col));
    put(row_text_);
    *p++ = '"';
    if (xf != 0) {
      put(" s=\"");
      p = std::to_chars(p, buf + sizeof buf, xf).ptr;
      *p++ = '"';
    }
    if (!t.empty()) {
      put(" t=\"");
      put(t);
      *p++ = '"';
    }
    if (!cm.empty()) {
      put(" cm=\"");
      put(cm);
      *p++ = '"';
    }
    if (vm_) {
      put(" vm=\"");
      p = std::to_chars(p, buf + sizeof buf, *vm_).ptr;
      *p++ = '"';
      vm_.reset();
    }
    out_.append(buf, static_cast<std::size_t>(p - buf));
  }

  // The value metadata of the cell about to be written: kept while the cell
  // still holds the error value the file gave it in place of its picture or
  // data type.
  void note_value_metadata(std::uint16_t col, const core::CellValue& value) {
    vm_.reset();
    while (next_vm_ < value_metadata_.size() &&
           (value_metadata_[next_vm_].row < row_ ||
            (value_metadata_[next_vm_].row == row_ && value_metadata_[next_vm_].col < col))) {
      ++next_vm_;
    }
    if (next_vm_ < value_metadata_.size() && value_metadata_[next_vm_].row == row_ &&
        value_metadata_[next_vm_].col == col && value.kind() == core::CellValueKind::Error &&
        value.as_error() == core::CellError::Value) {
      vm_ = value_metadata_[next_vm_].index;
    }
  }

  void close_with_value(std::string_view v) {
    out_.append("><v>");
    out_.append(v);
    out_.append("</v></c>");
  }

  void close_with_text(std::string_view text) {
    out_.append("><v>");
    xml::append_escaped(out_, text, xml::kXStringText);
    out_.append("</v></c>");
  }

  void append_inline_t(std::string_view text) {
    // Leading and trailing blanks of an inline string are kept only when
    // the reader is told to.
    out_.append(needs_space_preserve(text) ? "<t xml:space=\"preserve\">" : "<t>");
    xml::append_escaped(out_, text, xml::kXStringText);
    out_.append("</t>");
  }

  // What is not a number (NaN, the infinities) has no number text a reader
  // accepts; it is the error a calculation gives for it.
  void write_number(std::uint16_t col, std::uint32_t xf, double v, std::string_view cm) {
    if (!std::isfinite(v)) {
      open(col, xf, "e", cm);
      close_with_value("#NUM!");
      return;
    }
    open(col, xf, {}, cm);
    out_.append("><v>");
    append_cell_number(out_, v);
    out_.append("</v></c>");
  }

  // A cell of a data table's results (`table`) keeps its value; only the
  // table's first result cell states the table, the others no formula.
  void write_formula_cell(const core::WindowCell& cell, const core::CellValue& value, std::uint32_t xf,
                          const bridge::DataTable* table) {
    using K = core::CellValueKind;
    const core::Formula& formula = *cell.formula;
    std::string_view text = formula.text;
    // A legacy array formula is stored as "{=...}"; the format marks it with
    // the array type over its range instead of braces.
    bool array = false;
    if (text.size() >= 2 && text.substr(0, 2) == "{=") {
      array = true;
      text.remove_prefix(2);
      if (!text.empty() && text.back() == '}') text.remove_suffix(1);
    } else if (!text.empty() && text.front() == '=') {
      text.remove_prefix(1);
    }
    const bool spills = !table && !array && formula.array_result.has_value();
    // Asked of each formula unless the save plan found none needs it.
    const bool dynamic =
        !table && !array && dynamic_arrays_ && bridge::needs_dynamic_array_mark(formula, names_, position_);
    array = !table && (array || dynamic);

    std::string_view t;
    bool number_error = false;
    switch (value.kind()) {
      case K::Boolean: t = "b"; break;
      case K::Text:
      case K::RichText: t = "str"; break;
      case K::Error: t = "e"; break;
      case K::Number:
        if (!std::isfinite(value.as_number())) {
          t = "e";
          number_error = true;
        }
        break;
      default: break;
    }
    open(cell.col, xf, t, dynamic ? "1" : "");
    // A cell of a filled-down run names its shared formula; the plan chose
    // only runs whose anchor needs neither mark, and a member that would
    // need one keeps its own formula.
    const std::optional<std::uint32_t> group =
        table || array || !plan_ || plan_->shared_formulas.empty() ? std::nullopt
                                                                    : plan_->shared_formula_at(row_, cell.col);
    if (group && shared_member_fits(*group, text)) {
      append_shared_formula(*group, text);
    } else if (!table) {
      append_formula(cell, text, array, spills);
    } else {
      out_.push_back('>');
      if (row_ == table->range.start.row && cell.col == table->range.start.col) append_data_table(*table);
    }
    switch (value.kind()) {
      case K::Boolean: close_value_tail(value.as_boolean() ? "1" : "0"); return;
      case K::Number:
        if (number_error) {
          close_value_tail("#NUM!");
        } else {
          out_.append("<v>");
          append_cell_number(out_, value.as_number());
          out_.append("</v></c>");
        }
        return;
      case K::Text:
        out_.append("<v>");
        xml::append_escaped(out_, value.text_view(), xml::kXStringText);
        out_.append("</v></c>");
        return;
      case K::RichText:
        out_.append("<v>");
        xml::append_escaped(out_, core::rich_text_plain(value.rich_runs()), xml::kXStringText);
        out_.append("</v></c>");
        return;
      case K::Error: close_value_tail(core::cell_error_display(value.as_error())); return;
      default: out_.append("</c>"); return;
    }
  }

  void append_formula(const core::WindowCell& cell, std::string_view text, bool array, bool spills) {
    out_.append("><f");
    if (array) {
      std::uint32_t rows = 1;
      std::uint32_t cols = 1;
      if (spills) {
        if (const auto range = sheet_.spill_range_at(row_, cell.col)) {
          rows = std::max<std::uint32_t>(range->rows, 1);
          cols = std::max<std::uint32_t>(range->cols, 1);
        }
      } else if (const core::CellRange* range = plan_ ? plan_->array_at(row_, cell.col) : nullptr) {
        rows = range->end.row - range->start.row + 1;
        cols = std::uint32_t{range->end.col} - range->start.col + 1;
      }
      const std::uint64_t last_row = std::min<std::uint64_t>(std::uint64_t{row_} + rows - 1, core::kMaxRow);
      const std::uint64_t last_col = std::min<std::uint64_t>(std::uint64_t{cell.col} + cols - 1, core::kMaxColumn);
      out_.append(" t=\"array\" ref=\"");
      append_cell_ref(out_, row_, cell.col);
      if (last_row != row_ || last_col != cell.col) {
        out_.push_back(':');
        append_cell_ref(out_, static_cast<std::uint32_t>(last_row), static_cast<std::uint16_t>(last_col));
      }
      out_.push_back('"');
    }
    out_.push_back('>');
    append_formula_text(text);
  }

  // The text as stored, and the formula's end tag.
  void append_formula_text(std::string_view text) {
    std::string scratch;
    xml::append_escaped(out_, stored_formula_text(text, scratch, links_), kFormulaText);
    out_.append("</f>");
  }

  // Whether the cell's text is its group's anchor text moved down to it,
  // byte for byte: the plan checked the run's two ends, and a text between
  // them that says the same in other words (a row written with a leading
  // zero) keeps its own words.
  bool shared_member_fits(std::uint32_t group, std::string_view text) {
    const bridge::SharedFormulaRun& run = plan_->shared_formulas[group];
    if (row_ == run.first_row) return true;
    moved_text_.clear();
    run.anchor->render(std::int64_t{row_} - run.first_row, 0, moved_text_);
    return moved_text_ == text;
  }

  // The anchor of shared formula `group` states its text and its run; the
  // other cells of the run only its number.
  void append_shared_formula(std::uint32_t group, std::string_view text) {
    const bridge::SharedFormulaRun& run = plan_->shared_formulas[group];
    out_.append("><f t=\"shared\"");
    if (row_ == run.first_row) {
      out_.append(" ref=\"");
      append_cell_ref(out_, run.first_row, run.col);
      out_.push_back(':');
      append_cell_ref(out_, run.last_row, run.col);
      out_.append("\" si=\"");
      append_uint(out_, group);
      out_.append("\">");
      append_formula_text(text);
      return;
    }
    out_.append(" si=\"");
    append_uint(out_, group);
    out_.append("\"/>");
  }

  // The table's first result cell: its range and inputs. One input is a
  // row input (dtr) or a column input; of two, the row input comes first.
  void append_data_table(const bridge::DataTable& table) {
    out_.append("<f t=\"dataTable\" ref=\"");
    append_cell_ref(out_, table.range.start.row, table.range.start.col);
    if (table.range.end != table.range.start) {
      out_.push_back(':');
      append_cell_ref(out_, table.range.end.row, table.range.end.col);
    }
    out_.append(table.two_inputs() ? "\" dt2D=\"1\" dtr=\"1\" r1=\""
                : table.row_input  ? "\" dt2D=\"0\" dtr=\"1\" r1=\""
                                   : "\" dt2D=\"0\" dtr=\"0\" r1=\"");
    append_cell_ref(out_, table.first_input().row, table.first_input().col);
    if (table.two_inputs()) {
      out_.append("\" r2=\"");
      append_cell_ref(out_, table.column_input->row, table.column_input->col);
    }
    out_.append("\"/>");
  }

  void close_value_tail(std::string_view v) {
    out_.append("<v>");
    out_.append(v);
    out_.append("</v></c>");
  }

  std::string& out_;
  const core::Worksheet& sheet_;
  const std::size_t position_;
  const bridge::StyleTable& styles_;
  const bridge::SaveStringTable* table_;
  const std::vector<std::uint32_t>* strings_;
  std::size_t next_string_;
  const core::NamedRangeMap* names_;
  const ExternalLinks* links_;
  std::string row_text_;
  std::string moved_text_;  // a shared formula's anchor moved to the cell at hand
  std::uint32_t row_ = 0;
  std::span<const ValueMetadataCell> value_metadata_;
  std::size_t next_vm_ = 0;
  std::optional<std::uint32_t> vm_;
  const bridge::SheetWritePlan* plan_;
  bridge::FormulasAsValues as_values_;
  bool dynamic_arrays_ = true;  // a formula of the workbook may need the dynamic-array mark
};

}  // namespace

namespace {

// Writes the rows of one block: rows with cells, and rows with only
// settings.
// The rows of one block; gives the block's formula cells kept as values.
bridge::FormulasAsValues write_rows(std::string& out, const core::Worksheet& sheet, std::size_t position,
                                    const bridge::StyleTable& styles, const bridge::SaveStringTable* strings,
                                    const bridge::SheetWritePlan& plan, const bridge::RowBlock& block,
                                    std::span<const core::PositionedValue> shown_values,
                                    const core::NamedRangeMap* names, const ExternalLinks* links,
                                    std::span<const ValueMetadataCell> value_metadata) {
  const std::uint32_t first = block.first;
  const std::span<const bridge::RowSetting> setting_rows = plan.rows_of(block);
  const std::vector<std::uint32_t>* string_indexes =
      strings && position < strings->cell_indexes.size() ? &strings->cell_indexes[position] : nullptr;
  CellWriter cell_writer(out, sheet, position, styles, strings, string_indexes,
                         strings ? strings->first_index_at(position, first) : 0, names, links, value_metadata,
                         first,
                         plan.data_tables.empty() && plan.arrays.empty() && plan.shared_formulas.empty() ? nullptr
                                                                                                          : &plan,
                         plan.dynamic_arrays);

  auto row_start = [&](std::uint32_t row, const bridge::RowSetting* settings, bool has_cells) {
    // A row without cells whose settings state nothing here (a format that
    // is the default cell format's) would read back as no row at all.
    if (!has_cells && (!settings || bridge::row_says_nothing(*settings, styles.cell_xf_index(position, settings->style)))) {
      return;
    }
    out.append("<row r=\"");
    append_uint(out, std::uint64_t{row} + 1);
    out.push_back('"');
    if (settings) {
      if (settings->style != 0) {
        if (const std::uint32_t xf = styles.cell_xf_index(position, settings->style); xf != 0) {
          out.append(" s=\"");
          append_uint(out, xf);
          out.append("\" customFormat=\"1\"");
        }
      }
      if (settings->height) {
        // The height whole, so that it reads back as it was.
        append_attr(out, "ht", xsd_double(*settings->height));
        // A height fitted to the contents is stated without the mark.
        if (!settings->fitted) append_attr(out, "customHeight", "1");
      }
      if (settings->hidden) append_attr(out, "hidden", "1");
      if (settings->outline_level != 0) {
        out.append(" outlineLevel=\"");
        append_uint(out, settings->outline_level);
        out.push_back('"');
      }
      if (settings->collapsed) append_attr(out, "collapsed", "1");
    }
    out.append(has_cells ? ">" : "/>");
  };

  core::RowWindowOptions options;
  options.styled_cells = true;
  options.formulas = sheet.formula_count() > 0;
  options.sorted_formula_positions = plan.parallel() ? &plan.formula_positions : nullptr;
  options.shown_values = shown_values;
  core::RowWindow window(sheet, first, block.last, options);
  std::size_t next_setting = 0;
  while (window.next()) {
    const std::uint32_t row = window.row();
    while (next_setting < setting_rows.size() && setting_rows[next_setting].row < row) {
      row_start(setting_rows[next_setting].row, &setting_rows[next_setting], false);
      ++next_setting;
    }
    const bridge::RowSetting* settings = nullptr;
    if (next_setting < setting_rows.size() && setting_rows[next_setting].row == row) {
      settings = &setting_rows[next_setting++];
    }
    const std::size_t row_at = out.size();
    row_start(row, settings, true);
    const std::size_t cells_at = out.size();
    cell_writer.start_row(row);
    for (const core::WindowCell& cell : window.cells()) cell_writer.write(cell);
    if (out.size() == cells_at) {
      // Its cells were all empty ones of the default format, which are not
      // written: the row is one of settings alone, if any.
      out.resize(row_at);
      row_start(row, settings, false);
      continue;
    }
    out.append("</row>");
  }
  for (; next_setting < setting_rows.size(); ++next_setting) {
    row_start(setting_rows[next_setting].row, &setting_rows[next_setting], false);
  }
  return cell_writer.formulas_as_values();
}

}  // namespace

void write_sheet_data(xml::Writer& w, const core::Worksheet& sheet, const bridge::SheetWritePlan& plan,
                      std::size_t position, const bridge::StyleTable& styles, const bridge::SaveStringTable* strings,
                      std::vector<std::string>& segments, const core::NamedRangeMap* names,
                      std::span<const ValueMetadataCell> value_metadata, const ExternalLinks* links,
                      std::span<const core::PositionedValue> shown_values) {
  w.start_element("sheetData");
  // The rows go straight into the part's buffer (the start tag is closed).
  std::string& out = w.raw_buffer();
  bridge::FormulasAsValues as_values;
  if (!plan.parallel()) {
    as_values = write_rows(out, sheet, position, styles, strings, plan, plan.blocks.front(), shown_values, names,
                           links, value_metadata);
  } else {
    const std::size_t blocks = plan.blocks.size();
    const std::uint64_t cells = sheet.cell_count();
    std::vector<std::string> parts(blocks);
    // What a block's worker logs is logged here, block by block, on the
    // saving thread: in row order, and where the save's caller collects it.
    std::vector<std::vector<MemoryLogSink::Entry>> logs(blocks);
    std::vector<bridge::FormulasAsValues> block_values(blocks);
    tbb::parallel_for(std::size_t{0}, blocks, [&](std::size_t b) {
      ThreadLogCapture capture(logs[b]);
      parts[b].reserve(static_cast<std::size_t>(cells / blocks * 34));
      block_values[b] = write_rows(parts[b], sheet, position, styles, strings, plan, plan.blocks[b], shown_values,
                                   names, links, value_metadata);
    });
    for (const auto& block_logs : logs) CapturedLogReplay(block_logs).rest();
    for (const bridge::FormulasAsValues& b : block_values) as_values.add(b);
    segments.push_back(w.take());
    for (std::string& p : parts) segments.push_back(std::move(p));
  }
  w.raw_buffer().append("</sheetData>");
  for (const std::string& warning : bridge::formulas_as_values_warnings(sheet.name, as_values, "XLSX")) {
    log(LogLevel::kWarn, kWriterLogTarget, warning);
  }
}

}  // namespace sheet_xml

std::string WorksheetPart::xml() const {
  std::string out;
  for (const std::string& s : segments) out += s;
  return out;
}

WorksheetPart worksheet_part(const core::Worksheet& sheet, const WorksheetWriteContext& context) {
  WorksheetPart part;
  static const ooxml::SheetRelationshipPlan kNoRelationships;
  const ooxml::SheetRelationshipPlan& relationships =
      context.attachments.relationships ? *context.attachments.relationships : kNoRelationships;
  static const bridge::StyleTable kNoStyles;
  const bridge::StyleTable& styles = context.styles ? *context.styles : kNoStyles;

  // What the sheet kept from the package read: its markup names the kept
  // relationships by their new ids.
  std::optional<sheet_xml::KeptSheetWrite> kept;
  ooxml::KeptControlsMarkup activex;
  if (context.kept) {
    kept.emplace();
    kept->sheet = context.kept;
    const std::unordered_map<std::string, std::string>& ids = relationships.kept;
    for (const KeptElement& e : context.kept->elements) {
      kept->elements.push_back(
          {e.slot, ooxml::renumber_shape_ids(renumbered(e.xml, ids), context.attachments.kept_shape_ids)});
    }
    activex = ooxml::kept_activex_markup(context.kept->activex_controls, context.attachments.kept_shape_ids, ids);
    for (const std::string& x : context.kept->extensions) kept->extensions.push_back(renumbered(x, ids));
    // Cells with value metadata, when the save writes the metadata they name.
    if (context.value_metadata) {
      kept->value_metadata = context.kept->value_metadata;
      std::sort(kept->value_metadata.begin(), kept->value_metadata.end(),
                [](const ValueMetadataCell& a, const ValueMetadataCell& b) {
                  return a.row != b.row ? a.row < b.row : a.col < b.col;
                });
    }
    if (context.kept->printer_settings_id) {
      if (const auto it = ids.find(*context.kept->printer_settings_id); it != ids.end()) {
        kept->printer_settings_id = it->second;
      }
    }
  }
  const sheet_xml::KeptSheetWrite* k = kept ? &*kept : nullptr;
  auto kept_elements = [&](xml::Writer& w, SheetSlot slot) {
    if (k) k->write_elements(w, slot);
  };

  xml::Writer w = part_xml_writer();
  // A sheet written on one thread lands here whole.
  if (sheet.cell_count() < context.parallel_cells) w.reserve(256 + static_cast<std::size_t>(sheet.cell_count()) * 36);
  w.declaration();
  w.start_element("worksheet");
  w.attribute("xmlns", kMainNamespace);
  w.attribute("xmlns:r", kRelationshipsNamespace);
  // The controls block: the form controls, then the ActiveX controls kept
  // as read (which older programs read from its fallback).
  std::optional<std::string> controls;
  using ooxml::SheetPartKind;
  if (!relationships.ids(SheetPartKind::kControl).empty() || !activex.entries.empty()) {
    controls = controls_element_xml(sheet, context.attachments.vml_ids, relationships.ids(SheetPartKind::kControl),
                                    activex.entries, activex.plain);
  }
  if (controls) {
    w.attribute("xmlns:xdr", "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing");
    w.attribute("xmlns:x14", "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main");
  }
  sheet_xml::write_sheet_pr(w, sheet, k);
  const std::optional<core::CellRange> used = context.used_range ? *context.used_range : sheet.used_range();
  bridge::SheetWriteOptions plan_options;
  plan_options.parallel_cells = context.parallel_cells;
  plan_options.shared_formulas = true;
  plan_options.names = context.names;
  plan_options.dynamic_arrays = context.dynamic_arrays;
  plan_options.sheet_position = context.position;
  plan_options.styles = &styles;
  plan_options.shown_values = context.shown_values;
  plan_options.stored_text = [&context](std::string_view text, std::string& scratch) {
    return stored_formula_text(text, scratch, context.links);
  };
  const bridge::SheetWritePlan plan = bridge::plan_sheet_write(sheet, used, plan_options);
  sheet_xml::write_dimension(w, plan.used);
  sheet_xml::write_sheet_views(w, sheet, k);
  sheet_xml::write_sheet_format_pr(w, sheet, plan);
  sheet_xml::write_cols(w, sheet, plan.columns, context.position, styles);
  sheet_xml::write_sheet_data(w, sheet, plan, context.position, styles, context.strings, part.segments, context.names,
                              k ? std::span<const ValueMetadataCell>(k->value_metadata)
                                : std::span<const ValueMetadataCell>(),
                              context.links, context.shown_values);
  kept_elements(w, SheetSlot::kAfterSheetData);
  sheet_xml::write_sheet_protection(w, sheet);
  sheet_xml::write_protected_ranges(w, sheet);
  kept_elements(w, SheetSlot::kAfterProtection);
  sheet_xml::write_auto_filter(w, sheet, k);
  kept_elements(w, SheetSlot::kAfterAutoFilter);
  sheet_xml::write_merge_cells(w, sheet);
  kept_elements(w, SheetSlot::kAfterMerges);
  sheet_xml::write_conditional_formatting(w, sheet, context.position, styles, k, context.links);
  sheet_xml::write_data_validations(w, sheet, context.position, context.names, k, context.links);
  sheet_xml::write_hyperlinks(w, sheet, relationships.ids(SheetPartKind::kHyperlink));
  sheet_xml::write_page_setup(w, sheet, k);
  sheet_xml::write_page_breaks(w, sheet);
  kept_elements(w, SheetSlot::kAfterBreaks);
  if (const std::string* id = relationships.id(SheetPartKind::kDrawing)) {
    w.empty_element("drawing");
    w.attribute("r:id", *id);
  }
  if (const std::string* id = relationships.id(SheetPartKind::kVmlDrawing)) {
    w.empty_element("legacyDrawing");
    w.attribute("r:id", *id);
  }
  kept_elements(w, SheetSlot::kAfterDrawings);
  if (controls) {
    // A segment of its own, not copied: a sheet may hold a hundred
    // thousand controls.
    part.segments.push_back(w.take());
    part.segments.push_back(std::move(*controls));
  }
  kept_elements(w, SheetSlot::kAfterControls);
  if (const std::vector<std::string>& tables = relationships.ids(SheetPartKind::kTable); !tables.empty()) {
    w.start_element("tableParts");
    w.attribute_uint("count", tables.size());
    for (const std::string& id : tables) {
      w.empty_element("tablePart");
      w.attribute("r:id", id);
    }
    w.end_element("tableParts");
  }
  if (k && !k->extensions.empty()) {
    w.start_element("extLst");
    for (const std::string& x : k->extensions) w.raw(x);
    w.end_element("extLst");
  }
  w.end_element("worksheet");
  part.segments.push_back(w.take());
  return part;
}

}  // namespace tabvell::xlsx
