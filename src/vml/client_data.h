// The rule every raw x:ClientData fragment of a form control must pass: one
// self-contained, well-formed element, so that writing it back unparsed
// cannot break the part around it. The VML reader keeps only fragments that
// pass; the writers check a sheet's fragments before they write its VML part.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace tabvell::core {
class Worksheet;
}

namespace tabvell::vml {

// Success, or the message naming the first fault.
Result<void, std::string> validate_raw_client_data(std::string_view fragment);
// The fragments of the sheet's form controls, in drawing order.
Result<void, std::string> validate_sheet_raw_client_data(const core::Worksheet& sheet);
// Valid UTF-8 made only of characters XML permits.
Result<void, std::string> check_xml_text(std::string_view text);

}  // namespace tabvell::vml
