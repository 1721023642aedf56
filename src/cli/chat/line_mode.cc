// The chat entry and the plain line-mode chat, used when input or output is
// not a terminal (a pipe, a file, a script).
#include <optional>

#include "base/strings.h"
#include "base/terminal_safe.h"
#include "cli/agentcmd/agentcmd.h"
#include "cli/chat/chat.h"
#include "cli/chat/spinner.h"
#include "cli/chat/terminal.h"
#include "cli/logo/logo.h"
#include "cli/onboard/onboard.h"
#include "platform/interrupt.h"

namespace kelvra::chat {
namespace {

namespace palette = cli::palette;

constexpr int kSignInAttempts = 3;
// A line without end (say, input from /dev/zero) must not take all memory.
constexpr size_t kMaxLineBytes = 1 << 20;

// One line of input, without its line feed, and whether the read met the
// end of input or failed instead of a line feed.
struct ReadLine {
  std::string text;
  bool atEnd = false;
  std::optional<Error> failed;
  bool ended() const { return atEnd || failed; }
};

ReadLine readLine(Input& in) {
  ReadLine line;
  for (;;) {
    auto byte = in.ReadByte();
    if (!byte) {
      line.failed = byte.error();
      return line;
    }
    if (!*byte) {
      line.atEnd = true;
      return line;
    }
    if (**byte == '\n') return line;
    if (line.text.size() == kMaxLineBytes) {
      line.text.clear();
      line.failed = Error("input line longer than 1 MiB");
      return line;
    }
    line.text += **byte;
  }
}

// The chat's service session, opened within the set-up limit with a spinner
// on `activity` saying so when that is a terminal; Ctrl-C stops the wait.
Result<std::shared_ptr<mcpclient::Session>> connect(cli::App& app, const Context& ctx,
                                                    Output& activity) {
  Context connecting = ctx.WithTimeout(app.limits.setup);
  const std::string host = TerminalSafe(hostOf(app.Endpoint));
  Result<std::shared_ptr<mcpclient::Session>> opened;
  {
    platform::InterruptHook hook(connecting);
    std::unique_ptr<spinner> spin;
    // The spinner redraws its line with escape sequences.
    if (isTerminal(activity) && platform::CanMoveCursor())
      spin = startSpinner(activity, "Connecting to " + host);
    opened = app.session(connecting);
  }
  const bool interrupted =
      !opened && !ctx.Done() && connecting.Err() && connecting.Err()->Is(ErrCanceled());
  connecting.Cancel();  // releases the limit
  if (interrupted) return Fail("interrupted while connecting to " + host);
  return opened;
}

// The saved key checked by the handshake of the session the agent goes on
// with. After the service refused it: a notice and a new sign-in, and the
// agent opens its session with the new key. Any other failure to connect is
// left for the agent assembly to report.
Result<cli::OpenedSession> checkSavedKey(cli::App& app, const Context& ctx, Output& activity) {
  auto opened = connect(app, ctx, activity);
  if (opened || !opened.error().Is(cli::errKeyRejected())) return cli::OpenedSession(opened);
  app.Out->Write(app.style("  Your saved key was not accepted. It may have been revoked; sign in "
                           "with a new one.",
                           palette::amber) +
                 "\n\n");
  if (auto in = onboard::loginFlow(app, ctx, kSignInAttempts); !in) return Fail(in.error());
  app.Out->Write("\n");
  return cli::OpenedSession();
}

void shortBanner(cli::App& app, const std::string& version) {
  app.Out->Write(app.style("  Vandrel · Kelvra Network · v" + version + " · beta", palette::dim) +
                 "\n");
}

void banners(cli::App& app, const agent::Agent& a, const std::string& version) {
  app.Out->Write(app.style("  v" + version + " · beta · " + TerminalSafe(a.Provider->Name()) + "/" +
                               TerminalSafe(a.Provider->Model()) + " · " +
                               TerminalSafe(app.Endpoint),
                           palette::dim) +
                 "\n" +
                 app.style("  Type /help for commands. Answers are decision support, not "
                           "inspections.",
                           palette::dim) +
                 "\n");
}

// One question: Ctrl-C meanwhile cancels only it.
void question(cli::App& app, const Context& ctx, agent::Agent& a, const std::string& line) {
  Context asking = ctx.WithCancel();
  agent::AskResult result;
  bool stopped = false;
  {
    platform::InterruptHook hook(asking);
    cli::waiting(app, a);
    result = a.Ask(asking, line);
    stopped = asking.Done() && !ctx.Done();
  }
  asking.Cancel();  // releases the child context
  if (!result.Answer.empty()) cli::printAnswer(app, a, result.Answer);
  if (stopped) {
    app.Out->Write(app.style("  Stopped.", palette::warn) + "\n");
  } else if (result.Err) {
    app.Out->Write(app.style("  " + TerminalSafe(result.Err->Text()), palette::warn) + "\n");
  }
}

// Reads and handles entries until the end of input or "/exit"; the read
// error that ended it, or nothing.
std::optional<ReadLine> converse(cli::App& app, const Context& ctx, agent::Agent& a,
                                 const std::string& version) {
  for (;;) {
    app.Out->Write("\n" + app.style("› ", palette::accent));
    ReadLine read = readLine(*app.In);
    const std::string line(TrimSpace(read.text));
    if (line.empty()) {
      if (read.ended()) return read;
      continue;
    }
    if (!line.starts_with('/')) {
      question(app, ctx, a, line);
    } else if (cli::slash(app, ctx, a, version, line)) {
      return std::nullopt;
    }
    // A last line without a line feed is handled; the next read ends the chat.
  }
}

}  // namespace

Result<void> repl(cli::App& app, const Context& ctx, const cli::AgentFlags& flags,
                  const std::string& version) {
  const bool keyWasSaved = app.signedIn();
  const bool fancy = isTerminal(*app.In) && isTerminal(*app.Out) && platform::CanMoveCursor();
  cli::OpenedSession opened;
  std::optional<cli::ReadinessProbe> probe;
  if (!keyWasSaved) {
    onboard::welcome(app, version);
    if (auto in = onboard::loginFlow(app, ctx, kSignInAttempts); !in) return in;
    app.Out->Write("\n");
  } else {
    // The full-screen chat's model check runs while the session opens.
    if (fancy && !app.NewProvider) probe.emplace(ctx, cli::plannedModel(flags));
    // The full-screen chat shows its activity on its terminal whatever
    // became of the error stream.
    Output& activity = fancy ? activityOutput(*app.Err, *app.Out) : *app.Err;
    auto checked = checkSavedKey(app, ctx, activity);
    if (!checked) return Fail(checked.error());
    opened = std::move(*checked);
  }
  if (fancy)
    return fancyRepl(app, ctx, flags, version, !keyWasSaved, std::move(opened),
                     probe ? &*probe : nullptr);
  return lineChat(app, ctx, flags, version, keyWasSaved, std::move(opened));
}

Result<void> lineChat(cli::App& app, const Context& ctx, const cli::AgentFlags& flags,
                      const std::string& version, bool keyWasSaved, cli::OpenedSession opened) {
  if (keyWasSaved) app.Out->Write(logo::Logo(app.Color, !logo::fitsMascot(*app.Out)));
  auto assembled = cli::newAgent(app, ctx, flags, std::move(opened));
  if (!assembled) {
    shortBanner(app, version);
    return Fail(assembled.error());
  }
  agent::Agent& a = *assembled->agent;
  banners(app, a, version);
  std::optional<ReadLine> ended = converse(app, ctx, a, version);
  assembled->cleanup();
  if (!ended || ended->atEnd) {
    if (ended) app.Out->Write("\n");
    return {};
  }
  return Fail(*ended->failed);
}

}  // namespace kelvra::chat
