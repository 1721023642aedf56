/*
 * A background thread makes one service call and writes the usage it returns into the shared view
 * state, which must outlive that thread.
 */
#include "cli/chat/allowance.h"

#include "base/json_writer.h"
#include "mcpclient/tools.h"
#include "mcpclient/usage.h"

namespace kelvra::chat {

allowanceTask::allowanceTask(const Context& ctx, const std::shared_ptr<mcpclient::Session>& session,
                             tuiState& st, std::chrono::milliseconds limit)
    : ctx_(ctx.WithTimeout(limit)), task_([this, session, &st] {
        auto [result, usage] =
            mcpclient::CallWithUsage(ctx_, *session, "data_platform_status", Json::object());
        if (result && usage.Known()) st.set([&](statusView& v) { v.Usage = usage; });
      }) {}

void allowanceTask::Stop() {
  ctx_.Cancel();
  // A repeated Stop, such as the destructor's, finds the thread already joined and skips this.
  if (task_.joinable()) task_.join();
}

}  // namespace kelvra::chat
