// What a workbook file says about itself besides its content: title,
// subject, author, keywords, comments, company, dates and the properties a
// user defined. Every format that holds such properties reads them into this
// model and writes them from it (the XLS summary-information streams, the
// XLSX core, extended and custom property parts).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tabvell::core {

// A moment in UTC, as 100-nanosecond ticks since 1601-01-01 (the scale the
// binary formats store; it holds every date the text forms can say).
struct PropertyTime {
  std::int64_t ticks = 0;
  friend bool operator==(const PropertyTime&, const PropertyTime&) = default;
};

// "2021-03-04T05:06:07Z" (with ".fraction" when the time has one), the form
// the XML formats use; and back (a time zone offset is applied, a missing
// one read as UTC).
std::string property_time_to_iso(PropertyTime time);
std::optional<PropertyTime> property_time_from_iso(std::string_view text);

// This moment, to the second.
PropertyTime property_time_now();

// A property of the user's own: a text, a number, an integer, a truth value
// or a moment.
struct CustomProperty {
  std::string name;
  std::variant<std::string, double, std::int32_t, bool, PropertyTime> value;
  friend bool operator==(const CustomProperty&, const CustomProperty&) = default;
};

struct DocumentProperties {
  std::optional<std::string> title;
  std::optional<std::string> subject;
  std::optional<std::string> creator;  // the author
  std::optional<std::string> keywords;
  std::optional<std::string> description;  // the comments
  std::optional<std::string> last_modified_by;
  std::optional<std::string> category;
  std::optional<std::string> revision;
  std::optional<std::string> template_name;
  std::optional<std::string> application;
  std::optional<std::string> company;
  std::optional<std::string> manager;
  std::optional<PropertyTime> created;
  std::optional<PropertyTime> modified;
  std::optional<PropertyTime> last_printed;
  // The time spent editing, in 100-nanosecond ticks.
  std::optional<std::int64_t> editing_time;
  std::vector<CustomProperty> custom;

  bool empty() const { return *this == DocumentProperties{}; }
  friend bool operator==(const DocumentProperties&, const DocumentProperties&) = default;
};

}  // namespace tabvell::core
