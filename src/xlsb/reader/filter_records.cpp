/*
 * Rebuilds an auto filter from a run of records, fed one at a time in stream order. A filter
 * record opens the range, a column record opens a column, and the criteria records fill that
 * column or wait in their own state until it ends. take() hands over the result and clears the
 * state for the next filter. Records too short for their fields are mostly ignored.
 */
#include "xlsb/reader/filter_records.h"

#include <string>
#include <utility>

#include "core/address.h"
#include "base/byte_cursor.h"
#include "formula/syntax/render.h"
#include "xlsb/records/record_types.h"

namespace tabvell::xlsb {
namespace {

core::FilterOperator filter_operator_of(std::uint8_t code) {
  switch (code) {
    case 1: return core::FilterOperator::LessThan;
    case 3: return core::FilterOperator::LessThanOrEqual;
    case 4: return core::FilterOperator::GreaterThan;
    case 5: return core::FilterOperator::NotEqual;
    case 6: return core::FilterOperator::GreaterThanOrEqual;
    default: return core::FilterOperator::Equal;
  }
}

// Codes 1 and 2 match the enum directly, while 8 to 39 close the gap after them by moving down
// five, so 8 becomes 3 and 39 becomes 34. Other codes give Null.
core::DynamicFilterType dynamic_type_of(std::uint32_t code) {
  if (code == 1 || code == 2) return static_cast<core::DynamicFilterType>(code);
  if (code >= 8 && code <= 39) return static_cast<core::DynamicFilterType>(code - 5);
  return core::DynamicFilterType::Null;
}

std::optional<core::CustomFilterCondition> custom_filter(ByteView p) {
  // The first byte is the value's type, the second the operator, and the next eight a number.
  // Text, when the type is 6, starts after them at offset 10.
  if (p.size() < 10) return std::nullopt;
  core::CustomFilterCondition c;
  c.filter_operator = filter_operator_of(p[1]);
  if (p[0] == 4) {
    c.val = formula::formula_number_text(le_f64(p.data() + 2));
  } else if (p[0] == 6) {
    auto text = read_wide_string(p, 10);
    if (!text) return std::nullopt;
    c.val = std::move(text->first);
  }
  return c;
}

}  // namespace

bool FilterRecordsReader::takes(std::uint16_t type) {
  // Relies on the column and criteria records having consecutive numbers. Types in that span that
  // record() does not handle are accepted and ignored.
  return type == brt::kBeginAFilter || (type >= brt::kBeginFilterColumn && type <= brt::kCustomFilter);
}

void FilterRecordsReader::record(std::uint16_t type, ByteView p) {
  const std::uint8_t* d = p.data();
  switch (type) {
    case brt::kBeginAFilter:
      if (p.size() < 16) return;
      // The record stores both rows and then both columns, so the fields are picked out of order
      // to form corners.
      filter_ = core::AutoFilter{core::cell_range_from_corners(le32(d), static_cast<std::uint16_t>(le32(d + 8)),
                                                               le32(d + 4), static_cast<std::uint16_t>(le32(d + 12))),
                                 {}};
      return;
    case brt::kBeginFilterColumn: {
      if (p.size() < 6) return;
      core::FilterColumn c;
      c.col_id = le32(d);
      c.hidden_button = (d[4] & 0x01) != 0;
      // This bit is inverted: when set, it turns the button off.
      c.show_button = (d[4] & 0x02) == 0;
      // An empty value list is the starting point, and stays if no criteria follow.
      c.filter = core::FilterValues{};
      column_ = std::move(c);
      return;
    }
    case brt::kBeginFilters:
      if (p.size() < 4) return;
      values_ = core::FilterValues{{}, le32(d) != 0};
      return;
    case brt::kFilter:
      if (!values_) return;
      if (auto text = read_wide_string(p, 0)) values_->values.push_back(std::move(text->first));
      return;
    case brt::kBeginCustomFilters:
      // A record too short to hold the flag counts as having it set.
      custom_ = core::FilterCustom{{}, p.size() < 4 || le32(d) != 0};
      return;
    case brt::kCustomFilter:
      if (!custom_) return;
      if (auto c = custom_filter(p)) custom_->conditions.push_back(std::move(*c));
      return;
    case brt::kColorFilter:
      if (p.size() < 8 || !column_) return;
      column_->filter = core::FilterColor{le32(d), le32(d + 4) != 0};
      return;
    case brt::kTop10Filter: {
      if (p.size() < 17 || !column_) return;
      core::FilterTop10 t;
      t.top = (d[0] & 0x01) != 0;
      t.percent = (d[0] & 0x02) != 0;
      t.val = le_f64(d + 1);
      // The second number is always present in the 17 bytes, but it counts only when bit 0x04 is
      // set. A first byte of 0x05 means top, not percent, with a filter value.
      if (d[0] & 0x04) t.filter_val = le_f64(d + 9);
      column_->filter = t;
      return;
    }
    case brt::kDynamicFilter: {
      if (p.size() < 21 || !column_) return;
      core::FilterDynamic f;
      f.dynamic_type = dynamic_type_of(le32(d));
      // A bound of zero is taken as absent and leaves the field unset.
      if (const double v = le_f64(d + 5); v != 0.0) f.val = v;
      if (const double v = le_f64(d + 13); v != 0.0) f.max_val = v;
      column_->filter = f;
      return;
    }
    case brt::kEndFilterColumn: {
      if (!column_) return;
      // Lists of values and custom conditions span several records, so they are attached only now
      // that they are complete. They replace whatever the column held.
      if (values_) {
        column_->filter = std::move(*values_);
        values_.reset();
      } else if (custom_) {
        column_->filter = std::move(*custom_);
        custom_.reset();
      }
      // A column that ends without an open filter is dropped.
      if (filter_) filter_->filter_columns.push_back(std::move(*column_));
      column_.reset();
      return;
    }
    default: return;
  }
}

std::optional<core::AutoFilter> FilterRecordsReader::take() {
  std::optional<core::AutoFilter> out = std::move(filter_);
  // Moving from an optional leaves it engaged, so it has to be reset explicitly.
  filter_.reset();
  column_.reset();
  values_.reset();
  custom_.reset();
  return out;
}

}  // namespace tabvell::xlsb
