// The full-screen chat's allowance query, run beside the session.
#pragma once

#include <chrono>
#include <memory>
#include <thread>

#include "base/context.h"
#include "cli/chat/status.h"
#include "mcpclient/session.h"

namespace kelvra::chat {

// The status call that shows the allowance before the first question, given
// up after `limit`. Stop cancels it and waits, so the session it uses can
// close.
class allowanceTask {
 public:
  allowanceTask(const Context& ctx, const std::shared_ptr<mcpclient::Session>& session,
                tuiState& st, std::chrono::milliseconds limit);
  ~allowanceTask() { Stop(); }
  allowanceTask(const allowanceTask&) = delete;
  allowanceTask& operator=(const allowanceTask&) = delete;

  void Stop();

 private:
  Context ctx_;
  std::thread task_;
};

}  // namespace kelvra::chat
