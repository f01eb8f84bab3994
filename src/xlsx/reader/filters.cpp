// The sheet's auto filter: its range and, per filtered column, the button
// flags and the last criteria read (values, custom conditions, top 10, a
// dynamic period or a colour). Stored when the element ends, replacing the
// sheet's filter.
#include "core/address.h"
#include "core/auto_filter.h"
#include "core/feature_enums.h"
#include "xlsx/reader/worksheet_reader_impl.h"

namespace tabvell::xlsx::sheet {
namespace {

std::optional<core::CellRange> filter_ref(std::string_view value) {
  auto range = core::parse_range_address(value);
  if (range) return *range;
  if (warnings_on()) warn("Invalid autoFilter ref '" + std::string(value) + "': " + range.error().display());
  return std::nullopt;
}

}  // namespace

// Handles a start or empty-element tag of the auto filter; false when the
// name is none of its elements.
bool WorksheetReader::filter_start(std::string_view name, bool empty) {
  if (name == "autoFilter") {
    std::optional<core::CellRange> range;
    attributes([&](std::string_view attr, std::string_view value) {
      if (attr == "ref") range = filter_ref(value);
    });
    if (empty) {
      if (range) build_.auto_filter(core::AutoFilter{*range, {}});
      else warn("Skipping self-closing <autoFilter> without valid ref");
      return true;
    }
    auto_filter_columns_.clear();
    auto_filter_range_ = range;
    in_auto_filter_ = true;
    return true;
  }
  if (!in_auto_filter_) {
    return name == "filterColumn" || name == "filters" || name == "filter" || name == "customFilters" ||
           name == "customFilter" || name == "top10" || name == "dynamicFilter" || name == "colorFilter";
  }
  if (name == "filterColumn") {
    std::optional<std::uint32_t> col_id;
    bool hidden_button = false, show_button = true;
    attributes([&](std::string_view attr, std::string_view value) {
      if (attr == "colId") col_id = parse_u32_attr(value);
      else if (attr == "hiddenButton") hidden_button = xsd_bool_or(value, false);
      else if (attr == "showButton") show_button = xsd_bool_or(value, true);
    });
    if (empty) {
      if (col_id) {
        auto_filter_columns_.push_back({*col_id, hidden_button, show_button, core::FilterValues{}});
      } else {
        warn("Skipping self-closing <filterColumn> without required colId");
      }
      return true;
    }
    filter_column_ = PendingFilterColumn{col_id, hidden_button, show_button, std::nullopt};
    filter_values_.clear();
    custom_conditions_.clear();
    filter_blank_ = custom_match_all_ = false;
    in_filters_ = in_custom_filters_ = false;
    return true;
  }
  if (name == "filters") {
    bool blank = false;
    attributes([&](std::string_view attr, std::string_view value) {
      if (attr == "blank") blank = xsd_bool_or(value, false);
    });
    filter_values_.clear();
    filter_blank_ = blank;
    if (empty) {
      filter_column_.filter = core::FilterValues{{}, blank};
      in_filters_ = false;
    } else {
      in_filters_ = true;
    }
    return true;
  }
  // The criteria elements hold everything in their attributes: their start
  // tags count like empty tags (some programs write both tags).
  if (name == "filter") {
    if (!in_filters_) return true;
    attributes([&](std::string_view attr, std::string_view value) {
      if (attr == "val") filter_values_.emplace_back(value);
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
      filter_column_.filter = core::FilterCustom{{}, match_all};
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
      if (attr == "val") val.emplace(value);
      else if (attr == "operator") op = core::parse_enum<core::FilterOperator>(value).value_or(op);
    });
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
    if (!val) {
      warn("Skipping <top10> without required val");
      return true;
    }
    t.val = *val;
    filter_column_.filter = t;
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
    if (!type) {
      warn("Skipping <dynamicFilter> without required type");
      return true;
    }
    d.dynamic_type = *type;
    filter_column_.filter = d;
    return true;
  }
  if (name == "colorFilter") {
    core::FilterColor c;
    attributes([&](std::string_view attr, std::string_view value) {
      if (attr == "dxfId") c.dxf_id = parse_u32_attr(value);
      else if (attr == "cellColor") c.cell_color = xsd_bool_or(value, true);
    });
    filter_column_.filter = c;
    return true;
  }
  return false;
}

void WorksheetReader::filter_end(std::string_view name) {
  if (name == "autoFilter") {
    if (auto_filter_range_) {
      build_.auto_filter(core::AutoFilter{*auto_filter_range_, std::move(auto_filter_columns_)});
    } else {
      warn("Skipping <autoFilter> without valid ref");
    }
    auto_filter_columns_.clear();
    auto_filter_range_.reset();
    in_auto_filter_ = false;
    return;
  }
  if (!in_auto_filter_) return;
  if (name == "filterColumn") {
    if (filter_column_.col_id) {
      core::ColumnFilter filter = filter_column_.filter ? std::move(*filter_column_.filter) : core::FilterValues{};
      auto_filter_columns_.push_back(
          {*filter_column_.col_id, filter_column_.hidden_button, filter_column_.show_button, std::move(filter)});
    } else {
      warn("Skipping <filterColumn> without required colId");
    }
    filter_column_ = PendingFilterColumn{};
    filter_values_.clear();
    custom_conditions_.clear();
    filter_blank_ = custom_match_all_ = false;
    in_filters_ = in_custom_filters_ = false;
  } else if (name == "filters") {
    filter_column_.filter = core::FilterValues{std::move(filter_values_), filter_blank_};
    filter_values_.clear();
    in_filters_ = false;
  } else if (name == "customFilters") {
    filter_column_.filter = core::FilterCustom{std::move(custom_conditions_), custom_match_all_};
    custom_conditions_.clear();
    in_custom_filters_ = false;
  }
}

}  // namespace tabvell::xlsx::sheet
