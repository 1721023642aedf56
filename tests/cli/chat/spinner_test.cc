// The spinner against a clock the test moves by hand and a stream that keeps
// every write apart, so frames, seconds and the order of writes are exact.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "cli/chat/spinner.h"
#include "cli/chat/visible.h"

namespace kelvra::chat {
namespace {

using namespace std::chrono_literals;
using testing::Visible;

// Time stands still until Advance; the test can wait for the spinner to
// fall asleep again after each draw.
class FakeClock : public SpinnerClock {
 public:
  time_point Now() override {
    std::scoped_lock lock(mu_);
    return now_;
  }
  bool SleepUntil(time_point deadline, Signal& stop) override {
    {
      std::scoped_lock lock(mu_);
      sleeper_ = &stop;
      ++sleeps_;
    }
    slept_.notify_all();
    const bool stopped = stop.WaitOr([&] { return Now() >= deadline; });
    std::scoped_lock lock(mu_);
    sleeper_ = nullptr;
    return !stopped;
  }
  void Advance(std::chrono::nanoseconds d) {
    Signal* sleeper;
    {
      std::scoped_lock lock(mu_);
      now_ += d;
      sleeper = sleeper_;
    }
    if (sleeper != nullptr) sleeper->Nudge();
  }
  // Waits until the spinner has gone to sleep `n` times in all.
  void AwaitSleeps(int n) {
    std::unique_lock lock(mu_);
    slept_.wait(lock, [&] { return sleeps_ >= n; });
  }

 private:
  std::mutex mu_;
  std::condition_variable slept_;
  time_point now_{};
  Signal* sleeper_ = nullptr;
  int sleeps_ = 0;
};

// Keeps each write separately and fails on two writes at once.
class Writes : public Output {
 public:
  void Write(std::string_view text) override {
    EXPECT_FALSE(busy_.exchange(true)) << "two writes overlapped";
    {
      std::scoped_lock lock(mu_);
      writes_.push_back(Visible(std::string(text)));
    }
    busy_ = false;
  }
  std::vector<std::string> All() {
    std::scoped_lock lock(mu_);
    return writes_;
  }

 private:
  std::atomic<bool> busy_ = false;
  std::mutex mu_;
  std::vector<std::string> writes_;
};

// A drawing on a stream that is not a terminal, as the tests' streams are:
// unstyled.
std::string Frame(const std::string& glyph, const std::string& verb, int seconds) {
  return "\r␛[2K" + glyph + " " + verb + "… (" + std::to_string(seconds) + "s · ctrl-c to stop)\r";
}

TEST(Spinner, DrawsAtOnceThenEveryTickAndErasesOnStop) {
  FakeClock clock;
  Writes out;
  auto s = startSpinner(out, 0, clock);
  clock.AwaitSleeps(1);
  for (int tick = 1; tick <= 10; ++tick) {
    clock.Advance(120ms);
    clock.AwaitSleeps(tick + 1);
  }
  s->Stop();
  const char* frames[] = {"·", "✢", "✳", "✶", "✻", "✽", "✻", "✶", "✳", "✢", "·"};
  std::vector<std::string> expected;
  for (int i = 0; i <= 10; ++i) expected.push_back(Frame(frames[i], "Sprouting", i * 120 / 1000));
  expected.push_back("\r␛[2K");
  EXPECT_EQ(out.All(), expected);
}

// A question takes the spinner's line: the line goes at once, no tick draws
// it while paused, and the next tick after Resume draws it again.
TEST(Spinner, PausedDrawsNothingUntilResumed) {
  FakeClock clock;
  Writes out;
  auto s = startSpinner(out, 0, clock);
  clock.AwaitSleeps(1);
  s->Pause();
  clock.Advance(120ms);
  clock.AwaitSleeps(2);
  s->Resume();
  clock.Advance(120ms);
  clock.AwaitSleeps(3);
  s->Stop();
  EXPECT_EQ(out.All(), (std::vector<std::string>{Frame("·", "Sprouting", 0), "\r␛[2K",
                                                 Frame("✳", "Sprouting", 0), "\r␛[2K"}));
}

TEST(SpinnerLine, NeverReachesTheLastColumn) {
  const std::string full =
      "<greenBold>✳</> <lime>Spreading hyphae…</> <muted>(12s · ctrl-c to stop)</>\r";
  struct Case {
    int width;
    bool styled;
    std::string drawn;
  } cases[] = {
      {80, true, full},
      {43, true, full},  // 42 columns: just fits
      {42, true, "<greenBold>✳</> <lime>Spreading hyphae…</> <muted>(12s · ctrl-c to stop</>\r"},
      {30, true, "<greenBold>✳</> <lime>Spreading hyphae…</> <muted>(12s · ct</>\r"},
      {12, true, "<greenBold>✳</> <lime>Spreading</>\r"},
      {1, true, "\r"},
      {30, false, "✳ Spreading hyphae… (12s · ct\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    EXPECT_EQ(Visible(spinnerLine("✳", "Spreading hyphae", 12, c.width, c.styled)), c.drawn);
  }
}

TEST(Spinner, SecondsAreCutToWholeNumbersAndComeFromTheClock) {
  FakeClock clock;
  Writes out;
  auto s = startSpinner(out, 0, clock);
  clock.AwaitSleeps(1);
  clock.Advance(1900ms);  // one late tick: the figure is 1, not 0 or 2
  clock.AwaitSleeps(2);
  clock.Advance(200ms);
  clock.AwaitSleeps(3);
  s->Stop();
  auto writes = out.All();
  ASSERT_EQ(writes.size(), 4u);
  EXPECT_EQ(writes[1], Frame("✢", "Sprouting", 1));
  EXPECT_EQ(writes[2], Frame("✳", "Sprouting", 2));
}

TEST(Spinner, TheTurnChoosesTheVerb) {
  struct Case {
    int turn;
    std::string verb;
  } cases[] = {{0, "Sprouting"},        {1, "Spreading hyphae"},    {2, "Sampling spores"},
               {3, "Reading the damp"}, {4, "Checking the canopy"}, {5, "Composting data"},
               {6, "Sprouting"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.turn);
    FakeClock clock;
    Writes out;
    auto s = startSpinner(out, c.turn, clock);
    clock.AwaitSleeps(1);
    s->Stop();
    EXPECT_EQ(out.All().front(), Frame("·", c.verb, 0));
  }
}

TEST(Spinner, StoppedAtOnceLeavesNoLine) {
  FakeClock clock;
  Writes out;
  startSpinner(out, 0, clock)->Stop();
  auto writes = out.All();
  ASSERT_GE(writes.size(), 1u);
  ASSERT_LE(writes.size(), 2u);  // at most one frame, then the erase
  EXPECT_EQ(writes.back(), "\r␛[2K");
}

TEST(Spinner, PrintlnErasesTheSpinnerLineOnlyOnceItWasDrawn) {
  FakeClock clock;
  Writes out;
  auto s = startSpinner(out, 0, clock);
  clock.AwaitSleeps(1);
  s->Println("  ● get_mould_risk_index(-33.89, 151.27)");
  s->Stop();
  auto writes = out.All();
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[1], "\r␛[2K  ● get_mould_risk_index(-33.89, 151.27)\n");
}

// The drawing task cannot read the time, so it cannot draw, until the test
// opens the gate; the owner's own reads pass.
class GatedClock : public FakeClock {
 public:
  time_point Now() override {
    if (std::this_thread::get_id() != owner_) {
      std::unique_lock lock(mu_);
      opened_.wait(lock, [this] { return open_; });
    }
    return FakeClock::Now();
  }
  void Open() {
    {
      std::scoped_lock lock(mu_);
      open_ = true;
    }
    opened_.notify_all();
  }

 private:
  const std::thread::id owner_ = std::this_thread::get_id();
  std::mutex mu_;
  std::condition_variable opened_;
  bool open_ = false;
};

TEST(Spinner, PrintlnBeforeTheFirstDrawWritesOnlyTheText) {
  GatedClock clock;
  Writes out;
  auto s = startSpinner(out, 0, clock);
  s->Println("  ● get_weather_forecast");
  clock.Open();
  clock.AwaitSleeps(1);
  s->Stop();
  auto writes = out.All();
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[0], "  ● get_weather_forecast\n");
  EXPECT_EQ(writes[1], Frame("·", "Sprouting", 0));
}

TEST(Spinner, PrintedLinesAreNeverCutByARedraw) {
  FakeClock clock;
  Writes out;
  auto s = startSpinner(out, 0, clock);
  std::atomic<bool> printing = true;
  std::thread ticker([&] {
    for (int i = 2; printing; ++i) {
      clock.Advance(120ms);
      clock.AwaitSleeps(i);
    }
  });
  for (int i = 0; i < 300; ++i) s->Println("line " + std::to_string(i));
  printing = false;
  ticker.join();
  s->Stop();
  int printed = 0;
  for (const std::string& w : out.All()) {
    if (w.find("line ") == std::string::npos) continue;
    EXPECT_TRUE(w == "line " + std::to_string(printed) + "\n" ||
                w == "\r␛[2Kline " + std::to_string(printed) + "\n")
        << w;
    ++printed;
  }
  EXPECT_EQ(printed, 300);
}

}  // namespace
}  // namespace kelvra::chat
