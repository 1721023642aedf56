// The full-screen chat: header, status bar and prompt editor around the
// agent's questions and the slash commands.
#include <thread>

#include "base/terminal_safe.h"
#include "cli/agentcmd/agentcmd.h"
#include "cli/chat/allowance.h"
#include "cli/chat/answer.h"
#include "cli/chat/chat.h"
#include "cli/chat/confirm.h"
#include "cli/chat/prompt.h"
#include "cli/chat/spinner.h"
#include "cli/chat/status.h"
#include "cli/chat/styled.h"
#include "cli/chat/terminal.h"
#include "cli/onboard/onboard.h"
#include "mcpclient/tools.h"
#include "tui/key_watch.h"

namespace kelvra::chat {
namespace {

namespace palette = cli::palette;

// The key's last four characters, none for a key of four or fewer.
std::string keyTail(cli::App& app) {
  auto key = app.Creds ? app.Creds->Get() : Fail("no store");
  if (!key) return "";
  std::string tail = onboard::keyTail(*key);
  return tail.size() < key->size() ? tail : "";
}

void fillView(cli::App& app, const Context& ctx, const agent::Agent& a, const std::string& version,
              cli::ReadinessProbe& readiness, tuiState& st) {
  const std::string provider = a.Provider->Name();
  const std::string model = a.Provider->Model();
  std::string warning = readiness.Warning(ctx, provider, model);
  std::string tail = keyTail(app);
  st.set([&](statusView& v) {
    v.Version = version;
    v.Provider = provider;
    v.Model = model;
    v.Endpoint = app.Endpoint;
    v.KeyTail = tail;
    v.Warning = warning;
  });
}

void printHeader(cli::App& app, const tuiState& st, bool freshSignIn) {
  const int layout = freshSignIn ? 0 : termLayout(*app.Out);
  std::string out = renderHeader(layout, st.snapshot());
  if (freshSignIn) {
    const std::string gap = palette::muted.Render("  ·  ");
    out += "  " +
           palette::muted.Render("Ask in plain words, or use a direct command (no model needed):") +
           "\n  " + palette::lime.Render("Is Bondi damp this week?") + gap +
           palette::lime.Render("/risk -33.87,151.21") + gap +
           palette::lime.Render("/scan photo.jpg") + "\n";
  }
  app.Out->Write(out + "\n");
}

void refreshView(cli::App& app, agent::Agent& a, tuiState& st) {
  auto [used, window] = a.ContextUse();
  std::optional<mcpclient::Usage> usage;
  if (a.Usage.Known()) usage = a.Usage;
  if (app.usage.Known()) usage = std::exchange(app.usage, mcpclient::Usage{});
  st.set([&](statusView& v) {
    v.CtxUsed = used;
    v.CtxWindow = window;
    if (usage) v.Usage = *usage;
  });
}

// The permission question on the chat's terminal, under the paused spinner.
// The key watch gives the terminal up while it is asked; Ctrl-C refuses and
// stops the answer.
std::function<bool(const Context&, const std::string&, const Json&)> fancyConfirm(
    cli::App& app, bool yes, chatTerminal& term, std::optional<tui::KeyWatch>& watch,
    const std::function<void()>& stop, const std::shared_ptr<spinner>& spin) {
  return [&app, yes, &term, &watch, stop, spin](const Context& asking, const std::string& name,
                                                const Json& args) {
    if (yes) return true;
    if (asking.Done()) return false;
    watch.reset();
    spin->Pause();
    Spans question = {{"Allow", app.Color ? std::optional(palette::warn) : std::nullopt},
                      {" " + cli::confirmDetail(name, args), {}}};
    confirmResult answer = askConfirm(term, *app.Out, std::move(question));
    if (answer.interrupted) stop();
    spin->Resume();
    watch.emplace(*term.raw, term.keys, stop);
    return answer.allowed;
  };
}

// One question: the spinner while the agent works, tool and notice lines
// above it, then the answer with its sources, or why there is none. Ctrl-C
// until the question's last line is out stops only the question; other keys
// wait for the next prompt.
void fancyAsk(cli::App& app, const Context& ctx, bool yes, chatTerminal& term, agent::Agent& a,
              const std::string& question, int turn) {
  Context asking = ctx.WithCancel();
  auto stop = [&asking] { asking.Cancel(); };
  std::optional<tui::KeyWatch> watch(std::in_place, *term.raw, term.keys, stop);
  Output& activity = activityOutput(*app.Err, *app.Out);
  std::shared_ptr<spinner> spin = startSpinner(activity, turn);
  const auto assembled = std::exchange(a.Confirm, fancyConfirm(app, yes, term, watch, stop, spin));
  a.OnTool = [spin, &activity](const std::string& name, const Json& args) {
    spin->Println(toolLine(name, args, termWidth(activity)));
  };
  a.OnNotice = [spin, &activity](const std::string& text) {
    spin->Println(noticeLines(text, termWidth(activity)));
  };
  agent::AskResult result = a.Ask(asking, question);
  a.Confirm = assembled;
  spin->Stop();
  if (!result.Answer.empty())
    writeAnswerBlock(*app.Out, result.Answer, a.Sources, termWidth(*app.Out));
  std::string out;
  if (asking.Done() && !ctx.Done()) {
    out += "  " + palette::amber.Render("Stopped.") + "\n";
  } else if (result.Err) {
    out += indentedBlock({{TerminalSafe(result.Err->Text()), palette::amber}}, termWidth(*app.Out));
  }
  app.Out->Write(out + "\n");
  asking.Cancel();
}

// Keeps what a command writes until the spinner is gone; terminal checks
// still see the stream it stands in for.
class HeldOutput : public Output {
 public:
  explicit HeldOutput(const Output& real) : real_(real) {}
  void Write(std::string_view text) override { text_ += text; }
  int Fd() const override { return real_.Fd(); }
  const std::string& Text() const { return text_; }

 private:
  const Output& real_;
  std::string text_;
};

// A slash command that calls the service runs like a question: the spinner
// while it waits, its output once it is done, and Ctrl-C stops only it.
void fancyDirect(cli::App& app, const Context& ctx, chatTerminal& term, const std::string& version,
                 const std::string& entry, int turn) {
  Context running = ctx.WithCancel();
  tui::KeyWatch watch(*term.raw, term.keys, [&running] { running.Cancel(); });
  auto held = std::make_shared<HeldOutput>(*app.Out);
  const std::shared_ptr<Output> out = std::exchange(app.Out, held);
  std::shared_ptr<spinner> spin = startSpinner(activityOutput(*app.Err, *out), turn);
  Result<void> ran = cli::runDirectSlash(app, running, version, entry);
  spin->Stop();
  app.Out = out;
  std::string text = held->Text();
  if (running.Done() && !ctx.Done()) {
    text += "  " + palette::amber.Render("Stopped.") + "\n";
  } else if (!ran) {
    std::optional<cli::Style> warn;
    if (app.Color) warn = palette::warn;
    text += indentedBlock({{cli::shownError(ran.error()), warn}}, termWidth(*out));
  }
  out->Write(text);
  running.Cancel();
}

}  // namespace

Result<void> fancyRepl(cli::App& app, const Context& ctx, const cli::AgentFlags& flags,
                       const std::string& version, bool freshSignIn, cli::OpenedSession opened,
                       cli::ReadinessProbe* probe) {
  std::optional<cli::ReadinessProbe> own;
  cli::ReadinessProbe& readiness =
      probe != nullptr ? *probe : own.emplace(ctx, cli::PlannedModel{});
  // The model host hears the probe before anything the agent prepares.
  readiness.Wait();
  auto assembled = cli::newAgent(app, ctx, flags, std::move(opened));
  if (!assembled) return Fail(assembled.error());
  agent::Agent& a = *assembled->agent;
  // Raw for the whole chat, so that keys typed during an answer are neither
  // echoed nor lost.
  chatTerminal term;
  if (auto raw = tui::OpenTerminal(*app.In, *app.Out); raw) {
    term.raw = std::move(*raw);
  } else {
    assembled->cleanup();
    return Fail(raw.error());
  }
  tuiState st;
  fillView(app, ctx, a, version, readiness, st);
  printHeader(app, st, freshSignIn);
  allowanceTask allowance(ctx, a.Session, st, app.limits.allowance);
  auto finish = [&] {
    allowance.Stop();
    assembled->cleanup();
  };
  std::vector<std::string> history;
  for (int turn = 0;; ++turn) {
    promptResult entry = readPrompt(term, *app.Out, st, history, turn);
    if (entry.err) {
      finish();
      return Fail(*entry.err);
    }
    if (entry.quit) break;
    history.push_back(entry.value);
    if (!entry.value.starts_with('/')) {
      fancyAsk(app, ctx, flags.yes, term, a, entry.value, turn);
    } else if (cli::isDirectSlash(entry.value)) {
      fancyDirect(app, ctx, term, version, entry.value, turn);
    } else if (cli::slash(app, ctx, a, version, entry.value)) {
      finish();
      return {};
    }
    refreshView(app, a, st);
  }
  app.Out->Write(palette::muted.Render("  Goodbye. Your conversation is not saved.") + "\n");
  finish();
  return {};
}

}  // namespace kelvra::chat
