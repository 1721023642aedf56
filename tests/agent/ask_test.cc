// The question loop driven by a scripted model against the local service.
#include <gtest/gtest.h>

#include <thread>

#include "agent/agent.h"
#include "agent/scripted_provider.h"
#include "support/local_service.h"
#include "support/wait.h"

namespace kelvra::agent {
namespace {

using namespace testing;
using kelvra::testing::LocalService;

// The tests share one local service, while gtest builds a new fixture for each test, so the agent,
// its history and the scripted model start afresh. A test puts replies in the model's script,
// calls Ask, then checks the answer, the error and the history.
class AskTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The latency is for the cancellation test, which needs a call that is still in flight when it
    // cancels; the other tests leave the forecast tool alone.
    service = new LocalService({"--debug", "--latency", "get_weather_forecast=20000"});
  }
  static void TearDownTestSuite() { delete service; }

  void SetUp() override {
    auto session = mcpclient::Connect(Context::Background(), service->endpoint(),
                                      mcpclient::StaticToken(LocalService::GoodKey()));
    ASSERT_TRUE(session) << session.error().Text();
    agent.Session = *session;
    agent.Provider = model;
    agent.System = "system";
  }

  const Unfinished* UnfinishedOf(const AskResult& r) {
    return r.Err ? r.Err->Payload<Unfinished>() : nullptr;
  }

  static inline LocalService* service = nullptr;
  std::shared_ptr<ScriptedProvider> model = std::make_shared<ScriptedProvider>();
  Agent agent;
};

TEST_F(AskTest, ImmediateAnswerAddsTwoTurns) {
  model->script.push_back(Reply("  It is dry.  "));
  auto r = agent.Ask(Context::Background(), "Is it damp?");
  EXPECT_EQ(r.Answer, "It is dry.");
  EXPECT_FALSE(r.Err);
  ASSERT_EQ(agent.History.size(), 2u);
  EXPECT_EQ(agent.History[0].Role, "user");
  EXPECT_EQ(agent.History[0].Text, "Is it damp?");
  EXPECT_EQ(model->systems[0], "system");
}

TEST_F(AskTest, StepLimitStopsAnEndlessToolCaller) {
  // 0 selects the default of 25 steps, so the loop covers both the default and a limit set by the
  // caller.
  for (int limit : {0, 3}) {
    Agent a;
    a.Session = agent.Session;
    auto m = std::make_shared<ScriptedProvider>();
    // With the script left empty, this reply answers each request, and as it asks for a tool each
    // time, only the step limit can end the run.
    m->fallback = [] { return Reply("", StopReason::Tool, {Call("c", "data_platform_status")}); };
    a.Provider = m;
    a.MaxSteps = limit;
    auto r = a.Ask(Context::Background(), "loop");
    const int steps = limit == 0 ? 25 : limit;
    EXPECT_EQ(m->seen.size(), static_cast<size_t>(steps));
    const Unfinished* u = r.Err ? r.Err->Payload<Unfinished>() : nullptr;
    ASSERT_NE(u, nullptr);
    // A tool is listed once per run, repeats included: a limit of 3 gives the name three times,
    // joined by commas.
    std::string names = "data_platform_status";
    for (int i = 1; i < steps; ++i) names += ", data_platform_status";
    EXPECT_EQ(u->Reason, "stopped at the " + std::to_string(steps) +
                             "-step safety limit (tools run: " + names + ")");
    EXPECT_EQ(u->ToolsRun.size(), static_cast<size_t>(steps));
    EXPECT_EQ(r.Err->Text(), "unfinished: " + u->Reason + "; say \"continue\" to let it carry on");
  }
}

TEST_F(AskTest, CutOffsContinueTwiceThenStop) {
  // The first two cut-offs each lead to another request and the third ends the run, which makes
  // three requests in all.
  model->script = {Reply("a", StopReason::Length), Reply("b", StopReason::Length),
                   Reply("c", StopReason::Length)};
  auto r = agent.Ask(Context::Background(), "q");
  EXPECT_EQ(r.Answer, "abc");
  ASSERT_NE(UnfinishedOf(r), nullptr);
  EXPECT_EQ(UnfinishedOf(r)->Reason, "the model kept hitting its output limit");
  EXPECT_EQ(UnfinishedOf(r)->Partial, "abc");
  EXPECT_EQ(model->seen.size(), 3u);
  // The pieces are joined only in the answer: the history keeps them as separate turns, with the
  // request to continue at index 2, after the question and "a".
  EXPECT_EQ(agent.History.back().Text, "c");
  EXPECT_EQ(agent.History[2].Text,
            "Your last reply was cut off by the output limit. Continue exactly where it stopped, "
            "without repeating.");
}

TEST_F(AskTest, CutOffThenEndJoinsTheTexts) {
  model->script = {Reply("Hel", StopReason::Length, {Call("x", "data_platform_status")}),
                   Reply("lo")};
  auto r = agent.Ask(Context::Background(), "q");
  EXPECT_EQ(r.Answer, "Hello");
  EXPECT_FALSE(r.Err);
  EXPECT_TRUE(agent.History[1].ToolCalls.empty());  // calls beside a cut-off are dropped
}

TEST_F(AskTest, EmptyTurnsAreNudgedOnce) {
  // A reply of blanks alone counts as empty. The nudge is at index 2, behind the question and that
  // blank reply.
  model->script = {Reply(" "), Reply("Answer")};
  auto r = agent.Ask(Context::Background(), "q");
  EXPECT_EQ(r.Answer, "Answer");
  EXPECT_EQ(agent.History[2].Text,
            "You ended your turn without an answer. Answer the question from the tool results "
            "above, or say what is "
            "missing.");

  // A second agent gets two empty replies in a row: the nudge is not repeated, and the run ends as
  // unfinished.
  Agent twice;
  twice.Session = agent.Session;
  auto m = std::make_shared<ScriptedProvider>();
  m->script = {Reply(""), Reply("")};
  twice.Provider = m;
  auto stopped = twice.Ask(Context::Background(), "q");
  EXPECT_EQ(stopped.Answer, "");
  ASSERT_NE(UnfinishedOf(stopped), nullptr);
  EXPECT_EQ(UnfinishedOf(stopped)->Reason, "the model ended its turn twice without an answer");
}

TEST_F(AskTest, EmptyTurnAfterACutOffEndsWithTheCutOffText) {
  // The text kept from the cut-off reply is enough for an answer, so the empty turn ends the run
  // without an error; the blank at the end of the text is trimmed.
  model->script = {Reply("partial ", StopReason::Length), Reply("")};
  auto r = agent.Ask(Context::Background(), "q");
  EXPECT_EQ(r.Answer, "partial");
  EXPECT_FALSE(r.Err);
}

TEST_F(AskTest, OtherStopEndsEarlyWithTheRawReason) {
  Message filtered = Reply("Some", StopReason::Other);
  filtered.StopRaw = "content_filter";
  model->script = {filtered};
  auto r = agent.Ask(Context::Background(), "q");
  EXPECT_EQ(r.Answer, "Some");
  EXPECT_EQ(UnfinishedOf(r)->Reason, "the model stopped early (content_filter)");
}

TEST_F(AskTest, ToolResultsGoBackAndTextBesideCallsIsNotAnswered) {
  // An unknown tool does not end the run: its call gets a result with the message as content, in
  // the order of the calls, and the model is asked again.
  model->script = {Reply("Let me look.", StopReason::Tool,
                         {Call("1", "data_platform_status"), Call("2", "no_such_tool")}),
                   Reply("Fresh.")};
  auto r = agent.Ask(Context::Background(), "q");
  EXPECT_EQ(r.Answer, "Fresh.");
  ASSERT_EQ(agent.History.size(), 4u);
  EXPECT_EQ(agent.History[1].Text, "Let me look.");
  const auto& results = agent.History[2].ToolResults;
  ASSERT_EQ(results.size(), 2u);
  EXPECT_FALSE(results[0].IsError);
  EXPECT_EQ(results[0].CallID, "1");
  EXPECT_NE(results[0].Content.find("\"latest_run\""), std::string::npos);
  EXPECT_EQ(results[1].Content, "unknown tool no_such_tool");
  EXPECT_FALSE(agent.Sources.empty());
  EXPECT_TRUE(agent.Usage.Known());
}

TEST_F(AskTest, ProviderErrorRestoresTheHistory) {
  // A first question leaves turns behind, so the check can tell a history put back to its earlier
  // state from one merely emptied.
  model->script.push_back(Reply("first"));
  ASSERT_FALSE(agent.Ask(Context::Background(), "one").Err);
  auto before = agent.History;
  // The error comes on the third request, when two rounds of tool calls have already been made and
  // their turns have to go again.
  model->script = {Reply("", StopReason::Tool, {Call("a", "data_platform_status")}),
                   Reply("", StopReason::Tool, {Call("b", "data_platform_status")}),
                   Result<Message>(Fail("model API returned HTTP 500: boom"))};
  auto r = agent.Ask(Context::Background(), "two");
  EXPECT_EQ(r.Answer, "");
  ASSERT_TRUE(r.Err);
  EXPECT_EQ(r.Err->Text(), "model API returned HTTP 500: boom");
  ASSERT_EQ(agent.History.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(agent.History[i].Text, before[i].Text);
}

TEST_F(AskTest, CancelledWhileAToolRunsEndsWithTheCancellationAndRestores) {
  model->script = {Reply("", StopReason::Tool,
                         {Call("slow", "get_weather_forecast",
                               {{"latitude", 1}, {"longitude", 2}, {"forecast_days", 1}})})};
  Context ctx = Context::Background().WithCancel();
  std::thread canceller;
  agent.OnTool = [&](const std::string&, const Json&) {
    // Ask is still blocked in the tool call when the cancellation has to come, so another thread
    // waits for the call to reach the service and cancels then.
    canceller = std::thread([&] {
      kelvra::testing::Eventually([&] { return service->InFlight("tools/call"); });
      ctx.Cancel();
    });
  };
  auto r = agent.Ask(ctx, "q");
  // Joining a thread that was never started throws, hence the check; the join comes before the
  // other assertions because one that returned early would destroy a joinable thread and terminate
  // the program.
  ASSERT_TRUE(canceller.joinable());
  canceller.join();
  ASSERT_TRUE(r.Err);
  EXPECT_TRUE(r.Err->Is(ErrCanceled())) << r.Err->Text();
  EXPECT_TRUE(agent.History.empty());
}

TEST_F(AskTest, OneReplyCannotRunMoreToolsThanTheQuestionsBudget) {
  for (int limit : {0, 3}) {
    Agent a;
    a.Session = agent.Session;
    a.MaxSteps = limit;
    const size_t budget = limit == 0 ? 25 : static_cast<size_t>(limit);
    int announced = 0;
    a.OnTool = [&](const std::string&, const Json&) { ++announced; };
    std::vector<ToolCall> many;
    // 500 calls in one reply exceed both budgets, so the limit must act within the reply rather
    // than between requests.
    for (int i = 0; i < 500; ++i) many.push_back(Call(std::to_string(i), "data_platform_status"));
    auto m = std::make_shared<ScriptedProvider>();
    m->script = {Reply("", StopReason::Tool, many)};
    a.Provider = m;
    auto r = a.Ask(Context::Background(), "everything");
    EXPECT_EQ(announced, static_cast<int>(budget));
    EXPECT_EQ(m->seen.size(), 1u);  // stopped without asking the model again
    const Unfinished* u = UnfinishedOf(r);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->ToolsRun.size(), budget);
    EXPECT_TRUE(u->Reason.starts_with("stopped at the " + std::to_string(budget) +
                                      "-tool-call safety limit (tools run: data_platform_status, "))
        << u->Reason;
    // Every call still has its result, as the model APIs require.
    ASSERT_EQ(a.History.size(), 3u);
    const auto& results = a.History[2].ToolResults;
    ASSERT_EQ(results.size(), 500u);
    // Indexes start at 0: with a budget of 3, results 0 to 2 were run and result 3 is the first
    // refused.
    EXPECT_FALSE(results[budget - 1].IsError);
    EXPECT_TRUE(results[budget].IsError);
    EXPECT_EQ(results[budget].Content, "not run: the question reached its " +
                                           std::to_string(budget) + "-tool-call safety limit");
  }
}

TEST_F(AskTest, ToolCallsSpreadOverRepliesShareTheBudget) {
  agent.MaxSteps = 4;
  auto two = [] {
    return Reply("", StopReason::Tool,
                 {Call("a", "data_platform_status"), Call("b", "data_platform_status")});
  };
  // Two replies use up the budget of 4; the model is still asked a third time, and the calls in
  // that reply stop the run.
  model->script = {two(), two(), two()};
  auto r = agent.Ask(Context::Background(), "q");
  const Unfinished* u = UnfinishedOf(r);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->ToolsRun.size(), 4u);
  EXPECT_EQ(model->seen.size(), 3u);
  EXPECT_TRUE(u->Reason.starts_with("stopped at the 4-tool-call safety limit")) << u->Reason;
}

TEST_F(AskTest, NoToolIsAnnouncedOrRunAfterCancellation) {
  model->script = {Reply("", StopReason::Tool,
                         {Call("1", "data_platform_status"), Call("2", "data_platform_status")})};
  Context ctx = Context::Background().WithCancel();
  std::vector<std::string> announced;
  agent.OnTool = [&](const std::string& name, const Json&) {
    announced.push_back(name);
    ctx.Cancel();  // Ctrl-C while the first tool runs
  };
  auto r = agent.Ask(ctx, "q");
  // The cancellation comes from inside the first callback, so the second call of the same reply
  // must be passed over without a callback.
  EXPECT_EQ(announced.size(), 1u);
  ASSERT_TRUE(r.Err);
  EXPECT_TRUE(r.Err->Is(ErrCanceled())) << r.Err->Text();
  EXPECT_TRUE(agent.History.empty());
}

TEST_F(AskTest, ResetKeepsToolsAndUsage) {
  model->script = {Reply("", StopReason::Tool, {Call("1", "data_platform_status")}), Reply("done"),
                   Reply("again")};
  ASSERT_FALSE(agent.Ask(Context::Background(), "q").Err);
  agent.Reset();
  EXPECT_TRUE(agent.History.empty());
  EXPECT_TRUE(agent.Sources.empty());
  EXPECT_TRUE(agent.Usage.Known());
  // Counts the logged requests whose only method is tools/list. The service is shared by the
  // suite, so the test compares the counts before and after the second question instead of
  // expecting a fixed number.
  auto listings = [] {
    int n = 0;
    for (const auto& entry : service->RequestLog())
      n += entry["rpc_methods"].size() == 1 && entry["rpc_methods"][0] == "tools/list";
    return n;
  };
  const int listed = listings();
  EXPECT_EQ(agent.Ask(Context::Background(), "q2").Answer, "again");
  EXPECT_EQ(listings(), listed) << "the tools come from the cache";
  EXPECT_EQ(agent.ContextUse(), (std::pair<std::int64_t, std::int64_t>(0, 0)));
}

}  // namespace
}  // namespace kelvra::agent
