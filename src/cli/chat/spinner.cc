#include "cli/chat/spinner.h"

#include <array>

#include "cli/chat/styled.h"
#include "cli/chat/terminal.h"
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
// From the line's start to the end of the screen: a terminal that reflowed the
// line into several rows on a resize keeps the cursor on its first row.
// Erasing the line is enough while the width stays the same. After a resize
// the terminal may have reflowed the line into rows below, so everything from
// its start down goes; never more than that, because tmux takes an erase
// below from the top left for a cleared screen and pushes it into history.
constexpr char kEraseLine[] = "\r\x1b[2K";
constexpr char kEraseBelow[] = "\r\x1b[J";

class SteadyClock : public SpinnerClock {
 public:
  time_point Now() override { return std::chrono::steady_clock::now(); }
  bool SleepUntil(time_point deadline, Signal& stop) override { return !stop.WaitUntil(deadline); }
};

}  // namespace

void Signal::Raise() {
  {
    std::scoped_lock lock(mu_);
    raised_ = true;
  }
  cv_.notify_all();
}

bool Signal::Raised() const {
  std::scoped_lock lock(mu_);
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
  { std::scoped_lock lock(mu_); }  // a waiter between its check and its wait sees the change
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
  const int width = termWidth(w);
  const std::string line = spinnerLine(kFrames[static_cast<size_t>(counter) % 10], verb,
                                       seconds.count(), width, isTerminal(w));
  std::scoped_lock lock(mu);
  if (paused) return;
  w.Write(erasure(width) + line);
  drawnWidth = width;
  showing = true;
}

std::string spinner::erasure(int width) const {
  return !showing || width == drawnWidth ? kEraseLine : kEraseBelow;
}

void spinner::Println(const std::string& text) {
  const int width = termWidth(w);
  std::scoped_lock lock(mu);
  w.Write((showing ? erasure(width) : "") + text + "\n");
}

void spinner::Pause() {
  const int width = termWidth(w);
  std::scoped_lock lock(mu);
  if (showing) w.Write(erasure(width));
  showing = false;
  paused = true;
}

void spinner::Resume() {
  std::scoped_lock lock(mu);
  paused = false;
}

void spinner::Stop() {
  stopped = true;
  stop.Raise();
  task.join();
  const int width = termWidth(w);
  std::scoped_lock lock(mu);
  w.Write(erasure(width));
}

std::string spinnerLine(std::string_view frame, std::string_view verb, long long seconds, int width,
                        bool styled) {
  auto style = [styled](const cli::Style& s) { return styled ? std::optional(s) : std::nullopt; };
  const Spans line = {
      {std::string(frame), style(palette::greenBold)},
      {" ", {}},
      {std::string(verb) + "…", style(palette::lime)},
      {" ", {}},
      {"(" + std::to_string(seconds) + "s · ctrl-c to stop)", style(palette::muted)}};
  return Render(Cut(line, width - 1)) + "\r";
}

std::unique_ptr<spinner> startSpinner(Output& w, int turn, SpinnerClock& clock) {
  return startSpinner(w, kVerbs[static_cast<size_t>(turn < 0 ? 0 : turn) % kVerbs.size()], clock);
}

std::unique_ptr<spinner> startSpinner(Output& w, std::string verb, SpinnerClock& clock) {
  return std::make_unique<spinner>(w, std::move(verb), clock);
}

}  // namespace kelvra::chat
