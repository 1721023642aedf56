// The question loop: model calls and tool calls in turn until the model
// answers or a safety rule stops it.
#include "agent/agent.h"
#include "base/redact.h"
#include "base/strings.h"

namespace kelvra::agent {
namespace {

// Runs one question as a loop over History: send it all to the model, look at how the reply ended,
// append it, and either return or add a user turn and go round again. That added turn holds tool
// results, a request to continue a cut-off reply, or one nudge after an empty reply. Question
// carries the counters and the text gathered so far, and its Stop() turns them into a partial
// answer with an error. Steps and tool calls share one limit, and each call the model makes gets a
// result even when it is not run.
constexpr char kContinuePrompt[] =
    "Your last reply was cut off by the output limit. Continue exactly where it stopped, without "
    "repeating.";
constexpr char kNudgePrompt[] =
    "You ended your turn without an answer. Answer the question from the tool results above, or "
    "say what is "
    "missing.";

Message UserTurn(std::string text) {
  Message m;
  m.Role = "user";
  m.Text = std::move(text);
  return m;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

// The state of one question.
struct Question {
  size_t budget = 0;  // tool calls it may make: as many as model calls
  // Text of cut-off replies, joined without a separator because the model is told to continue
  // exactly where it stopped.
  std::string partial;
  std::vector<std::string> toolsRun;
  int cutOffs = 0;
  bool nudged = false;

  AskResult Stop(std::string reason) const {
    std::string trimmed(TrimSpace(partial));
    // The trimmed text goes both into the answer and into the error, next to the tools that ran.
    return AskResult{trimmed, UnfinishedError({std::move(reason), trimmed, toolsRun})};
  }

  // Whether running `calls` would take the question past its tool budget.
  bool OverBudget(const std::vector<ToolCall>& calls) const {
    return toolsRun.size() + calls.size() > budget;
  }
};

ToolResult NotRun(const ToolCall& call, std::string why) {
  return ToolResult{
      .CallID = call.ID, .Name = call.Name, .Content = std::move(why), .IsError = true};
}

// Runs `call` unless the question was cancelled or has used up its tool
// calls. A call that is not run still gets a result: model APIs want one for
// every call they asked for.
ToolResult RunWithinBudget(Agent& a, const Context& ctx, const ToolCall& call,
                           const std::vector<Tool>& tools, Question& q) {
  if (auto cancelled = ctx.Err()) return NotRun(call, cancelled->Text());
  if (q.toolsRun.size() >= q.budget) {
    return NotRun(call, "not run: the question reached its " + std::to_string(q.budget) +
                            "-tool-call safety limit");
  }
  // Recorded before the run, so a tool that fails still uses up budget.
  q.toolsRun.push_back(call.Name);
  return a.runTool(ctx, call.ID, call.Name, call.Args, tools);
}

}  // namespace

void Agent::Reset() {
  History.clear();
  Sources.clear();
  Notices.clear();
  // Clearing the figures keeps the next prompt from being compared with the old conversation, and
  // clearing told allows a new overflow notice.
  lastPrompt = 0;
  lastSent = 0;
  overflowed = false;
  told = false;
}

std::pair<std::int64_t, std::int64_t> Agent::ContextUse() {
  return {lastPrompt, window()};
}

AskResult Agent::Ask(const Context& ctx, const std::string& question) {
  // The question is redacted before the loop stores it in History, so later model calls resend
  // only the redacted form.
  AskResult result = loop(ctx, RedactSecrets(question, Secrets));
  result.Answer = RedactSecrets(std::move(result.Answer), Secrets);
  return result;
}

AskResult Agent::loop(const Context& ctx, const std::string& question) {
  auto toolList = LoadTools(ctx);
  if (!toolList) return AskResult{"", toolList.error()};
  const int limit = MaxSteps == 0 ? 25 : MaxSteps;
  // Old tool results are dropped before the new question is added, so results fetched for this
  // question stay whole while it runs.
  compact();
  const size_t restorePoint = History.size();
  History.push_back(UserTurn(question));
  Question q;
  q.budget = static_cast<size_t>(limit);
  for (int step = 0;;) {
    // Checked before the model call, and each branch that loops adds one to step, so the limit is
    // the highest number of model calls.
    if (step == limit) {
      return q.Stop("stopped at the " + std::to_string(limit) +
                    "-step safety limit (tools run: " + Joined(q.toolsRun) + ")");
    }
    // Measured before the call, so it matches the history the reported prompt size belongs to,
    // without the reply.
    const std::int64_t sent = historyBytes();
    auto reply = Provider->Chat(ctx, System, History, *toolList);
    if (!reply) {
      // Removes the question and all turns added since, so a failed call leaves no unanswered turn
      // for the next question to follow.
      History.resize(restorePoint);
      return AskResult{"", reply.error()};
    }
    observe(reply->PromptTokens, sent);
    if (reply->Stop == StopReason::Length) {
      // A reply cut off in mid-output may hold incomplete calls, and calls kept in History would
      // need results.
      reply->ToolCalls.clear();
      q.partial += reply->Text;
      History.push_back(std::move(*reply));
      // Two continuations are allowed, so the third cut-off ends the question.
      if (q.cutOffs == 2) return q.Stop("the model kept hitting its output limit");
      History.push_back(UserTurn(kContinuePrompt));
      ++q.cutOffs;
      ++step;
    } else if (!reply->ToolCalls.empty()) {
      // Worked out first, because running the calls lengthens toolsRun. With a limit of 25 and 24
      // tools run, a reply with three calls runs one, answers two as not run, and then stops.
      const bool overBudget = q.OverBudget(reply->ToolCalls);
      Message results = UserTurn("");
      for (const ToolCall& call : reply->ToolCalls)
        results.ToolResults.push_back(RunWithinBudget(*this, ctx, call, *toolList, q));
      History.push_back(std::move(*reply));
      History.push_back(std::move(results));
      // A cancelled question is not reported as over the limit; it goes on to the next step with
      // the same context.
      if (overBudget && !ctx.Done()) {
        return q.Stop("stopped at the " + std::to_string(limit) +
                      "-tool-call safety limit (tools run: " + Joined(q.toolsRun) + ")");
      }
      ++step;
    } else if (reply->Stop == StopReason::Other) {
      std::string reason = reply->StopNote.empty()
                               ? "the model stopped early (" + reply->StopRaw + ")"
                               : reply->StopNote;
      q.partial += reply->Text;
      History.push_back(std::move(*reply));
      return q.Stop(std::move(reason));
    } else if (TrimSpace(reply->Text).empty() && q.partial.empty()) {
      // nudged stays set for the whole question, so a second empty turn ends it even if tools ran
      // in between.
      History.push_back(std::move(*reply));
      if (q.nudged) return q.Stop("the model ended its turn twice without an answer");
      History.push_back(UserTurn(kNudgePrompt));
      q.nudged = true;
      ++step;
    } else {
      // An empty reply also ends here when earlier cut-off text exists, and that text becomes the
      // answer.
      q.partial += reply->Text;
      History.push_back(std::move(*reply));
      return AskResult{Trimmed(std::move(q.partial)), std::nullopt};
    }
  }
}

}  // namespace kelvra::agent
