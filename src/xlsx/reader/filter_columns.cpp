/*
 * Turns the tags inside an auto filter element into a list of column records, one tag at a time. A
 * start tag of a column clears the per-column state, the tags within it fill in one criterion, and
 * the column's end tag joins the two and appends the record. Value lists and custom conditions
 * gather between their own start and end tags, while the other criteria are complete at their
 * start tag. A later criterion replaces an earlier one in the same column. The caller must pass
 * tags in document order and collect the result with take().
 */
#include "xlsx/reader/filter_columns.h"

#include <utility>

#include "base/log.h"
#include "core/feature_enums.h"
#include "ooxml/attribute_values.h"

namespace tabvell::xlsx {
namespace {

using ooxml::decode_xstring_escapes;
using ooxml::for_each_attribute;
using ooxml::parse_double_attr;
using ooxml::parse_u32_attr;
using ooxml::xsd_bool_or;

void warn(std::string_view message) { log(LogLevel::kWarn, "tabvell_xlsx::reader", message); }

}  // namespace

bool FilterColumnsReader::start(std::string_view name, bool empty, const xml::Reader& reader,
                                std::string& scratch) {
  auto attributes = [&](auto&& f) { for_each_attribute(reader, scratch, f); };
  if (name == "filterColumn") {
    std::optional<std::uint32_t> col_id;
    bool hidden_button = false, show_button = true;
    attributes([&](std::string_view attr, std::string_view value) {
      if (attr == "colId") col_id = parse_u32_attr(value);
      else if (attr == "hiddenButton") hidden_button = xsd_bool_or(value, false);
      else if (attr == "showButton") show_button = xsd_bool_or(value, true);
    });
    // Stored at once, leaving the per-column state untouched. An end() call for such a tag would
    // find no col_id_ and count a skipped column.
    if (empty) {
      if (col_id) {
        columns_.push_back({*col_id, hidden_button, show_button, core::FilterValues{}});
      } else {
        skipped(ooxml::SheetSkip::kFilterColumnNoId, "Skipping self-closing <filterColumn> without required colId");
      }
      return true;
    }
    // Must come before the three assignments, since it clears those fields as well as any
    // criterion left from the column before.
    reset_column();
    col_id_ = col_id;
    hidden_button_ = hidden_button;
    show_button_ = show_button;
    return true;
  }
  if (name == "filters") {
    bool blank = false;
    attributes([&](std::string_view attr, std::string_view value) {
      if (attr == "blank") blank = xsd_bool_or(value, false);
    });
    filter_values_.clear();
    // Kept in the member because end() builds the value list long after this tag's attributes are
    // gone.
    filter_blank_ = blank;
    if (empty) {
      filter_ = core::FilterValues{{}, blank};
      in_filters_ = false;
    } else {
      in_filters_ = true;
    }
    return true;
  }
  // The criteria elements hold everything in their attributes: their start
  // tags count like empty tags (some programs write both tags).
  if (name == "filter") {
    // Outside an open value list the tag is claimed but adds nothing; true tells the caller that
    // the name was recognised.
    if (!in_filters_) return true;
    attributes([&](std::string_view attr, std::string_view value) {
      if (attr == "val") filter_values_.push_back(decode_xstring_escapes(value));
    });
    return true;
  }
  if (name == "customFilters") {
    bool match_all = false;
    attributes([&](std::string_view attr, std::string_view value) {
      if (attr == "and") match_all = xsd_bool_or(value, false);
    });
    custom_conditions_.clear();
    custom_match_all_ = match_all;
    if (empty) {
      filter_ = core::FilterCustom{{}, match_all};
      in_custom_filters_ = false;
    } else {
      in_custom_filters_ = true;
    }
    return true;
  }
  if (name == "customFilter") {
    if (!in_custom_filters_) return true;
    std::optional<std::string> val;
    core::FilterOperator op = core::FilterOperator::Equal;
    attributes([&](std::string_view attr, std::string_view value) {
      // An operator text that parse_enum does not know leaves Equal in place, so the condition is
      // kept rather than dropped.
      if (attr == "val") val = decode_xstring_escapes(value);
      else if (attr == "operator") op = core::parse_enum<core::FilterOperator>(value).value_or(op);
    });
    // A condition without val is dropped with neither a warning nor a count, even when it names an
    // operator.
    if (val) custom_conditions_.push_back({op, std::move(*val)});
    return true;
  }
  if (name == "top10") {
    core::FilterTop10 t;
    std::optional<double> val;
    attributes([&](std::string_view attr, std::string_view value) {
      if (attr == "top") t.top = xsd_bool_or(value, true);
      else if (attr == "percent") t.percent = xsd_bool_or(value, false);
      else if (attr == "val") val = parse_double_attr(value);
      else if (attr == "filterVal") t.filter_val = parse_double_attr(value);
    });
    // Returning before filter_ is assigned leaves an earlier criterion of the column standing.
    if (!val) {
      skipped(ooxml::SheetSkip::kTop10NoValue, "Skipping <top10> without required val");
      return true;
    }
    t.val = *val;
    filter_ = t;
    return true;
  }
  if (name == "dynamicFilter") {
    std::optional<core::DynamicFilterType> type;
    core::FilterDynamic d;
    attributes([&](std::string_view attr, std::string_view value) {
      if (attr == "type") type = core::parse_enum<core::DynamicFilterType>(value);
      else if (attr == "val") d.val = parse_double_attr(value);
      else if (attr == "maxVal") d.max_val = parse_double_attr(value);
    });
    // Covers an unknown type text as well as an absent attribute, since parse_enum yields no value
    // for it.
    if (!type) {
      skipped(ooxml::SheetSkip::kDynamicFilterNoType, "Skipping <dynamicFilter> without required type");
      return true;
    }
    d.dynamic_type = *type;
    filter_ = d;
    return true;
  }
  if (name == "colorFilter") {
    core::FilterColor c;
    attributes([&](std::string_view attr, std::string_view value) {
      if (attr == "dxfId") c.dxf_id = parse_u32_attr(value);
      else if (attr == "cellColor") c.cell_color = xsd_bool_or(value, true);
    });
    // No attribute is required here, so the criterion is stored even from a bare tag.
    filter_ = c;
    return true;
  }
  return false;
}

void FilterColumnsReader::end(std::string_view name) {
  if (name == "filterColumn") {
    if (col_id_) {
      // A column whose criteria were absent or skipped is still recorded, with an empty value
      // list. For example, colId 3 holding only a top10 without val becomes column 3 with
      // FilterValues{}.
      core::ColumnFilter filter = filter_ ? std::move(*filter_) : core::FilterValues{};
      columns_.push_back({*col_id_, hidden_button_, show_button_, std::move(filter)});
    } else {
      skipped(ooxml::SheetSkip::kFilterColumnNoId, "Skipping <filterColumn> without required colId");
    }
    reset_column();
  } else if (name == "filters") {
    filter_ = core::FilterValues{std::move(filter_values_), filter_blank_};
    // A moved-from vector has unspecified contents, so it is emptied explicitly before the next
    // list.
    filter_values_.clear();
    in_filters_ = false;
  } else if (name == "customFilters") {
    filter_ = core::FilterCustom{std::move(custom_conditions_), custom_match_all_};
    custom_conditions_.clear();
    in_custom_filters_ = false;
  }
}

// Also discards a column still being read, so a call before a new filter drops leftovers. The
// tally pointer stays set.
std::vector<core::FilterColumn> FilterColumnsReader::take() {
  std::vector<core::FilterColumn> out = std::move(columns_);
  columns_.clear();
  reset_column();
  return out;
}

// The warning is logged even when no tally is attached; the tally gets the kind with an empty
// detail text.
void FilterColumnsReader::skipped(ooxml::SheetSkip kind, std::string_view message) {
  if (skips_) skips_->note(kind, [] { return std::string(); });
  warn(message);
}

// The flags return to the values an absent attribute means: button shown, not hidden. Finished
// columns are left alone.
void FilterColumnsReader::reset_column() {
  col_id_.reset();
  hidden_button_ = false;
  show_button_ = true;
  filter_.reset();
  filter_values_.clear();
  custom_conditions_.clear();
  filter_blank_ = custom_match_all_ = false;
  in_filters_ = in_custom_filters_ = false;
}

}  // namespace tabvell::xlsx
