/*
 * Reads the bytes of a table part in two separate passes that share no state. The first streams
 * the XML into the model's table: attributes are taken at start tags, while columns, style,
 * formulas and filter criteria gather in local variables and are joined to the table in one step
 * at the end. It fails on malformed XML or a bad table reference. The second reads leniently and
 * never reports an error; it keeps the attributes and whole child elements as markup, with column
 * attributes stored under their column ids.
 */
#include "xlsx/reader/table_part.h"

#include <string>

#include "core/address.h"
#include "core/auto_filter.h"
#include "core/feature_enums.h"
#include "ooxml/attribute_values.h"
#include "xlsx/reader/filter_columns.h"
#include "ooxml/kept_markup.h"

namespace tabvell::xlsx {

using ooxml::KeptTable;
using ooxml::MarkupCapture;
using ooxml::element_depth;
using ooxml::decode_xstring_escapes;
using ooxml::for_each_attribute;
using ooxml::kept_attributes;
using ooxml::parse_u32_attr;
using ooxml::part_reader_options;
using ooxml::xsd_bool_or;
namespace {

// Attribute values of the table part: a value that cannot be unescaped still
// counts as present, as an empty text.
template <class F>
void for_each_table_attribute(const xml::Reader& reader, std::string& scratch, F&& f) {
  // The view passed to f may lie in `scratch`, which the next attribute reuses, so callbacks copy
  // what they keep. Attributes marked as duplicates are passed over.
  for (const xml::Attribute& attr : reader.attributes()) {
    if (attr.duplicate) continue;
    auto value = attr.value(scratch);
    f(attr.local_name(), (value && !value->unknown_entity) ? value->text : std::string_view());
  }
}

Result<core::Table, XlsxError> read_table_attributes(const xml::Reader& reader, std::string& scratch) {
  core::Table t;
  // What a table has when the attributes are absent: one header row, no totals row. The fallbacks
  // for unreadable values below match these.
  t.header_row_count = 1;
  t.totals_row_count = 0;
  t.totals_row_shown = true;
  std::string ref;
  bool have_display_name = false;
  for_each_table_attribute(reader, scratch, [&](std::string_view name, std::string_view value) {
    if (name == "id") t.id = parse_u32_attr(value).value_or(0);
    else if (name == "ref") ref.assign(value);
    else if (name == "name") t.name = decode_xstring_escapes(value);
    else if (name == "displayName") {
      t.display_name = decode_xstring_escapes(value);
      have_display_name = true;
    } else if (name == "totalsRowShown") t.totals_row_shown = xsd_bool_or(value, true);
    else if (name == "totalsRowCount") t.totals_row_count = parse_u32_attr(value).value_or(0);
    else if (name == "headerRowCount") t.header_row_count = parse_u32_attr(value).value_or(1);
  });
  // An absent or empty display name falls back to the name. This waits until all attributes are
  // read, as the name may come after it.
  if (!have_display_name || t.display_name.empty()) t.display_name = t.name;
  auto range = core::parse_range_address(ref);
  // The reference is the one attribute that can fail the table; the others fall back to a default.
  if (!range) return Err(XlsxError::InvalidFormat("Bad table ref: " + ref));
  t.reference = *range;
  return t;
}

core::TableColumn read_table_column_attributes(const xml::Reader& reader, std::string& scratch) {
  // An unreadable id becomes 0, and a totals function the model does not know is left unset.
  core::TableColumn c;
  for_each_table_attribute(reader, scratch, [&](std::string_view name, std::string_view value) {
    if (name == "id") c.id = parse_u32_attr(value).value_or(0);
    else if (name == "name") c.name = decode_xstring_escapes(value);
    else if (name == "totalsRowFunction") c.totals_row_function = core::parse_enum<core::TotalsRowFunction>(value);
    else if (name == "totalsRowLabel") c.totals_row_label = decode_xstring_escapes(value);
  });
  return c;
}

core::TableStyleInfo read_table_style_info_attributes(const xml::Reader& reader, std::string& scratch) {
  core::TableStyleInfo s;
  // Row stripes are on unless the file says otherwise, so an absent value and an unreadable one
  // give the same result.
  s.show_row_stripes = true;
  for_each_table_attribute(reader, scratch, [&](std::string_view name, std::string_view value) {
    if (name == "name") s.name = decode_xstring_escapes(value);
    else if (name == "showFirstColumn") s.show_first_column = xsd_bool_or(value, false);
    else if (name == "showLastColumn") s.show_last_column = xsd_bool_or(value, false);
    else if (name == "showRowStripes") s.show_row_stripes = xsd_bool_or(value, true);
    else if (name == "showColumnStripes") s.show_column_stripes = xsd_bool_or(value, false);
  });
  return s;
}

// Formula text without the white space around it.
std::string_view trim_xml_space(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\n";
  const std::size_t first = s.find_first_not_of(kSpace);
  // Text of nothing but white space has no first character to start from and gives an empty view.
  // Otherwise, for "  A1 " first is 2 and the last is 3, so the length is 3 - 2 + 1 = 2.
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

}  // namespace

// An empty optional means that the input ended without a table element, which is not an error.
Result<std::optional<core::Table>, XlsxError> read_table_part(std::string_view part) {
  xml::Reader reader(part, part_reader_options());
  std::string scratch;
  std::optional<core::Table> table;
  std::vector<core::TableColumn> columns;
  std::optional<core::TableColumn> column;
  std::optional<core::TableStyleInfo> style_info;
  std::string formula;
  enum class Formula { kNone, kTotals, kCalculated } in_formula = Formula::kNone;
  // The table's own filter: its columns and criteria. Dates chosen by
  // period (which the model does not hold) filter all the same.
  FilterColumnsReader filter;
  bool in_filter = false, date_groups = false;
  std::vector<core::FilterColumn> filter_columns;

  // Joins the gathered pieces to the table. It moves them out, so each path calls it once,
  // directly as it returns.
  auto finish = [&]() -> std::optional<core::Table> {
    if (table) {
      table->columns = std::move(columns);
      table->style_info = std::move(style_info);
      // Starts from date_groups because those choices are not in filter_columns; a filter made
      // only of them would otherwise seem to have no criteria.
      bool criteria = date_groups;
      for (const core::FilterColumn& c : filter_columns) criteria = criteria || core::column_has_criteria(c);
      table->filter_has_criteria = criteria;
      table->filter_columns = std::move(filter_columns);
    }
    // The table is captured by reference, so a plain return would copy it.
    return std::move(table);
  };
  // Acts only on the end tag that matches the formula being read. A formula outside a column is
  // discarded, while an empty one inside a column is stored as empty text.
  auto end_formula = [&](Formula which) {
    if (in_formula != which) return;
    if (column) {
      const std::string_view text = trim_xml_space(formula);
      (which == Formula::kTotals ? column->totals_row_formula : column->calculated_column_formula).emplace(text);
    }
    in_formula = Formula::kNone;
  };

  for (;;) {
    auto next = reader.next();
    // Malformed XML discards all that was read so far.
    if (!next) return Err(XlsxError::Xml(next.error()));
    const xml::Event& e = *next;
    const std::string_view name = e.local_name();
    switch (e.kind) {
      case xml::EventKind::kStartElement:
      case xml::EventKind::kEmptyElement: {
        const bool empty = e.kind == xml::EventKind::kEmptyElement;
        if (name == "table") {
          // Only the first table element sets the attributes.
          if (!table) {
            auto t = read_table_attributes(reader, scratch);
            if (!t) return Err(std::move(t).error());
            table = std::move(*t);
          }
          // An empty element has no end tag to wait for, so the table is finished here.
          if (empty) return finish();
        } else if (name == "tableColumn") {
          column = read_table_column_attributes(reader, scratch);
          // A column written as an empty element is complete at once; any other stays open until
          // its end tag, so that its formulas can be added.
          if (empty) {
            columns.push_back(std::move(*column));
            column.reset();
          }
        } else if (name == "tableStyleInfo") {
          style_info = read_table_style_info_attributes(reader, scratch);
        } else if (!empty && (name == "totalsRowFormula" || name == "calculatedColumnFormula")) {
          // Cleared because the text is appended piece by piece and the buffer is reused between
          // formulas.
          formula.clear();
          in_formula = name == "totalsRowFormula" ? Formula::kTotals : Formula::kCalculated;
        } else if (name == "autoFilter") {
          // Tested before in_filter, so the filter's own tag is not passed to the columns reader,
          // only the tags inside it.
          in_filter = !empty;
        } else if (in_filter) {
          date_groups = date_groups || name == "dateGroupItem";
          filter.start(name, empty, reader, scratch);
        }
        break;
      }
      case xml::EventKind::kText:
      case xml::EventKind::kCData:
        if (in_formula != Formula::kNone) {
          if (e.kind == xml::EventKind::kCData) {
            // CDATA is literal, so only its line ends are normalized; ordinary text in the other
            // branch has its entities resolved.
            formula.append(xml::normalize_line_ends(e.content, scratch));
          } else if (auto t = xml::unescape_text(e.content, scratch); t && !t->unknown_entity) {
            formula.append(t->text);
          }
        }
        break;
      case xml::EventKind::kEndElement:
        if (name == "totalsRowFormula") {
          end_formula(Formula::kTotals);
        } else if (name == "calculatedColumnFormula") {
          end_formula(Formula::kCalculated);
        } else if (name == "tableColumn") {
          if (column) columns.push_back(std::move(*column));
          column.reset();
        } else if (name == "autoFilter") {
          // The criteria are taken over only at the end tag, once the reader has seen all the
          // filter's children.
          if (in_filter) filter_columns = filter.take();
          in_filter = false;
        } else if (in_filter) {
          filter.end(name);
        } else if (name == "table") {
          return finish();
        }
        break;
      // Input that ends before the table's end tag still gives what was read up to there.
      case xml::EventKind::kEndOfInput: return finish();
      default: break;
    }
  }
}

KeptTable read_kept_table(std::string_view part, std::string name) {
  KeptTable kept;
  kept.name = std::move(name);
  xml::Reader reader(part, xml::Options::lenient());
  MarkupCapture capture;
  // Points to the field of `kept` that the running capture will fill; it is set before the capture
  // starts.
  std::optional<std::string>* into = nullptr;
  std::string scratch;
  while (reader.advance()) {
    const xml::Event& e = reader.event();
    if (e.kind == xml::EventKind::kEndOfInput) break;
    // While a capture runs, it receives each event and nothing inside is examined. A sortState
    // within the autoFilter thus stays part of the filter's markup and does not land in
    // sort_state.
    if (capture.active()) {
      if (capture.add(reader)) *into = capture.take();
      continue;
    }
    if (e.kind != xml::EventKind::kStartElement && e.kind != xml::EventKind::kEmptyElement) continue;
    // The table is at depth 1, its direct children at 2 and the columns, inside their list, at 3.
    // The depth tests keep elements of the same name elsewhere from being taken.
    const std::size_t depth = element_depth(reader);
    const std::string_view local = e.local_name();
    if (depth == 1 && local == "table") {
      kept.attributes = kept_attributes(reader, {});
    } else if (depth == 3 && local == "tableColumn") {
      std::optional<std::uint32_t> id;
      for_each_attribute(reader, scratch, [&](std::string_view attr, std::string_view value) {
        if (attr == "id") id = parse_u32_attr(value);
      });
      // The id is what ties the kept attributes to a column, so a column without a readable one is
      // left out.
      if (id) kept.columns.emplace_back(*id, kept_attributes(reader, {}));
    } else if (depth == 2 && (local == "autoFilter" || local == "sortState" || local == "extLst")) {
      into = local == "autoFilter" ? &kept.auto_filter : local == "sortState" ? &kept.sort_state : &kept.extensions;
      // True when the element is complete at once; otherwise the loop above feeds the capture
      // until its end.
      if (capture.start(reader)) *into = capture.take();
    }
  }
  return kept;
}

}  // namespace tabvell::xlsx
