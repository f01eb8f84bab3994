#include "ooxml/style_vocabulary.h"

#include <array>

#include "ooxml/reader/run_font.h"

namespace tabvell::ooxml {
namespace {

constexpr std::array<std::string_view, 14> kBorderStyles = {
    "",       "thin",         "medium",     "thick",         "dashed",           "dotted",      "double",
    "hair",   "mediumDashed", "dashDot",    "mediumDashDot", "dashDotDot", "mediumDashDotDot", "slantDashDot"};
constexpr std::array<std::string_view, 19> kPatterns = {
    "none",         "solid",          "mediumGray",    "darkGray",  "lightGray",     "darkHorizontal", "darkVertical",
    "darkDown",     "darkUp",         "darkGrid",      "darkTrellis", "lightHorizontal", "lightVertical", "lightDown",
    "lightUp",      "lightGrid",      "lightTrellis",  "gray125",   "gray0625"};
constexpr std::array<std::string_view, 8> kHorizontal = {
    "general", "left", "center", "right", "fill", "justify", "centerContinuous", "distributed"};
constexpr std::array<std::string_view, 5> kVertical = {"top", "center", "bottom", "justify", "distributed"};
constexpr std::array<std::string_view, 5> kUnderline = {"none", "single", "double", "singleAccounting",
                                                         "doubleAccounting"};

template <class E, std::size_t N>
std::optional<E> lookup(const std::array<std::string_view, N>& table, std::string_view name, std::size_t first = 0) {
  for (std::size_t i = first; i < N; ++i) {
    if (table[i] == name) return static_cast<E>(i);
  }
  return std::nullopt;
}

template <std::size_t N, class E>
std::string_view name_of(const std::array<std::string_view, N>& table, E code) {
  const auto i = static_cast<std::size_t>(code);
  return i < N ? table[i] : std::string_view();
}

}  // namespace

std::optional<core::BorderLineStyle> parse_border_style(std::string_view name) {
  return lookup<core::BorderLineStyle>(kBorderStyles, name, 1);
}
std::optional<core::PatternType> parse_pattern_type(std::string_view name) {
  return lookup<core::PatternType>(kPatterns, name);
}
std::optional<core::HorizontalAlignment> parse_horizontal_alignment(std::string_view name) {
  return lookup<core::HorizontalAlignment>(kHorizontal, name);
}
std::optional<core::VerticalAlignment> parse_vertical_alignment(std::string_view name) {
  return lookup<core::VerticalAlignment>(kVertical, name);
}
std::optional<core::UnderlineStyle> parse_underline(std::string_view name) {
  return lookup<core::UnderlineStyle>(kUnderline, name);
}

std::string_view border_style_name(core::BorderLineStyle style) { return name_of(kBorderStyles, style); }
std::string_view pattern_type_name(core::PatternType pattern) { return name_of(kPatterns, pattern); }
std::string_view horizontal_alignment_name(core::HorizontalAlignment h) { return name_of(kHorizontal, h); }
std::string_view vertical_alignment_name(core::VerticalAlignment v) { return name_of(kVertical, v); }
std::string_view underline_name(core::UnderlineStyle u) { return name_of(kUnderline, u); }

core::Color read_style_color_attributes(const xml::Reader& reader, std::string& scratch) {
  return read_color_attributes(reader, scratch, RgbAlpha::kKeep);
}

}  // namespace tabvell::ooxml
