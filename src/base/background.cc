/*
 * Starts a thread on a child context; Wait and Stop skip a join already done, so one may follow
 * the other.
 */
#include "base/background.h"

namespace kelvra {

Background::Background(const Context& parent, std::function<void(const Context&)> work)
    : ctx_(parent.WithCancel()), thread_([ctx = ctx_, work = std::move(work)] { work(ctx); }) {}

void Background::Wait() {
  if (thread_.joinable()) thread_.join();
}

void Background::Stop() {
  ctx_.Cancel();
  if (thread_.joinable()) thread_.join();
}

}  // namespace kelvra
