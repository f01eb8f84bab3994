/*
 * Pairs a parsed style's entries with their element names, and maps colour methods to and from
 * their text through one shared name table.
 */
#include "core/drawing/chart_style.h"

namespace tabvell::core {

// The pointers lead into the style passed in, so it must outlive the result unchanged.
std::vector<std::pair<std::string_view, const ChartStyleEntry*>> chart_style_entry_names(const ParsedChartStyle& style) {
  std::vector<std::pair<std::string_view, const ChartStyleEntry*>> out;
  out.reserve(30);
  for (std::size_t i = 0; i < kChartStyleEntryNames.size(); ++i) {
    out.emplace_back(kChartStyleEntryNames[i], &style.entries[i]);
    if (kChartStyleEntryNames[i] == "dataLabel" && style.data_label_callout) {
      out.emplace_back("dataLabelCallout", &*style.data_label_callout);
    }
  }
  return out;
}

namespace {
// Indexed by ColorMethodKind, so the order must match the enum.
constexpr std::string_view kMethodNames[] = {"cycle", "withinLinear", "acrossLinear", "withinLinearReversed",
                                             "acrossLinearReversed"};
}

std::string_view ChartColorStyleMethod::name() const {
  // Other lies past the table's end, so it must return before the lookup.
  if (kind == ColorMethodKind::Other) return other;
  return kMethodNames[static_cast<std::size_t>(kind)];
}

ChartColorStyleMethod color_method_from_name(std::string_view text) {
  for (std::size_t i = 0; i < std::size(kMethodNames); ++i) {
    if (text == kMethodNames[i]) return {static_cast<ColorMethodKind>(i), {}};
  }
  return {ColorMethodKind::Other, std::string(text)};
}

}  // namespace tabvell::core
