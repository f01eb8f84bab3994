// Runs two independent pieces of work at once - one on a short-lived thread,
// one on the caller's - when the work is large enough to repay the thread.
// Used where a package's bulk pass (cipher, HMAC) does not depend on the
// password derivation or on each other. Without a thread (creation failed,
// or small work) both run in turn on the caller's thread.
#pragma once

#include <system_error>
#include <thread>
#include <utility>

namespace tabvell::crypto {

template <class Background, class Foreground>
void run_beside(bool worth_a_thread, Background&& background, Foreground&& foreground) {
  if (worth_a_thread) {
    std::thread worker;
    try {
      worker = std::thread(std::forward<Background>(background));
    } catch (const std::system_error&) {
      worth_a_thread = false;
    }
    if (worth_a_thread) {
      foreground();
      worker.join();
      return;
    }
  }
  background();
  foreground();
}

}  // namespace tabvell::crypto
