// Forwards the library's log records (base/log.h) to Python's `logging`,
// each under a logger named by the record's target ("tabvell_xlsx::reader").
// Records are queued by whichever thread logs them and handed to Python on
// a thread that holds the interpreter lock, at the end of the call that
// produced them, so no thread waits for the interpreter lock to log and no
// Python code runs while a workbook lock is held.
#pragma once

namespace tabvell::py {

// Installs the forwarding sink; called once by module initialisation.
void install_log_forwarding();

}  // namespace tabvell::py
