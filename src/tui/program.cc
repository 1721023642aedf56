/*
 * Runs a model's event loop on a raw terminal: each pass draws the view, waits for an event no
 * longer than the nearest deadline, and turns the outcome into messages. Messages go through Send,
 * and Apply folds the model's returned command into the quit and suspend flags and the timer list.
 * A suspend request is acted on only after the event and the due timers are handled, and not once
 * the model has quit.
 */
#include "tui/program.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "tui/renderer.h"

namespace kelvra::tui {
namespace {

using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

KeyMsg AsRead(KeyMsg key) {
  return key;
}

// With nothing scheduled the loop still wakes now and then; nothing depends
// on it.
constexpr milliseconds kIdleWait{60000};

class Loop {
 public:
  Loop(Model& model, platform::RawTerminal& term, Keyboard& keys, Output& out)
      : model_(model), term_(term), keys_(keys), size_(term.Size()), renderer_(out, size_) {}

  Result<void> Run() {
    Apply(model_.Init());
    Send(WindowSizeMsg{size_.columns, size_.rows});
    SendKeys(TypedAhead);
    while (!quit_) {
      Draw();
      auto event = term_.Wait(NextWait());
      if (!event) {
        renderer_.Finish("");
        return Fail(event.error());
      }
      Handle(*event);
      FireDue();
      // The flag is cleared before stopping, because the size message sent on resuming may ask for
      // another stop, which must survive to the next pass.
      if (std::exchange(suspend_, false) && !quit_) Suspend();
    }
    renderer_.Finish(model_.View());
    return {};
  }

 private:
  struct Pending {
    SteadyClock::time_point due;
    TimerId id;
  };

  // Flags are only ever raised here, so a later command cannot withdraw a quit; delays count from
  // this moment.
  void Apply(const Cmd& cmd) {
    quit_ = quit_ || cmd.quit;
    suspend_ = suspend_ || cmd.suspend;
    auto now = SteadyClock::now();
    for (const auto& t : cmd.timers) timers_.push_back({now + t.after, t.id});
  }

  // Messages after the model asked to quit are not delivered.
  void Send(const Msg& msg) {
    if (!quit_) Apply(model_.Update(msg));
  }

  // The queued keys, one by one, until the model asks to quit; the rest stay
  // queued.
  void SendKeys(KeyMsg (*as)(KeyMsg)) {
    while (!quit_) {
      std::optional<KeyMsg> key = keys_.Take();
      if (!key) return;
      Send(as(std::move(*key)));
    }
  }

  void Draw() {
    std::string view = model_.View();
    if (view == lastView_) return;
    renderer_.Draw(view);
    lastView_ = std::move(view);
  }

  void Handle(const platform::TerminalEvent& event) {
    using Kind = platform::TerminalEvent::Kind;
    if (event.kind == Kind::kInput) {
      keys_.Feed(event.bytes, SteadyClock::now());
      SendKeys(AsRead);
    } else if (event.kind == Kind::kResize) {
      Resized(event.size);
    } else if (event.kind == Kind::kStop) {
      suspend_ = true;
    }
  }

  void Resized(platform::TermSize size) {
    size_ = size;
    renderer_.Resize(size_);
    // Forgetting the last view makes Draw pass even unchanged text on to the renderer, which
    // repaints only when drawn.
    lastView_.clear();
    Send(WindowSizeMsg{size_.columns, size_.rows});
  }

  // The shell's lines go where the frame was, and the frame is drawn afresh
  // below them: the size may have changed meanwhile.
  void Suspend() {
    renderer_.Finish("");
    term_.Suspend();
    Resized(term_.Size());
  }

  milliseconds NextWait() const {
    auto now = SteadyClock::now();
    auto next = now + kIdleWait;
    for (const auto& t : timers_) next = std::min(next, t.due);
    if (auto flush = keys_.FlushDue()) next = std::min(next, *flush);
    // Rounded up: a timer due in 0.4 ms waits 1 ms, where rounding down would give 0 and spin
    // until it is due. An overdue one gives a negative wait, raised to 0 below.
    auto wait = std::chrono::ceil<milliseconds>(next - now);
    return std::max(wait, milliseconds(0));
  }

  void FireDue() {
    auto now = SteadyClock::now();
    keys_.FlushIfDue(now);
    SendKeys(AsRead);
    // Ids are collected before sending, since Update may start timers and so grow timers_ during
    // the erase. Those new timers wait for a later pass, even with no delay.
    std::vector<TimerId> due;
    std::erase_if(timers_, [&](const Pending& t) {
      if (t.due > now) return false;
      due.push_back(t.id);
      return true;
    });
    for (TimerId id : due) Send(TimerMsg{id, std::chrono::system_clock::now()});
  }

  Model& model_;
  platform::RawTerminal& term_;
  Keyboard& keys_;
  // Must stay declared before renderer_, which is constructed from it.
  platform::TermSize size_;
  Renderer renderer_;
  std::vector<Pending> timers_;
  std::string lastView_;
  bool quit_ = false;
  bool suspend_ = false;
};

}  // namespace

TimerId NewTimerId() {
  // Counting from 1 leaves 0 free as the id of no timer, as TextInput's blinkId_ starts out.
  static std::atomic<TimerId> next{1};
  return next++;
}

Cmd Cmd::Batch(std::initializer_list<Cmd> cmds) {
  Cmd all;
  for (const auto& c : cmds) {
    all.quit = all.quit || c.quit;
    all.suspend = all.suspend || c.suspend;
    all.timers.insert(all.timers.end(), c.timers.begin(), c.timers.end());
  }
  return all;
}

Result<void> Run(Model& model, platform::RawTerminal& term, Keyboard& keys, Output& out) {
  return Loop(model, term, keys, out).Run();
}

Result<std::unique_ptr<platform::RawTerminal>> OpenTerminal(const Input& in, const Output& out) {
  if (in.Fd() < 0 || out.Fd() < 0) return Fail("not a terminal");
  return platform::OpenRawTerminal(in.Fd(), out.Fd());
}

}  // namespace kelvra::tui
