// The chat entry and the line-mode chat in process, reading scripted input,
// against the local service and the scripted model server over loopback.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <thread>

#include "build_settings.h"
#include "cli/agent_fixture.h"
#include "cli/agentcmd/agentcmd.h"
#include "cli/app_harness.h"
#include "cli/chat/chat.h"
#include "cli/logo/logo.h"
#include "support/raw_server.h"
#include "support/wait.h"

namespace kelvra::chat {
namespace {

using kelvra::testing::HttpExchange;
using kelvra::testing::json;
using kelvra::testing::kBondi;
using kelvra::testing::kCaveat;
using kelvra::testing::kDirectAnswer;
using kelvra::testing::LocalService;
using kelvra::testing::ModelServer;
using kelvra::testing::TempDir;

using namespace std::chrono_literals;

// Runs whole chats inside the test process by calling repl on a hand-made App and comparing the
// text it leaves in out_ and err_. Input comes from small Input classes that end, fail, never end
// a line or act between two questions, and repl returns once the input or the chat is over, so
// checks follow the call. The service and the model server are shared by the suite and reset
// before each test, which keeps ModelCalls meaningful. Tests that kill servers or need silent ones
// start their own.
const std::string kVersion = build::kVersion;

// Input that fails after its text instead of ending.
class FailingInput : public Input {
 public:
  explicit FailingInput(std::string text) : text_(std::move(text)) {}
  // Hands out the text one byte at a time, then fails on each further read. It never returns the
  // empty optional that means end of input, so the chat has to tell a failure from an ending.
  Result<std::optional<char>> ReadByte() override {
    if (pos_ < text_.size()) return std::optional<char>(text_[pos_++]);
    return Fail("read /dev/stdin: input/output error");
  }

 private:
  std::string text_;
  size_t pos_ = 0;
};

// Endless input without a line feed, like /dev/zero.
class Zeros : public Input {
 public:
  // Succeeds forever without ending a line; the reader has to stop by its own limit.
  Result<std::optional<char>> ReadByte() override { return std::optional<char>('\0'); }
};

class LineChat : public ::testing::Test {
 protected:
  // Both servers are started once for the suite because the tests share them through static
  // pointers; SetUp clears what an earlier test left in them.
  static void SetUpTestSuite() {
    service_ = new LocalService({"--debug"});
    model_ = new ModelServer();
  }
  static void TearDownTestSuite() {
    delete model_;
    delete service_;
  }
  void SetUp() override {
    model_->Reset();
    HttpExchange(service_->base(), "POST", "/debug/reset");
    // The caller's own settings must not reach the chat. They are cleared before the two setenv
    // calls below, so a name on that list cannot undo what is set here.
    for (const auto& name : kelvra::testing::OutsideVariables()) unsetenv(name.c_str());
    setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
    setenv("KELVRA_AI_BASE_URL", model_->base().c_str(), 1);
  }

  // The app gets the output objects that out_ and err_ point to at this moment, so a test that
  // replaces the pointers has to do so before calling. An empty key stands for a user who has not
  // signed in.
  std::unique_ptr<cli::App> MakeApp(std::shared_ptr<Input> in,
                                    std::string key = LocalService::GoodKey()) {
    auto app = kelvra::testing::HandMadeApp(out_, err_, std::move(in), std::move(key));
    app->Endpoint = service_->endpoint();
    return app;
  }

  // Runs one chat from start to end over the given input. The result is success both for a leaving
  // command and for the end of input; what was printed stays in out_.
  Result<void> Chat(const std::string& input, cli::AgentFlags flags = {}) {
    auto app = MakeApp(std::make_shared<StringInput>(input));
    return repl(*app, Context::Background(), flags, kVersion);
  }

  // What the chat prints before its first prompt, after the logo.
  std::string Banners() const {
    return "  v" + kVersion + " · beta · ollama/qwen2.5:7b · " + service_->endpoint() +
           "\n  Type /help for commands. Answers are decision support, not inspections.\n";
  }
  static std::string Start() { return logo::Logo(false, true); }

  // Counts chat requests and skips whatever else the model server was asked. Being static, it can
  // be called from the interrupter thread's lambda without the fixture.
  static int ModelCalls() {
    int calls = 0;
    for (const auto& r : model_->Requests()) calls += r["path"] == "/api/chat";
    return calls;
  }

  TempDir config_;
  std::shared_ptr<StringOutput> out_ = std::make_shared<StringOutput>();
  std::shared_ptr<StringOutput> err_ = std::make_shared<StringOutput>();
  static LocalService* service_;
  static ModelServer* model_;
};

LocalService* LineChat::service_ = nullptr;
ModelServer* LineChat::model_ = nullptr;

TEST_F(LineChat, QuestionsSlashCommandsAndEndOfInput) {
  // The input is not echoed, so a command's output follows the prompt sign directly, while an
  // answer starts on the next line. Command names match by exact case, which makes /RISK unknown.
  ASSERT_TRUE(Chat("hello script:direct\n\n   \n/help\n/model\n/nope\n/RISK 1,2\n"));
  EXPECT_EQ(out_->Text(),
            Start() + Banners() + "\n› \n" + kDirectAnswer + "\n" +  // the question
                "\n› \n› " +  // blank lines: the prompt again
                "\n› " + cli::kSlashHelp +
                "\n›   ollama/qwen2.5:7b (change with `kelvra model set PROVIDER [MODEL]`)\n" +
                "\n›   Unknown command. /help lists them.\n" +
                "\n›   Unknown command. /help lists them.\n" +
                "\n› \n");  // end of input: an empty line
  EXPECT_EQ(err_->Text(), "");
  // The question alone reached the model; blank lines and slash commands are handled before it.
  EXPECT_EQ(ModelCalls(), 1);
  EXPECT_TRUE(service_->SessionClosed());
}

TEST_F(LineChat, SourcesFollowAnswersUntilTheConversationIsCleared) {
  ASSERT_TRUE(Chat("Is mould likely in Bondi this week?\n/sources\n/clear\n/sources\n"));
  const std::string& text = out_->Text();
  const std::string sources =
      "  Synthetic data from the Kelvra local service (not real observations)\n";
  // Later searches start from this position, which proves the order: the answer's sources first,
  // then the caveat and the reply to /sources.
  size_t answer = text.find("\n  Sources: Synthetic data from the Kelvra local service");
  ASSERT_NE(answer, std::string::npos) << text;
  EXPECT_NE(text.find("  " + kCaveat + "\n", answer), std::string::npos);
  EXPECT_NE(text.find("\n› " + sources, answer), std::string::npos);
  EXPECT_TRUE(text.ends_with("\n›   New conversation.\n\n›   No data used yet.\n\n› \n")) << text;
  EXPECT_EQ(err_->Text(), "  ⋯ get_mould_risk_index\n");  // the line-mode tool line
}

TEST_F(LineChat, DirectCommandsRunWithoutTheModelAndTheirErrorsDoNotEndTheChat) {
  // The failing second command must leave the chat running, and the line after /exit would show up
  // in ModelCalls if it were still read.
  ASSERT_TRUE(Chat("/risk -33.87,151.21 --json\n/risk nowhere\n/exit\nnever read script:direct\n"));
  const std::string& text = out_->Text();
  EXPECT_NE(text.find("\"attribution\""), std::string::npos) << text;
  EXPECT_NE(text.find("\n›   "), std::string::npos);
  EXPECT_TRUE(text.ends_with("\n› ")) << "/exit ends without the closing empty line: " << text;
  EXPECT_EQ(ModelCalls(), 0);
  EXPECT_TRUE(service_->SessionClosed());
}

// Each entry starts a chat of its own, followed by a question: the ones that
// leave end the chat before it, the others answer and the chat goes on.
TEST_F(LineChat, SlashCommandsAnswerOrLeave) {
  const std::string unknown = "  Unknown command. /help lists them.\n";
  // One entry with what it prints and whether it ends the chat. A word after /exit does not
  // matter, whereas a capital letter or a missing name makes a command unknown.
  struct Case {
    std::string entry;
    bool leaves;
    std::string out;
  } cases[] = {
      {"/quit", true, ""},
      {"/exit now", true, ""},
      {"/Help", false, unknown},
      {"/", false, unknown},
      {"/sources", false, "  No data used yet.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    model_->Reset();
    *out_ = StringOutput();
    ASSERT_TRUE(Chat(c.entry + "\nhello script:direct\n"));
    // After a command that stays, the output goes on with the answer and a last prompt closed by
    // end of input. After one that leaves, nothing follows, not even the closing line.
    const std::string asked = c.leaves ? "" : "\n› \n" + kDirectAnswer + "\n\n› \n";
    EXPECT_EQ(out_->Text(), Start() + Banners() + "\n› " + c.out + asked);
    EXPECT_EQ(ModelCalls(), c.leaves ? 0 : 1);
  }
}

// A direct command in the chat prints what the same command typed in a shell
// prints (an error without the program's name), and a flag given to one
// command does not stay for the next.
TEST_F(LineChat, SlashRunsDirectCommandsAsIfTyped) {
  TempDir home;
  // Runs the real program with the same key and endpoint as the chat and returns what the chat
  // should show. On failure the program's name is cut from the error and two blanks put in its
  // place: "kelvra: X" becomes "  X".
  auto typed = [&](std::vector<std::string> args) {
    kelvra::testing::ProcessOptions options;
    options.args = std::move(args);
    options.env = kelvra::testing::IsolatedEnv(home.path());
    options.env["KELVRA_KEY"] = LocalService::GoodKey();
    options.env["KELVRA_ENDPOINT"] = service_->endpoint();
    auto r = kelvra::testing::RunProcess(kelvra::testing::KelvraBinary(), options);
    return r.status == 0 ? r.out : "  " + r.err.substr(std::string("kelvra: ").size());
  };
  struct Line {
    std::string entry;
    std::vector<std::string> typed;
  };
  // Each inner list is one chat. In the second, /status follows a command with --json; if the flag
  // stayed set, its output would differ from that of a plain status in a shell.
  const std::vector<Line> chats[] = {
      {{"/risk -33.87,151.21", {"risk", "-33.87,151.21"}}},
      {{"/risk   --json  -33.87,151.21", {"risk", "--json", "-33.87,151.21"}},
       {"/status", {"status"}}},
      {{"/risk 91,0", {"risk", "91,0"}}},
      {{"/weather -33.87 151.21 --days 2", {"weather", "-33.87", "151.21", "--days", "2"}}},
  };
  for (const auto& lines : chats) {
    SCOPED_TRACE(lines[0].entry);
    *out_ = StringOutput();
    // The input and the expected text grow together, one prompt and one shell output for each
    // line.
    std::string input, want = Start() + Banners();
    for (const auto& line : lines) {
      input += line.entry + "\n";
      want += "\n› " + typed(line.typed);
    }
    ASSERT_TRUE(Chat(input));
    EXPECT_EQ(out_->Text(), want + "\n› \n");
  }
  EXPECT_EQ(ModelCalls(), 0);
}

TEST_F(LineChat, ALastLineWithoutLineFeedIsStillAsked) {
  // The end of input finishes the line here, and the next read finds the end again, hence the
  // closing prompt.
  ASSERT_TRUE(Chat("hello script:direct"));
  EXPECT_EQ(out_->Text(), Start() + Banners() + "\n› \n" + kDirectAnswer + "\n\n› \n");
}

TEST_F(LineChat, FailedAndCutShortQuestionsAreShownAndTheChatGoesOn) {
  // Two ways to go wrong, then a plain question. An HTTP error takes the answer's place beside the
  // prompt; a reply that stops early keeps its text and gets a note below it. Neither may end the
  // chat.
  ASSERT_TRUE(Chat("script:http-500\nscript:unknown-stop\nhello script:direct\n"));
  EXPECT_EQ(out_->Text(),
            Start() + Banners() +
                "\n›   model API returned HTTP 500: {\"error\":{\"message\":\"scripted HTTP 500 "
                "from the test double\"}}\n" +
                "\n› \nA scripted reply stopped for a reason nobody documents.\n"
                "  unfinished: the model stopped early (mystery_reason); say \"continue\" to let "
                "it carry on\n" +
                "\n› \n" + kDirectAnswer + "\n\n› \n");
}

TEST_F(LineChat, ControlSequencesFromTheModelAreShownNotObeyed) {
  ASSERT_TRUE(Chat("script:control\nscript:control-error\n"));
  // No raw escape byte may reach the output. It is spelled out as the four characters \x1b
  // instead, in reply text as well as in error bodies.
  EXPECT_EQ(out_->Text().find('\x1b'), std::string::npos);
  EXPECT_NE(out_->Text().find("\\x1b[31mRed"), std::string::npos);
  EXPECT_NE(out_->Text().find("  model API returned HTTP 500: \\x1b[2Jscripted failure\\x07\n"),
            std::string::npos);
}

TEST_F(LineChat, AssemblyFailureShowsTheShortBannerAndReturnsTheError) {
  cli::AgentFlags flags;
  flags.provider = "openai";
  // No key for this provider is set up in the test, so building the agent fails before the
  // question is asked. The error comes back as the result and is not printed in out_.
  auto result = Chat("hello\n", flags);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().Text(),
            "no API key for openai: set it with `kelvra ai-key set openai` or an environment "
            "variable");
  EXPECT_EQ(out_->Text(), Start() + "  Vandrel · Kelvra Network · v" + kVersion + " · beta\n");
}

TEST_F(LineChat, ReadFailuresEndTheChatWithTheirError) {
  struct Case {
    const char* name;
    std::shared_ptr<Input> in;
    std::string err;
  } cases[] = {
      {"a failing read", std::make_shared<FailingInput>("/model\n"),
       "read /dev/stdin: input/output error"},
      {"a line without end", std::make_shared<Zeros>(), "input line longer than 1 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    *out_ = StringOutput();
    auto app = MakeApp(c.in);
    auto result = repl(*app, Context::Background(), {}, kVersion);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().Text(), c.err);
    // A prompt followed by an empty line marks a normal end of input; a failed read must not look
    // like one.
    EXPECT_FALSE(out_->Text().ends_with("\n› \n"));
    EXPECT_EQ(ModelCalls(), 0);
  }
}

TEST_F(LineChat, InterruptStopsOnlyTheQuestion) {
  std::thread interrupter([] {
    // The signal has to wait until the model has been asked. Sent earlier, it would not hit a
    // question in progress.
    kelvra::testing::Eventually([] { return ModelCalls() > 0; });
    kill(getpid(), SIGINT);
  });
  auto result = Chat("wait script:slow\nhello script:direct\n");
  // The join comes before the assertion, because a failing ASSERT returns at once and destroying a
  // thread that is still joinable ends the whole process.
  interrupter.join();
  ASSERT_TRUE(result);
  EXPECT_EQ(out_->Text(),
            Start() + Banners() + "\n›   Stopped.\n" + "\n› \n" + kDirectAnswer + "\n\n› \n");
}

// Scripted lines; at each '\x01' it runs `between` first, as if the user
// came back to the chat later.
class ComingBackInput : public Input {
 public:
  ComingBackInput(std::string text, std::function<void()> between)
      : text_(std::move(text)), between_(std::move(between)) {}
  // A mark is consumed, never handed to the chat. Because between_ runs inside the read, it
  // happens after the first question has been answered and before the first byte of the second
  // arrives. Several marks in a row each run it.
  Result<std::optional<char>> ReadByte() override {
    while (at_ < text_.size() && text_[at_] == '\x01') {
      ++at_;
      between_();
    }
    if (at_ == text_.size()) return std::optional<char>();
    return std::optional<char>(text_[at_++]);
  }

 private:
  std::string text_;
  size_t at_ = 0;
  std::function<void()> between_;
};

// What happens to a long-lived chat between two questions: the service or
// the model server restarts, the service forgets the session, servers close
// connections kept alive while the chat sat idle. The second question's tool
// call goes through all the same, and the user sees no error.
TEST_F(LineChat, TheNextQuestionGoesThroughWhateverHappenedMeanwhile) {
  // These cases kill servers, so they use their own and leave the shared ones alone. The 1500 ms
  // pause below is meant to outlast the keep-alive given here.
  LocalService service({"--debug", "--keep-alive", "1000"});
  ModelServer model({"--keep-alive", "1000"});
  setenv("KELVRA_AI_BASE_URL", model.base().c_str(), 1);
  struct Case {
    const char* name;
    std::function<void()> between;
  } cases[] = {
      {"service killed and started again", [&] { service.KillAndRestart(); }},
      {"model server killed and started again", [&] { model.KillAndRestart(); }},
      {"session forgotten", [&] { service.ForgetSessions(); }},
      {"idle connections closed", [] { std::this_thread::sleep_for(1500ms); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh output objects for each case; they must be in place before MakeApp hands them to the
    // app.
    out_ = std::make_shared<StringOutput>();
    err_ = std::make_shared<StringOutput>();
    auto app =
        MakeApp(std::make_shared<ComingBackInput>(kBondi + "\n\x01" + kBondi + "\n", c.between));
    app->Endpoint = service.endpoint();
    ASSERT_TRUE(repl(*app, Context::Background(), {}, kVersion));
    const std::string& text = out_->Text();
    size_t first = text.find("From the service's results");
    ASSERT_NE(first, std::string::npos) << text;
    // Starting one past the first match finds the second answer.
    EXPECT_NE(text.find("From the service's results", first + 1), std::string::npos) << text;
    // One tool line for each question and nothing else: recovering shows neither an error nor a
    // repeated call.
    EXPECT_EQ(err_->Text(), "  ⋯ get_mould_risk_index\n  ⋯ get_mould_risk_index\n");
  }
}

// The key check is the agent's own handshake: one connection, bounded by
// the set-up limit, whose failure is the chat's.
TEST_F(LineChat, AServiceThatNeverAnswersEndsTheStartAtTheSetUpLimit) {
  auto deaf = kelvra::testing::RawServer::Deaf();
  auto app = MakeApp(std::make_shared<StringInput>("hello script:direct\n"));
  app->Endpoint = deaf->url() + "/mcp";
  // A short limit keeps the test quick; the error text checked below is that of the deadline
  // passing.
  app->limits.setup = 300ms;
  auto result = repl(*app, Context::Background(), {}, kVersion);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().Text(), "Post \"" + app->Endpoint + "\": context deadline exceeded");
  // A second connection would mean that the key was checked apart from the agent's handshake, or
  // that the start was tried again.
  EXPECT_EQ(deaf->Connections(), 1);
  EXPECT_EQ(ModelCalls(), 0);
}

TEST_F(LineChat, FirstRunSignsInThenChatsWithoutASecondLogo) {
  // Sign-in and chat read from the same input, so sign-in must take the key's line and no more, or
  // the question after it would be lost.
  auto app = MakeApp(
      std::make_shared<StringInput>(LocalService::GoodKey() + "\nhello script:direct\n"), "");
  ASSERT_TRUE(repl(*app, Context::Background(), {}, kVersion));
  const std::string& text = out_->Text();
  EXPECT_TRUE(text.starts_with(Start())) << text;
  // The search starts at 1 to skip the logo already found at the very beginning.
  EXPECT_EQ(text.find(Start(), 1), std::string::npos) << "the logo came twice";
  const size_t signedIn = text.find("Signed in.");
  ASSERT_NE(signedIn, std::string::npos) << text;
  EXPECT_NE(text.find("\n\n" + Banners(), signedIn), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with(kDirectAnswer + "\n\n› \n"));
  // The accepted key is also saved, not just used for this chat.
  EXPECT_EQ(*app->Creds->Get(), LocalService::GoodKey());
}

TEST_F(LineChat, ARefusedSavedKeyGetsANoticeAndANewSignIn) {
  // The input holds a new key and nothing more, so the chat that follows ends at its first prompt.
  // Here the logo comes after the sign-in, since the notice opened the output.
  auto app = MakeApp(std::make_shared<StringInput>(LocalService::GoodKey() + "\n"),
                     std::string(build::kKeyPrefix) + "refused");
  ASSERT_TRUE(repl(*app, Context::Background(), {}, kVersion));
  const std::string& text = out_->Text();
  EXPECT_TRUE(
      text.starts_with("  Your saved key was not accepted. It may have been revoked; "
                       "sign in with a new one.\n\n"))
      << text;
  EXPECT_NE(text.find("Signed in."), std::string::npos);
  EXPECT_TRUE(text.ends_with("\n" + Start() + Banners() + "\n› \n")) << text;
}

TEST_F(LineChat, FailedSignInEndsTheChatWithItsError) {
  auto app = MakeApp(std::make_shared<StringInput>("not-a-key\n\n"), "");
  auto result = repl(*app, Context::Background(), {}, kVersion);
  ASSERT_FALSE(result);
  // Without the version line the chat itself never began.
  EXPECT_EQ(out_->Text().find("  v" + kVersion + " · beta"), std::string::npos);
  EXPECT_EQ(ModelCalls(), 0);
}

}  // namespace
}  // namespace kelvra::chat
