#include "base/context.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

namespace kelvra {
namespace {

using namespace std::chrono_literals;

TEST(Context, CancelEndsDescendantsButNotAncestors) {
  Context root = Context::Background();
  Context parent = root.WithCancel();
  Context child = parent.WithCancel();
  Context grandchild = child.WithTimeout(1h);
  parent.Cancel();
  EXPECT_FALSE(root.Err());
  ASSERT_TRUE(grandchild.Err());
  EXPECT_EQ(grandchild.Err()->Text(), "context canceled");
  EXPECT_TRUE(grandchild.Err()->Is(ErrCanceled()));
  // A child made after the end is born ended.
  EXPECT_TRUE(parent.WithCancel().Done());
}

TEST(Context, DeadlineEndsWithItsOwnErrorAndIsInherited) {
  Context parent = Context::Background().WithTimeout(1ms);
  Context child = parent.WithTimeout(1h);
  EXPECT_EQ(child.Deadline(), parent.Deadline());
  EXPECT_TRUE(child.WaitFor(1h));
  EXPECT_EQ(child.Err()->Text(), "context deadline exceeded");
  EXPECT_TRUE(parent.Err()->Is(ErrDeadlineExceeded()));
  // Cancelling after the deadline keeps the first reason.
  parent.Cancel();
  EXPECT_EQ(parent.Err()->Text(), "context deadline exceeded");
}

TEST(Context, WaitersWakeWhenCancelledFromAnotherThread) {
  Context ctx = Context::Background().WithCancel();
  std::thread canceller([&] { ctx.WithCancel(), ctx.Cancel(); });
  EXPECT_TRUE(ctx.WithCancel().WaitFor(1h));  // would hang if the wake-up were lost
  canceller.join();
  EXPECT_FALSE(Context::Background().WaitFor(1ms));
}

TEST(Context, OnCancelRunsOnceAndUnsubscribes) {
  Context ctx = Context::Background().WithCancel();
  std::atomic<int> calls = 0, dropped = 0;
  auto keep = ctx.OnCancel([&] { ++calls; });
  {
    auto gone = ctx.OnCancel([&] { ++dropped; });
  }
  ctx.Cancel();
  ctx.Cancel();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(dropped, 0);
  auto late = ctx.OnCancel([&] { ++calls; });  // already ended: runs at once
  EXPECT_EQ(calls, 2);
}

// A handle dropped while its callback runs on the cancelling thread waits for
// it, so the callback never touches what its owner releases next.
TEST(Context, DroppingAHandleWaitsForItsRunningCallback) {
  Context ctx = Context::Background().WithCancel();
  std::atomic<bool> started{false}, release{false}, finished{false};
  auto handle = std::make_unique<Context::Subscription>(ctx.OnCancel([&] {
    started = true;
    while (!release) std::this_thread::yield();
    finished = true;
  }));
  std::thread canceller([&] { ctx.Cancel(); });
  while (!started) std::this_thread::yield();
  bool finishedWhenDropped = false;
  std::thread dropper([&] {
    handle.reset();
    finishedWhenDropped = finished;
  });
  // Time for a dropper that does not wait to finish early.
  std::this_thread::sleep_for(50ms);
  release = true;
  dropper.join();
  canceller.join();
  EXPECT_TRUE(finishedWhenDropped);
}

}  // namespace
}  // namespace kelvra
