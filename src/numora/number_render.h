// Number rendering: the dispatcher that picks a section for a value (by
// condition or by sign), and the digit-placeholder renderer with thousands
// grouping, scaling commas, percent, literals between digits and scientific
// notation. Dates go to date_render, fractions to fraction_render.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "numora/format_error.h"
#include "numora/format_locale.h"
#include "numora/parsed_format.h"

namespace numora {

// The view of one section's parts that the digit renderer works from. The
// part pointers and texts point into the section, which must outlive it.
struct NumberLayout {
  std::vector<DigitPlaceholder> integer_placeholders;
  std::vector<DigitPlaceholder> decimal_placeholders;
  // (position, text): integer positions count digit places from the right end
  // of the integer placeholders; decimal positions count decimal placeholders
  // before the text.
  std::vector<std::pair<size_t, std::string_view>> integer_literals;
  std::vector<std::pair<size_t, std::string_view>> decimal_literals;
  std::vector<const FormatPart*> prefix_parts;
  std::vector<const FormatPart*> suffix_parts;
  size_t percent_count = 0;
  size_t scale_count = 0;
  bool grouping = false;
};

tabvell::Result<std::string, FormatRenderError> render_parsed_format(const ParsedFormat& format,
                                                                     const FormatLocale& locale, double value);

// The display of a text value: through the text section (the fourth section,
// or with fewer sections the last when it holds "@"), "@" standing for the
// text; an empty text section shows nothing (";;;" hides text too). Without a
// text section the text shows unchanged.
std::string render_parsed_text(const ParsedFormat& format, std::string_view text);

tabvell::Result<std::string, FormatRenderError> render_number_section(const FormatSection& section,
                                                                      const FormatLocale& locale, double value);

NumberLayout analyze_number_layout(const std::vector<FormatPart>& parts);

// The integer text of `digits` (decimal, no sign) laid over the placeholders.
std::string render_integer_digits(std::string_view digits, const std::vector<DigitPlaceholder>& placeholders,
                                  bool grouping,
                                  const std::vector<std::pair<size_t, std::string_view>>& literals,
                                  char32_t separator);

// The text a part shows in place among the digits of the scientific and
// fraction forms: quoted and escaped text, a skip's blank, a currency symbol.
// False for a part that shows nothing there.
bool literal_part_text(const FormatPart& part, std::string_view& text);

std::string assemble_number_text(const NumberLayout& layout, std::string_view number_text);

}  // namespace numora
