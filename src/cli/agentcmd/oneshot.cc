// One question, one answer: `kelvra ask` and `kelvra -p`.
#include "base/strings.h"
#include "base/terminal_safe.h"
#include "cli/agentcmd/agentcmd.h"
#include "cli/commands/commands.h"
#include "platform/interrupt.h"

namespace kelvra::cli {
namespace {

// An empty list becomes null, not [], so readers of the JSON must accept both null and an array.
Json ListOrNull(const std::vector<std::string>& list) {
  return list.empty() ? Json(nullptr) : Json(list);
}

// Cleans each part on its own and leaves the separator as given. The separator goes in only once
// there is text before it, so none leads or trails.
std::string Joined(const std::vector<std::string>& parts, const std::string& separator) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : separator) + TerminalSafe(p);
  return out;
}

// Runs `fn` when the scope ends, on every way out.
template <class F>
struct Finally {
  F fn;
  ~Finally() { fn(); }
};
// Lets `Finally closeSession{...}` work out F from its initialiser.
template <class F>
Finally(F) -> Finally<F>;

}  // namespace

// Goes to Err, so that Out carries nothing but the answer.
void waiting(App& app, const agent::Agent& a) {
  if (!app.Interactive) return;
  std::string line = "  ⋯ " + TerminalSafe(a.Provider->Name()) + "/" +
                     TerminalSafe(a.Provider->Model()) + " is working (Ctrl-C to stop)";
  app.Err->Write(app.style(line, palette::dim) + "\n");
}

void printAnswer(App& app, const agent::Agent& a, const std::string& answer) {
  app.Out->Write("\n" + TerminalSafe(answer) + "\n");
  // An answer that used no sources stands alone: its notices and the caveat are left out as well.
  if (a.Sources.empty()) return;
  std::string text =
      "\n" + app.style("  Sources: " + Joined(a.Sources, " · "), palette::dim) + "\n";
  for (const std::string& notice : a.Notices)
    text += app.style("  " + TerminalSafe(notice), palette::dim) + "\n";
  text += app.style(std::string("  ") + kAnswerCaveat, palette::dim) + "\n";
  app.Out->Write(text);
}

// A null `unfinished` means the answer is complete. The member is then absent, unlike the empty
// lists, which are present as null.
Json answerObject(const agent::Agent& a, const std::string& answer, const std::string* unfinished) {
  Json object = {{"answer", answer},
                 {"sources", ListOrNull(a.Sources)},
                 {"notices", ListOrNull(a.Notices)},
                 {"caveat", kAnswerCaveat},
                 {"provider", a.Provider->Name()},
                 {"model", a.Provider->Model()}};
  if (unfinished != nullptr) object["unfinished"] = *unfinished;
  return object;
}

Result<void> oneShot(App& app, const Context& ctx, const AgentFlags& flags,
                     const std::string& question) {
  // Opening the session and asking both run under this child context, so one cancellation ends
  // either of them.
  Context asking = ctx.WithCancel();
  platform::InterruptHook hook(asking);
  auto assembled = newAgent(app, asking, flags);
  if (!assembled) return Fail(assembled.error());
  // Set up only after newAgent succeeded, since a failure hands back no cleanup. It runs on every
  // return below, after the answer is printed and while `hook` still exists.
  Finally closeSession{assembled->cleanup};
  agent::Agent& a = *assembled->agent;

  waiting(app, a);
  agent::AskResult result = a.Ask(asking, question);
  // An Unfinished payload marks an answer that was cut short: what there is of it is still
  // printed, and the error is returned at the end. Any other error returns before anything is
  // printed.
  const agent::Unfinished* cut = result.Err ? result.Err->Payload<agent::Unfinished>() : nullptr;
  if (result.Err && cut == nullptr) return Fail(*result.Err);
  if (app.JSON) {
    const std::string* reason = cut != nullptr ? &cut->Reason : nullptr;
    if (auto printed = app.printJSON(answerObject(a, result.Answer, reason)); !printed)
      return printed;
  } else if (!result.Answer.empty()) {
    printAnswer(app, a, result.Answer);
  }
  if (result.Err) return Fail(*result.Err);
  return {};
}

// App::Run may have put a NUL before a question such as "-33.87,151.21", so it is removed here as
// `kelvra ask` does.
Result<void> runPrint(App& app, const Context& ctx, const std::string& question) {
  return oneShot(app, ctx, app.agentFlags, RemoveNul(question));
}

}  // namespace kelvra::cli
