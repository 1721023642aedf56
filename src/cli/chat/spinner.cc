#include "cli/chat/spinner.h"

#include <array>

#include "cli/palette.h"

namespace kelvra::chat {
namespace {

namespace palette = cli::palette;
using namespace std::chrono_literals;

constexpr std::array<const char*, 6> kVerbs = {"Sprouting",           "Spreading hyphae",
                                               "Sampling spores",     "Reading the damp",
                                               "Checking the canopy", "Composting data"};
constexpr std::array<const char*, 10> kFrames = {"·", "✢", "✳", "✶", "✻", "✽", "✻", "✶", "✳", "✢"};
constexpr auto kRedraw = 120ms;
constexpr char kEraseLine[] = "\r\x1b[2K";

class SteadyClock : public SpinnerClock {
 public:
  time_point Now() override { return std::chrono::steady_clock::now(); }
  bool SleepUntil(time_point deadline, Signal& stop) override { return !stop.WaitUntil(deadline); }
};

}  // namespace

void Signal::Raise() {
  {
    std::lock_guard lock(mu_);
    raised_ = true;
  }
  cv_.notify_all();
}

bool Signal::Raised() const {
  std::lock_guard lock(mu_);
  return raised_;
}

bool Signal::WaitUntil(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mu_);
  return cv_.wait_until(lock, deadline, [this] { return raised_; });
}

bool Signal::WaitOr(const std::function<bool()>& ready) {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return raised_ || ready(); });
  return raised_;
}

void Signal::Nudge() {
  { std::lock_guard lock(mu_); }  // a waiter between its check and its wait sees the change
  cv_.notify_all();
}

SpinnerClock& systemClock() {
  static SteadyClock clock;
  return clock;
}

spinner::spinner(Output& out, std::string what, SpinnerClock& time)
    : w(out), clock(time), start(time.Now()), verb(std::move(what)) {
  task = std::thread([this] { run(); });
}

spinner::~spinner() {
  if (!stopped) Stop();
}

void spinner::run() {
  int counter = 0;
  SpinnerClock::time_point next = start + kRedraw;
  draw(counter);
  while (clock.SleepUntil(next, stop)) {
    draw(++counter);
    // Ticks missed while the machine was busy are not made up for.
    next += kRedraw;
    if (const auto now = clock.Now(); next <= now) next = now + kRedraw;
  }
}

void spinner::draw(int counter) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(clock.Now() - start);
  const std::string line =
      kEraseLine + palette::greenBold.Render(kFrames[static_cast<size_t>(counter) % 10]) + " " +
      palette::lime.Render(verb + "…") + " " +
      palette::muted.Render("(" + std::to_string(seconds.count()) + "s · ctrl-c to stop)");
  std::lock_guard lock(mu);
  w.Write(line);
  showing = true;
}

void spinner::Println(const std::string& text) {
  std::lock_guard lock(mu);
  w.Write((showing ? kEraseLine : "") + text + "\n");
}

void spinner::Stop() {
  stopped = true;
  stop.Raise();
  task.join();
  std::lock_guard lock(mu);
  w.Write(kEraseLine);
}

std::unique_ptr<spinner> startSpinner(Output& w, int turn, SpinnerClock& clock) {
  return startSpinner(w, kVerbs[static_cast<size_t>(turn < 0 ? 0 : turn) % kVerbs.size()], clock);
}

std::unique_ptr<spinner> startSpinner(Output& w, std::string verb, SpinnerClock& clock) {
  return std::make_unique<spinner>(w, std::move(verb), clock);
}

}  // namespace kelvra::chat
