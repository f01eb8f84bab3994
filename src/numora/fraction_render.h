// The fraction format: the closest fraction with a limited denominator (by
// continued fractions) or with a fixed denominator, laid out in space-padded
// fields so that columns of fractions line up.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "numora/format_error.h"
#include "numora/format_locale.h"
#include "numora/parsed_format.h"

namespace numora {

// Renders the magnitude of `value` through the section's first Fraction part,
// with the section's literal text before and after it; InvalidFormat when
// there is none. Of the locale only the thousands separator is read, for a
// whole number grouped in thousands.
tabvell::Result<std::string, FormatRenderError> render_fraction(const FormatSection& section,
                                                                const FormatLocale& locale, double value);

// The digits right-aligned over the placeholders: positions left of the digits
// give "0" for Zero, a space for Question and nothing for Hash.
std::string pad_digits(std::string_view digits, const std::vector<DigitPlaceholder>& placeholders);

}  // namespace numora
