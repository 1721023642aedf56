#include <gtest/gtest.h>

#include "agent/agent.h"
#include "agent/scripted_provider.h"

namespace kelvra::agent {
namespace {

using namespace testing;

Message WithResults(int n) {
  Message m;
  m.Role = "user";
  for (int i = 0; i < n; ++i) m.ToolResults.push_back({"id", "t", "result text", true});
  return m;
}

struct Budget {
  std::shared_ptr<WindowedProvider> model = std::make_shared<WindowedProvider>();
  Agent agent;
  std::vector<std::string> notices;
  explicit Budget(std::int64_t window, bool listen = true) {
    model->windowTokens = window;
    agent.Provider = model;
    if (listen) agent.OnNotice = [this](const std::string& n) { notices.push_back(n); };
    agent.History.push_back(WithResults(3));
  }
  bool Compacted() const { return agent.History[0].ToolResults[0].Content == kCompactedResult; }
};

TEST(Budget, CompactsFromSeventyPercentOfTheWindow) {
  struct Case {
    std::int64_t window, prompt;
    bool compacts;
  } cases[] = {{1000, 699, false}, {1000, 700, true}, {2048, 1433, false}, {2048, 1434, true}};
  for (const auto& c : cases) {
    Budget b(c.window);
    b.agent.observe(c.prompt, 100);
    b.agent.compact();
    EXPECT_EQ(b.Compacted(), c.compacts) << c.window << "/" << c.prompt;
    if (c.compacts) {
      EXPECT_FALSE(b.agent.History[0].ToolResults[0].IsError);
    }
  }
}

TEST(Budget, NoticeCountsResultsAndTruncatesThePercentage) {
  Budget b(1000);
  b.agent.observe(759, 100);
  b.agent.compact();
  EXPECT_EQ(b.notices, std::vector<std::string>{"context 75% full: removed 3 older tool results "
                                                "from the conversation (the answers are kept)"});
  EXPECT_EQ(b.agent.ContextUse().first, 0);
  b.agent.observe(800, 100);
  b.agent.compact();  // nothing new to replace: no notice, but the count resets
  EXPECT_EQ(b.notices.size(), 1u);
  EXPECT_EQ(b.agent.ContextUse(), (std::pair<std::int64_t, std::int64_t>(0, 1000)));
}

TEST(Budget, DetectsSilentlyDroppedContextOncePerCycle) {
  for (std::int64_t prompt : {199, 200}) {
    Budget b(4096);
    b.agent.observe(100, 600);
    b.agent.observe(prompt, 1200);  // 600 more bytes: at least 100 more tokens expected
    EXPECT_EQ(b.notices.size(), prompt == 199 ? 1u : 0u) << prompt;
  }
  Budget twice(4096);
  twice.agent.observe(100, 600);
  twice.agent.observe(101, 1200);
  twice.agent.observe(102, 1800);
  ASSERT_EQ(twice.notices.size(), 1u);
  EXPECT_EQ(twice.notices[0],
            "the conversation outgrew the model's 4096-token context and the server dropped part "
            "of it, so this "
            "answer may have missed data; older tool results will be removed before your next "
            "question (or set "
            "KELVRA_OLLAMA_NUM_CTX higher)");
  twice.agent.compact();  // an overflow forces compaction whatever the size
  EXPECT_EQ(twice.notices.back(),
            "context overflowed: removed 3 older tool results from the conversation (the answers "
            "are kept)");
}

TEST(Budget, UnheardOverflowStillCompactsLater) {
  Budget b(4096, /*listen=*/false);
  b.agent.observe(100, 600);
  b.agent.observe(101, 1200);
  b.agent.OnNotice = [&](const std::string& n) { b.notices.push_back(n); };
  b.agent.compact();
  ASSERT_EQ(b.notices.size(), 1u);
  EXPECT_TRUE(b.notices[0].starts_with("context overflowed: "));
}

TEST(Budget, ZeroPromptTokensAndNoReporterChangeNothing) {
  Budget b(1000);
  b.agent.observe(900, 100);
  b.agent.observe(0, 5000);
  EXPECT_EQ(b.agent.ContextUse().first, 900);
  Agent plain;
  plain.Provider = std::make_shared<ScriptedProvider>();
  plain.History.push_back(WithResults(2));
  plain.observe(1000000, 10);
  plain.compact();
  EXPECT_EQ(plain.History[0].ToolResults[0].Content, "result text");
  EXPECT_EQ(plain.ContextUse().second, 0);
}

TEST(Budget, HistoryBytesCountsTextsResultsArgsAndNames) {
  Agent a;
  Message call;
  call.Text = "abc";
  call.ToolCalls = {{"id-not-counted", "tool", Json{{"k", "<"}}}, {"x", "t2", std::nullopt}};
  a.History = {call, WithResults(1)};
  // 3 + (len({"k":"\u003c"}) = 14 + 4) + (4 + 2) + 11
  EXPECT_EQ(a.historyBytes(), 3 + 18 + 6 + 11);
}

}  // namespace
}  // namespace kelvra::agent
