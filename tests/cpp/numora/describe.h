// Test helper: a compact, readable text of a ParsedFormat, so parser cases
// can be written as one line each.
#pragma once

#include <string>

#include "numora/parsed_format.h"

namespace numora_test {

std::string describe(const numora::FormatPart& part);
std::string describe(const numora::FormatSection& section);
std::string describe(const numora::ParsedFormat& format);

}  // namespace numora_test
