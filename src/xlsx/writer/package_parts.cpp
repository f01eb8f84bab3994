/*
 * Builds the metadata, table and chartsheet parts as XML strings. Each builder opens a fresh
 * writer, writes the root and its children in the order the spreadsheet schema asks for, and hands
 * the text over with take(). Values come from the workbook model, and markup kept from a package
 * read is spliced in raw at its place in that order. The two metadata builders share the helpers
 * for dynamic arrays, so cell metadata indexes 1 and 2 mean the same in both. No state outlives a
 * call.
 */
#include "xlsx/writer/package_parts.h"

#include <algorithm>

#include "base/number_text.h"
#include "bridge/save_plan.h"
#include "ooxml/kept_markup.h"
#include "ooxml/attribute_values.h"
#include "ooxml/writer/chart_parts.h"
#include "ooxml/writer/sheet_parts.h"
#include "xlsx/writer/part_writing.h"
#include "xlsx/writer/sheet_elements.h"

namespace tabvell::xlsx {

using ooxml::KeptAttribute;
using ooxml::KeptTable;
using ooxml::MarkupCapture;
using ooxml::element_depth;
using ooxml::for_each_attribute;
using ooxml::write_kept_attributes;

// The test for a spilling formula can answer without the walk over the cells. The callback returns
// nothing and so cannot end a walk early: once set, the flag stays set for the rest of the sheet,
// and the search stops before the next sheet.
bool needs_metadata_part(const core::Workbook& workbook) {
  if (bridge::has_spilling_formula(workbook)) return true;
  for (const core::Worksheet& sheet : workbook.worksheets()) {
    bool found = false;
    sheet.cells().for_each_cell([&](std::uint32_t, std::uint16_t, const core::CellValue& v, std::uint32_t) {
      found = found || v.is_spill_target();
    });
    if (found) return true;
  }
  return false;
}

namespace {

// The name that ties a type to its future metadata. The builder that takes kept markup finds both
// by it, so it must stay equal to the literals written below.
constexpr std::string_view kDynamicArrayType = "XLDAPR";

// Writes a single type and no count, since the two callers open the list around it differently.
// Its place in that list is what write_dynamic_array_metadata needs as `type`.
void write_dynamic_array_type(xml::Writer& w) {
  w.empty_element("metadataType");
  w.attribute_raw("name", "XLDAPR");
  w.attribute_raw("minSupportedVersion", "120000");
  for (const std::string_view flag : {"copy", "pasteAll", "pasteValues", "merge", "splitFirst", "rowColShift",
                                      "clearFormats", "clearComments", "assign", "coerce", "cellMeta"}) {
    w.attribute_raw(flag, "1");
  }
}

// The dynamic-array properties, and the cell metadata of type `type` (its
// place among the types) that names them.
void write_dynamic_array_metadata(xml::Writer& w, std::size_t type) {
  w.start_element("futureMetadata");
  w.attribute_raw("name", "XLDAPR");
  w.attribute_raw("count", "2");
  // The order matters: the block for the formula cell (fDynamic 1, fCollapsed 0) comes first and
  // is number 0, the one for spilled cells (0 and 1) is number 1. Swapping them would turn the
  // meaning of every cell's index around.
  for (const bool dynamic : {true, false}) {
    w.start_element("bk");
    w.start_element("extLst");
    w.start_element("ext");
    w.attribute_raw("uri", "{bdbb8cdc-fa1e-496e-a857-3c3f30c029c3}");
    w.empty_element("xda:dynamicArrayProperties");
    w.attribute_raw("fDynamic", dynamic ? "1" : "0");
    w.attribute_raw("fCollapsed", dynamic ? "0" : "1");
    w.end_element("ext");
    w.end_element("extLst");
    w.end_element("bk");
  }
  w.end_element("futureMetadata");
  w.start_element("cellMetadata");
  w.attribute_raw("count", "2");
  // Here "t" counts types from 1 while "v" counts the blocks above from 0. A cell with "cm" 1
  // takes the first record, whose v is 0, and reaches the dynamic block; "cm" 2 takes the second,
  // with v 1, and reaches the collapsed one.
  for (const char* v : {"0", "1"}) {
    w.start_element("bk");
    w.empty_element("rc");
    w.attribute_uint("t", type);
    w.attribute_raw("v", v);
    w.end_element("bk");
  }
  w.end_element("cellMetadata");
}

// Leaves the root element open, so the caller has to end "metadata". The xda prefix is declared
// here because the dynamic-array properties use it further down.
void start_metadata(xml::Writer& w) {
  w.declaration();
  w.start_element("metadata");
  w.attribute("xmlns", kMainNamespace);
  w.attribute("xmlns:xda", "http://schemas.microsoft.com/office/spreadsheetml/2017/dynamicarray");
}

}  // namespace

std::string metadata_part_xml() {
  xml::Writer w = part_xml_writer();
  start_metadata(w);
  w.start_element("metadataTypes");
  write_dynamic_array_type(w);
  w.end_element("metadataTypes");
  // The type just written is the only one, so its place is 1.
  write_dynamic_array_metadata(w, 1);
  w.end_element("metadata");
  return w.take();
}

std::string metadata_part_xml(bool dynamic_arrays, std::string_view kept) {
  // The part as read, cut into its pieces: the types (each with its name),
  // the strings and MDX metadata, the future metadata (each with its name)
  // and the value metadata. Its cell metadata is the writer's own.
  std::vector<std::pair<std::string, std::string>> types, future;
  std::vector<std::string> strings_and_mdx;
  std::optional<std::string> values;
  xml::Reader reader(kept, xml::Options::lenient());
  MarkupCapture capture;
  // Set when a piece starts and read when it ends, so it has to keep its value while the capture
  // runs.
  enum class Into { kNone, kType, kFuture, kOther, kValues } into = Into::kNone;
  std::string name, scratch;
  // Files the finished piece by its kind. Types and future metadata keep their order of reading,
  // which the indexes depend on.
  auto store = [&] {
    std::string xml = capture.take();
    switch (into) {
      case Into::kType: types.emplace_back(std::move(name), std::move(xml)); break;
      case Into::kFuture: future.emplace_back(std::move(name), std::move(xml)); break;
      case Into::kOther: strings_and_mdx.push_back(std::move(xml)); break;
      case Into::kValues: values = std::move(xml); break;
      case Into::kNone: break;
    }
  };
  while (reader.advance()) {
    const xml::Event& e = reader.event();
    if (e.kind == xml::EventKind::kEndOfInput) break;
    // While a piece is being captured, each event belongs to it, and nested elements are not
    // looked at as pieces of their own. The piece is stored once the capture reports that it is
    // complete.
    if (capture.active()) {
      if (capture.add(reader)) store();
      continue;
    }
    if (e.kind != xml::EventKind::kStartElement && e.kind != xml::EventKind::kEmptyElement) continue;
    // The root counts as depth 1, so a metadataType, inside metadataTypes, is at 3 and the other
    // pieces are at 2. Checking the depth keeps an element of the same name elsewhere from being
    // taken.
    const std::size_t depth = element_depth(reader);
    const std::string_view local = e.local_name();
    into = Into::kNone;
    if (depth == 3 && local == "metadataType") into = Into::kType;
    else if (depth == 2 && local == "futureMetadata") into = Into::kFuture;
    else if (depth == 2 && (local == "metadataStrings" || local == "mdxMetadata")) into = Into::kOther;
    else if (depth == 2 && local == "valueMetadata") into = Into::kValues;
    if (into == Into::kNone) continue;
    // The string may have been moved from by the last store, and a piece without a name attribute
    // must not inherit the name of the one before.
    name.clear();
    for_each_attribute(reader, scratch, [&](std::string_view attr, std::string_view value) {
      if (attr == "name") name.assign(value);
    });
    // An element without content is complete at its start and is stored at once.
    if (capture.start(reader)) store();
  }

  // Places count from 1, so 0 means that the part read has no dynamic-array type.
  std::size_t dynamic_type = 0;
  for (std::size_t i = 0; i < types.size(); ++i) {
    if (types[i].first == kDynamicArrayType) dynamic_type = i + 1;
  }
  xml::Writer w = part_xml_writer();
  start_metadata(w);
  w.start_element("metadataTypes");
  // The count has to include the type added below. With two types read, neither of them for
  // dynamic arrays, it is 3 and the new type gets place 3; when one of the two is already that
  // type, the count stays 2 and its place is used.
  w.attribute_uint("count", types.size() + (dynamic_arrays && dynamic_type == 0 ? 1 : 0));
  // The types read go first and in their old order, because the kept value metadata names them by
  // place. A new type can only be added behind them.
  for (const auto& [type_name, xml] : types) w.raw(xml);
  if (dynamic_arrays && dynamic_type == 0) {
    write_dynamic_array_type(w);
    dynamic_type = types.size() + 1;
  }
  w.end_element("metadataTypes");
  for (const std::string& xml : strings_and_mdx) w.raw(xml);
  for (const auto& [future_name, xml] : future) {
    // The dynamic-array blocks read are dropped even when no new ones follow. The cell metadata
    // written here counts on exactly two blocks in a fixed order, which those read need not have.
    if (future_name != kDynamicArrayType) w.raw(xml);
  }
  if (dynamic_arrays) write_dynamic_array_metadata(w, dynamic_type);
  if (values) w.raw(*values);
  w.end_element("metadata");
  return w.take();
}

// Attributes come first, then the filter, sort state, columns, style and extensions, in the
// schema's order. What the model holds is written from the model; `kept` only fills in the rest,
// so edits to the table win over what was read.
std::string table_part_xml(const core::Table& table, const KeptTable* kept, const ExternalLinks* links) {
  xml::Writer w = part_xml_writer();
  w.declaration();
  w.start_element("table");
  w.attribute("xmlns", kMainNamespace);
  w.attribute_uint("id", table.id);
  w.attribute("name", table.name);
  w.attribute("displayName", table.display_name);
  const std::string ref = range_ref(table.reference);
  w.attribute("ref", ref);
  // These three attributes are written only when they differ from the format's defaults: one
  // header row, no totals row, totals row shown.
  if (table.header_row_count != 1) w.attribute_uint("headerRowCount", table.header_row_count);
  if (table.totals_row_count != 0) w.attribute_uint("totalsRowCount", table.totals_row_count);
  if (!table.totals_row_shown) w.attribute_raw("totalsRowShown", "0");
  if (kept) {
    // The names listed are those the model has already settled above. Writing one again would
    // repeat an attribute, which XML does not allow.
    write_kept_attributes(w, kept->attributes,
                          {"xmlns", "id", "name", "displayName", "ref", "headerRowCount", "totalsRowCount",
                           "totalsRowShown"});
  }
  // The filter as read (with its column settings, or none) while the table
  // covers the cells it covered.
  bool ref_as_read = false;
  // The range is compared as text. A table read as A1:C10 and now reaching row 12 no longer
  // matches, so its old filter, which names the old cells, is not reused.
  if (kept) {
    for (const KeptAttribute& a : kept->attributes) ref_as_read = ref_as_read || (a.qname == "ref" && a.value == ref);
  }
  if (ref_as_read) {
    if (kept->auto_filter) w.raw(*kept->auto_filter);
  } else if (table.header_row_count != 0) {
    // The filter buttons sit in the header row: a table without one has none.
    if (table.filter_columns.empty()) w.empty_element("autoFilter");
    else w.start_element("autoFilter");
    if (table.totals_row_count > 0) {
      const core::CellRange& r = table.reference;
      // The filter leaves out the totals rows. For A1:C10 with one totals row the last row is 9
      // counted from 0, less 1 is 8, and the reference ends at C9. The test keeps the unsigned
      // subtraction from wrapping, and the max below keeps the end from rising above the first
      // row.
      const std::uint32_t last_row =
          r.end.row >= table.totals_row_count ? r.end.row - table.totals_row_count : 0;
      std::string filter_ref;
      core::cell_address_display(filter_ref, r.start);
      filter_ref += ':';
      append_cell_ref(filter_ref, std::max(last_row, r.start.row), r.end.col);
      w.attribute("ref", filter_ref);
    } else {
      w.attribute("ref", ref);
    }
    // The criteria read from a format that keeps no filter markup.
    if (!table.filter_columns.empty()) {
      sheet_xml::write_filter_columns(w, table.filter_columns);
      w.end_element("autoFilter");
    }
  }
  // The table's own sort state sits between its filter and its columns.
  if (kept && kept->sort_state) w.raw(*kept->sort_state);
  if (!table.columns.empty()) {
    w.start_element("tableColumns");
    w.attribute_uint("count", table.columns.size());
    for (const core::TableColumn& c : table.columns) {
      // Decided before any attribute is written, because a column with formulas needs an open
      // element with an end, and one without is a single empty element.
      const bool has_formula = c.calculated_column_formula || c.totals_row_formula;
      if (has_formula) {
        w.start_element("tableColumn");
      } else {
        w.empty_element("tableColumn");
      }
      w.attribute_uint("id", c.id);
      w.attribute("name", c.name);
      if (c.totals_row_label) w.attribute("totalsRowLabel", *c.totals_row_label);
      if (c.totals_row_function) w.attribute("totalsRowFunction", core::enum_name(*c.totals_row_function));
      // Matched by column id and not by position, so the attributes follow their column when
      // others are inserted, removed or moved.
      if (const std::vector<KeptAttribute>* a = kept ? kept->column(c.id) : nullptr) {
        write_kept_attributes(w, *a, {"id", "name", "totalsRowLabel", "totalsRowFunction"});
      }
      if (c.calculated_column_formula) {
        write_formula_element(w, "calculatedColumnFormula", *c.calculated_column_formula, links);
      }
      if (c.totals_row_formula) write_formula_element(w, "totalsRowFormula", *c.totals_row_formula, links);
      if (has_formula) w.end_element("tableColumn");
    }
    w.end_element("tableColumns");
  }
  if (table.style_info) {
    const core::TableStyleInfo& s = *table.style_info;
    w.empty_element("tableStyleInfo");
    if (s.name) w.attribute("name", *s.name);
    w.attribute_raw("showFirstColumn", s.show_first_column ? "1" : "0");
    w.attribute_raw("showLastColumn", s.show_last_column ? "1" : "0");
    w.attribute_raw("showRowStripes", s.show_row_stripes ? "1" : "0");
    w.attribute_raw("showColumnStripes", s.show_column_stripes ? "1" : "0");
  }
  if (kept && kept->extensions) w.raw(*kept->extensions);
  w.end_element("table");
  return w.take();
}

// The children follow the schema's order: properties, views, page setup, drawing. The caller says
// through the two flags whether the drawing and printer settings exist, and must plan the matching
// relationships, as only their ids are written here.
std::string chartsheet_part_xml(const core::ChartSheet& sheet, bool has_drawing, bool printer_settings) {
  xml::Writer w = part_xml_writer();
  w.declaration();
  w.start_element("chartsheet");
  w.attribute("xmlns", kMainNamespace);
  w.attribute("xmlns:r", kRelationshipsNamespace);
  if (sheet.code_name) {
    // A code name is a plain string (no "_xHHHH_" escapes are read in it):
    // what XML cannot hold is left out, as an identifier never holds it.
    w.empty_element("sheetPr");
    w.attribute("codeName", *sheet.code_name, xml::kAttributeEscape);
  }
  w.start_element("sheetViews");
  w.empty_element("sheetView");
  if (sheet.is_selected) w.attribute_raw("tabSelected", "1");
  if (sheet.zoom) w.attribute_uint("zoomScale", *sheet.zoom);
  w.attribute_raw("workbookViewId", "0");
  // Unset writes nothing, which differs from an explicit "0".
  if (sheet.zoom_to_fit) w.attribute_raw("zoomToFit", *sheet.zoom_to_fit ? "1" : "0");
  w.end_element("sheetViews");
  if (sheet.page_setup) {
    // An empty id stands for a page setup that names no printer settings.
    const std::string printer = printer_settings ? ooxml::chartsheet_printer_settings_id() : std::string();
    sheet_xml::write_chartsheet_page_setup(w, *sheet.page_setup, printer);
  }
  if (has_drawing) {
    w.empty_element("drawing");
    w.attribute("r:id", ooxml::chartsheet_drawing_id());
  }
  w.end_element("chartsheet");
  return w.take();
}

}  // namespace tabvell::xlsx
