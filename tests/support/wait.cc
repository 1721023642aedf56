/*
 * Polls a condition about every 10 ms until a deadline, and reads a thread's state from Linux's
 * /proc.
 */
#include "support/wait.h"

#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>

namespace kelvra::testing {

bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    // Checked only after `done` fails, so even a zero limit tests once.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

pid_t CurrentThreadId() {
  return gettid();
}

bool ThreadIsBlocked(pid_t tid) {
  // /proc/self/task/TID/stat: "TID (name) STATE ...", the name may hold blanks.
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The name may itself hold ')', so the last one counts: in "7 (a) S" it is at 4, the state at 6.
  // An ended thread's unreadable file gives an empty string, hence false.
  auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S';
}

}  // namespace kelvra::testing
