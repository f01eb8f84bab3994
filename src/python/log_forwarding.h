// Forwards the library's log records (base/log.h) to Python's `logging`,
// each under the logger of the package's hierarchy its target names
// ("tabvell_xlsx::reader::drawing" under "tabvell.xlsx.reader.drawing"), so
// that the "tabvell" logger rules them all.
// Records are queued by whichever thread logs them and handed to Python on
// a thread that holds the interpreter lock, at the end of the call that
// produced them, so no thread waits for the interpreter lock to log and no
// Python code runs while a workbook lock is held.
#pragma once

#include <string>
#include <string_view>

namespace tabvell::py {

// The logger a target's records go to: "::" becomes ".", the component
// prefix "tabvell_xlsx" the package's "tabvell.xlsx", and a target of
// another name goes under "tabvell.".
std::string python_logger_name(std::string_view target);

// Installs the forwarding sink; called once by module initialisation.
void install_log_forwarding();

}  // namespace tabvell::py
