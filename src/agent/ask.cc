// The question loop: model calls and tool calls in turn until the model
// answers or a safety rule stops it.
#include "agent/agent.h"
#include "base/strings.h"

namespace kelvra::agent {
namespace {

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
  std::string partial;
  std::vector<std::string> toolsRun;
  int cutOffs = 0;
  bool nudged = false;

  AskResult Stop(std::string reason) const {
    std::string trimmed(TrimSpace(partial));
    return AskResult{trimmed, UnfinishedError({std::move(reason), trimmed, toolsRun})};
  }
};

}  // namespace

void Agent::Reset() {
  History.clear();
  Sources.clear();
  Notices.clear();
  lastPrompt = 0;
  lastSent = 0;
  overflowed = false;
  told = false;
}

std::pair<std::int64_t, std::int64_t> Agent::ContextUse() {
  return {lastPrompt, window()};
}

AskResult Agent::Ask(const Context& ctx, const std::string& question) {
  auto toolList = LoadTools(ctx);
  if (!toolList) return AskResult{"", toolList.error()};
  const int limit = MaxSteps == 0 ? 25 : MaxSteps;
  compact();
  const size_t restorePoint = History.size();
  History.push_back(UserTurn(question));
  Question q;
  for (int step = 0;;) {
    if (step == limit) {
      return q.Stop("stopped at the " + std::to_string(limit) +
                    "-step safety limit (tools run: " + Joined(q.toolsRun) + ")");
    }
    const std::int64_t sent = historyBytes();
    auto reply = Provider->Chat(ctx, System, History, *toolList);
    if (!reply) {
      History.resize(restorePoint);
      return AskResult{"", reply.error()};
    }
    observe(reply->PromptTokens, sent);
    if (reply->Stop == StopReason::Length) {
      reply->ToolCalls.clear();
      q.partial += reply->Text;
      History.push_back(std::move(*reply));
      if (q.cutOffs == 2) return q.Stop("the model kept hitting its output limit");
      History.push_back(UserTurn(kContinuePrompt));
      ++q.cutOffs;
      ++step;
    } else if (!reply->ToolCalls.empty()) {
      Message results = UserTurn("");
      for (const ToolCall& call : reply->ToolCalls) {
        q.toolsRun.push_back(call.Name);
        results.ToolResults.push_back(runTool(ctx, call.ID, call.Name, call.Args, *toolList));
      }
      History.push_back(std::move(*reply));
      History.push_back(std::move(results));
      ++step;
    } else if (reply->Stop == StopReason::Other) {
      std::string raw = reply->StopRaw;
      q.partial += reply->Text;
      History.push_back(std::move(*reply));
      return q.Stop("the model stopped early (" + raw + ")");
    } else if (TrimSpace(reply->Text).empty() && q.partial.empty()) {
      History.push_back(std::move(*reply));
      if (q.nudged) return q.Stop("the model ended its turn twice without an answer");
      History.push_back(UserTurn(kNudgePrompt));
      q.nudged = true;
      ++step;
    } else {
      q.partial += reply->Text;
      History.push_back(std::move(*reply));
      return AskResult{std::string(TrimSpace(q.partial)), std::nullopt};
    }
  }
}

}  // namespace kelvra::agent
