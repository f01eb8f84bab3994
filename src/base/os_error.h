// Operating-system failures as users see them worded elsewhere:
// "No such file or directory (os error 2)".
#pragma once
#include <string>

namespace tabvell {

// The system's description of an errno value followed by " (os error N)".
std::string os_error_text(int error_number);
// The system's description alone ("No such file or directory"), as
// Python's os.strerror gives it.
std::string os_error_reason(int error_number);

}  // namespace tabvell
