// Operating-system failures as users see them worded elsewhere:
// "No such file or directory (os error 2)".
#pragma once
#include <string>
#include <string_view>

namespace tabvell {

// The system's description of an errno value followed by " (os error N)".
std::string os_error_text(int error_number);

// The errno of a message that ends with a text made by os_error_text (after
// any prefix a caller put before it, such as "IO error: "), or 0: so the
// number reaches the caller through every layer that passes the text on.
int os_error_number(std::string_view message);

}  // namespace tabvell
