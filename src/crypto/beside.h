// Runs two independent pieces of work at once - one on a short-lived thread,
// one on the caller's - when the work is large enough to repay the thread.
// Used where a package's bulk pass (cipher, HMAC) does not depend on the
// password derivation or on each other. Without a thread (no room for one,
// creation failed, or small work) both run in turn on the caller's thread.
#pragma once

#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include "base/workers.h"

namespace tabvell::crypto {

template <class Background, class Foreground>
void run_beside(bool worth_a_thread, Background&& background, Foreground&& foreground) {
  if (worth_a_thread && affordable_threads(2) >= 2) {
    // What the thread throws (running out of memory) is the caller's to
    // raise, once both pieces are done.
    std::exception_ptr failed;
    std::thread worker;
    try {
      worker = std::thread([&] {
        ready_thread_for_failures();
        try {
          background();
        } catch (...) {
          failed = std::current_exception();
        }
      });
    } catch (const std::system_error&) {
      worth_a_thread = false;
    }
    if (worth_a_thread) {
      // The thread is waited for even when the foreground throws.
      struct Join {
        std::thread& t;
        ~Join() {
          if (t.joinable()) t.join();
        }
      } join{worker};
      foreground();
      worker.join();
      if (failed) std::rethrow_exception(failed);
      return;
    }
  }
  background();
  foreground();
}

}  // namespace tabvell::crypto
