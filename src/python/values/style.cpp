/*
 * Describes how the core style records read from Python, as one table of attributes for each
 * record. Most attributes are members read as they stand. The fill and number format tables also
 * use small functions, since some of their members mean something only for one kind of record:
 * such a function checks the kind first and gives an empty optional when the member does not
 * apply. The lines at the end join each record to its class name and its table, and Style reaches
 * the other records through its own members.
 */
#include "python/values/style.h"

#include <optional>
#include <string>
#include <vector>

#include "core/number_format.h"

namespace tabvell::py {
namespace {

using core::Alignment;
using core::BorderEdge;
using core::BorderStyle;
using core::CellProtection;
using core::FillStyle;
using core::FontStyle;
using core::GradientStop;
using core::NumberFormat;
using core::Style;
using FillKind = core::FillStyle::Kind;

// These members are records themselves, each with a table further down, so reading a style leads
// on to their attributes.
constexpr MethodItem kStyleItems[] = {
    field<&Style::font>("font"),
    field<&Style::fill>("fill"),
    field<&Style::border>("border"),
    field<&Style::alignment>("alignment"),
    field<&Style::number_format>("number_format"),
    field<&Style::protection>("protection"),
};

constexpr MethodItem kFontItems[] = {
    field<&FontStyle::name>("name"),
    field<&FontStyle::size>("size"),
    field<&FontStyle::bold>("bold"),
    field<&FontStyle::italic>("italic"),
    field<&FontStyle::underline>("underline"),
    field<&FontStyle::strikethrough>("strikethrough"),
    field<&FontStyle::color>("color"),
    field<&FontStyle::vertical_align>("vertical_align"),
    field<&FontStyle::family>("family"),
    field<&FontStyle::charset>("charset"),
    field<&FontStyle::scheme>("scheme"),
};

// The fields of a fill belong to its kind.
std::optional<core::Color> fill_color(const FillStyle& f) {
  // The kind decides, not the value: a pattern fill has its colours in foreground and background,
  // and reads no color.
  return f.kind == FillKind::Solid ? std::optional<core::Color>(f.color) : std::nullopt;
}
std::optional<core::PatternType> fill_pattern(const FillStyle& f) {
  // Pattern, foreground and background all test for the same kind, so they are present together or
  // absent together.
  return f.kind == FillKind::Pattern ? std::optional<core::PatternType>(f.pattern) : std::nullopt;
}
std::optional<core::Color> fill_foreground(const FillStyle& f) {
  return f.kind == FillKind::Pattern ? std::optional<core::Color>(f.foreground) : std::nullopt;
}
std::optional<core::Color> fill_background(const FillStyle& f) {
  return f.kind == FillKind::Pattern ? std::optional<core::Color>(f.background) : std::nullopt;
}
std::optional<core::GradientType> fill_gradient_type(const FillStyle& f) {
  // Gradient type, angle and stops likewise go together.
  return f.kind == FillKind::Gradient ? std::optional<core::GradientType>(f.gradient_type) : std::nullopt;
}
std::optional<double> fill_angle(const FillStyle& f) {
  // A gradient with an angle of 0 reads 0.0, which differs from the absent angle of a solid fill.
  return f.kind == FillKind::Gradient ? std::optional<double>(f.angle) : std::nullopt;
}
std::optional<std::vector<GradientStop>> fill_stops(const FillStyle& f) {
  // Copies the whole list of stops on each call, so the result does not depend on the fill staying
  // alive.
  return f.kind == FillKind::Gradient ? std::optional<std::vector<GradientStop>>(f.stops) : std::nullopt;
}

// The kind reads as fill_type and is there for every fill. With kind None, all the computed
// attributes are absent.
constexpr MethodItem kFillItems[] = {
    field<&FillStyle::kind>("fill_type"),
    computed<&fill_color>("color"),
    computed<&fill_pattern>("pattern"),
    computed<&fill_foreground>("foreground"),
    computed<&fill_background>("background"),
    computed<&fill_gradient_type>("gradient_type"),
    computed<&fill_angle>("angle"),
    computed<&fill_stops>("stops"),
};

constexpr MethodItem kGradientStopItems[] = {
    field<&GradientStop::position>("position"),
    field<&GradientStop::color>("color"),
};

// The same record serves the four sides and the diagonal, so an attribute added here shows on all
// of them.
constexpr MethodItem kBorderEdgeItems[] = {
    field<&BorderEdge::style>("style"),
    field<&BorderEdge::color>("color"),
};

constexpr MethodItem kBorderItems[] = {
    field<&BorderStyle::left>("left"),
    field<&BorderStyle::right>("right"),
    field<&BorderStyle::top>("top"),
    field<&BorderStyle::bottom>("bottom"),
    field<&BorderStyle::diagonal>("diagonal"),
    field<&BorderStyle::diagonal_direction>("diagonal_direction"),
};

constexpr MethodItem kAlignmentItems[] = {
    field<&Alignment::horizontal>("horizontal"),
    field<&Alignment::vertical>("vertical"),
    field<&Alignment::wrap_text>("wrap_text"),
    field<&Alignment::shrink_to_fit>("shrink_to_fit"),
    field<&Alignment::indent>("indent"),
    field<&Alignment::rotation>("rotation"),
    field<&Alignment::reading_order>("reading_order"),
};

// A built-in format's id; none for the other kinds.
std::optional<std::uint32_t> format_id(const NumberFormat& f) {
  // Tests the type and not the number, so a built-in format with id 0 reads 0 and is not taken for
  // absent.
  return f.type == NumberFormat::Type::BuiltIn ? std::optional<std::uint32_t>(f.id) : std::nullopt;
}
// The explicit std::string gives the result its own characters, apart from the format it was asked
// about.
std::string format_code(const NumberFormat& f) { return std::string(core::number_format_code(f)); }
bool format_is_date(const NumberFormat& f) { return core::is_date_number_format(f); }

// Only id depends on the format type; the code and the date test are asked of the core for every
// type.
constexpr MethodItem kNumberFormatItems[] = {
    field<&NumberFormat::type>("format_type"),
    computed<&format_id>("id"),
    computed<&format_code>("format_string"),
    computed<&format_is_date>("is_date_format"),
};

constexpr MethodItem kCellProtectionItems[] = {
    field<&CellProtection::locked>("locked"),
    field<&CellProtection::hidden>("hidden"),
};

}  // namespace
}  // namespace tabvell::py

TABVELL_PY_VALUE_CLASS(tabvell::core::FontStyle, "FontStyle", nullptr, nullptr, tabvell::py::kFontItems)
TABVELL_PY_VALUE_CLASS(tabvell::core::GradientStop, "GradientStop", nullptr, nullptr, tabvell::py::kGradientStopItems)
TABVELL_PY_VALUE_CLASS(tabvell::core::FillStyle, "FillStyle", nullptr, nullptr, tabvell::py::kFillItems)
TABVELL_PY_VALUE_CLASS(tabvell::core::BorderEdge, "BorderEdge", nullptr, nullptr, tabvell::py::kBorderEdgeItems)
TABVELL_PY_VALUE_CLASS(tabvell::core::BorderStyle, "BorderStyle", nullptr, nullptr, tabvell::py::kBorderItems)
TABVELL_PY_VALUE_CLASS(tabvell::core::Alignment, "Alignment", nullptr, nullptr, tabvell::py::kAlignmentItems)
TABVELL_PY_VALUE_CLASS(tabvell::core::NumberFormat, "NumberFormat", nullptr, nullptr,
                       tabvell::py::kNumberFormatItems)
TABVELL_PY_VALUE_CLASS(tabvell::core::CellProtection, "CellProtection", nullptr, nullptr,
                       tabvell::py::kCellProtectionItems)
TABVELL_PY_VALUE_CLASS(tabvell::core::Style, "Style", nullptr, nullptr, tabvell::py::kStyleItems)
