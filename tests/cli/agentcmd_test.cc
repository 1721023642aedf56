// The agent front end's parts in process: settings, keys from the
// environment, the line-mode callbacks, the answer layout, slash commands,
// agent assembly and the Ollama readiness probe, against the local service
// and the scripted model server where they talk to one.
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "agent/scripted_provider.h"
#include "build_settings.h"
#include "cli/agent_fixture.h"
#include "cli/agentcmd/agentcmd.h"
#include "cli/app_harness.h"
#include "cli/palette.h"
#include "platform/std_streams.h"
#include "support/fake_mcp.h"
#include "support/wait.h"

namespace kelvra::cli {
namespace {

using testing::LocalService;
using testing::ModelServer;
using testing::TempDir;

// The dim colour spelled out rather than taken from the palette under test.
std::string Dim(const std::string& text) {
  return "\x1b[38;2;142;156;140m" + text + "\x1b[0m";
}

// Environment for the whole binary: no keyring, a private configuration
// directory, no AI settings from outside.
class AgentCmd : public ::testing::Test {
 protected:
  // Every listed outside variable is cleared before XDG_CONFIG_HOME points at this test's own
  // directory, so neither settings nor keys leak in from the developer's shell. setenv acts on the
  // whole process, so a variable a test sets lasts into the next one unless the test unsets it or
  // OutsideVariables() names it.
  void SetUp() override {
    for (const auto& name : testing::OutsideVariables()) unsetenv(name.c_str());
    setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1);
  }

  // An App writing to memory, reading `input`.
  std::unique_ptr<App> MakeApp(std::string input = "", bool interactive = false,
                               bool color = false) {
    // The App shares the fixture's current streams. Swapping out_ or err_ later does not redirect
    // an App already built: swap first and call MakeApp afterwards, or assign app->Out as well.
    auto app = testing::HandMadeApp(out_, err_, std::make_shared<StringInput>(std::move(input)),
                                    LocalService::GoodKey());
    app->Interactive = interactive;
    app->Color = color;
    return app;
  }

  // An agent on the real Ollama adapter (no network until it is asked).
  static agent::Agent OllamaAgent(const std::string& model) {
    agent::Agent a;
    // value() relies on the ollama adapter being created even for an empty model name, which some
    // tests pass.
    a.Provider = DefaultNewProvider("ollama", model).value();
    return a;
  }

  // googletest builds a new fixture object for each test, so the directory and both streams start
  // fresh every time.
  TempDir dir_;
  std::shared_ptr<StringOutput> out_ = std::make_shared<StringOutput>();
  std::shared_ptr<StringOutput> err_ = std::make_shared<StringOutput>();
};

TEST_F(AgentCmd, SettingsFileRoundTrip) {
  EXPECT_EQ(settingsFile(), dir_.path() + "/kelvra/config.json");
  Settings none = loadSettings();
  // Joining the two strings checks both at once: the sum is empty only if each part is. No file
  // exists yet, so a missing file has to load as empty settings.
  EXPECT_EQ(none.Provider + none.Model, "");
  // Empty values are left out of the file instead of being written as "". The cases overwrite one
  // file in order: the second saves two empty values over "google" and must leave "{}", so saving
  // replaces the old contents and does not merge with them.
  struct Case {
    std::string provider, model, file;
  } cases[] = {
      {"google", "", "{\n  \"provider\": \"google\"\n}"},
      {"", "", "{}"},
      {"", "m", "{\n  \"model\": \"m\"\n}"},
      {"openai", "gpt \"x\"", "{\n  \"provider\": \"openai\",\n  \"model\": \"gpt \\\"x\\\"\"\n}"},
  };
  for (const auto& c : cases) {
    // A failed save stops the test here, since the reads below would otherwise compare what the
    // previous case left behind.
    ASSERT_TRUE(saveSettings(c.provider, c.model));
    EXPECT_EQ(testing::ReadFile(settingsFile()), c.file);
    Settings back = loadSettings();
    EXPECT_EQ(back.Provider, c.provider);
    EXPECT_EQ(back.Model, c.model);
  }
}

TEST_F(AgentCmd, KeysFromTheEnvironmentComeFirstAndUnchanged) {
  // The blanks around "gem" must survive: a key from the environment is handed on as it is, unlike
  // one typed in, which keyFromInput trims.
  setenv("GEMINI_API_KEY", " gem ", 1);
  setenv("GOOGLE_API_KEY", "goo", 1);
  EXPECT_EQ(aiKey("google"), " gem ");
  // A variable that is set but empty counts as absent, so the search moves on to GOOGLE_API_KEY.
  setenv("GEMINI_API_KEY", "", 1);
  EXPECT_EQ(aiKey("google"), "goo");
  // Without a keyring the store has nothing to give.
  EXPECT_EQ(aiKey("ollama"), "");
  EXPECT_EQ(aiKey("openai"), "");
  EXPECT_EQ(firstKeyVariable("openai-compatible"), "KELVRA_AI_KEY");
  EXPECT_EQ(firstKeyVariable("google"), "GEMINI_API_KEY");
}

TEST(NumCtx, OnlyWholeBaseTenNumbersCount) {
  // Zero doubles as "no usable value": null, empty text, blanks on either side, a trailing letter,
  // a double sign, hexadecimal and a number too large for 64 bits all give 0. A single sign is
  // accepted, so "-5" comes back as -5 and callers can receive a negative number. "010" gives 10,
  // so a leading zero does not switch to octal.
  struct Case {
    const char* text;
    std::int64_t want;
  } cases[] = {{nullptr, 0}, {"", 0},     {"8192", 8192}, {"+5", 5},
               {"-5", -5},   {"8k", 0},   {" 1", 0},      {"1 ", 0},
               {"+-5", 0},   {"0x10", 0}, {"010", 10},    {"99999999999999999999", 0}};
  for (const auto& c : cases)
    EXPECT_EQ(numCtxFromEnv(c.text), c.want) << (c.text ? c.text : "null");
}

TEST(KeyFromInput, FirstLineTrimmed) {
  // The first line is taken before trimming, so input that opens with an empty line gives no key
  // even though one follows. Trimming also removes the carriage return of a Windows line ending.
  struct Case {
    std::string in, want;
  } cases[] = {{"  sk-1234567890  \nnext\n", "sk-1234567890"},
               {"sk-abc", "sk-abc"},
               {"\nsk-abc\n", ""},
               {"\tsk-abc\r\n", "sk-abc"},
               {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(keyFromInput(c.in), c.want) << c.in;
}

TEST_F(AgentCmd, ToolAndNoticeLinesAreSafeAndDimWhenColoured) {
  auto plain = MakeApp();
  // The arguments are passed but do not appear in the line; just the tool's name does. Its escape
  // byte comes out as the four visible characters \x1b, so a name supplied by a service cannot
  // clear the screen. Both callbacks write to the error stream, which keeps the answer on standard
  // output free of progress lines.
  lineOnTool (*plain)("get_\x1b[2Jrisk", Json{{"a", 1}});
  lineOnNotice (*plain)("context \x07 trimmed");
  EXPECT_EQ(err_->Text(), "  ⋯ get_\\x1b[2Jrisk\n  · context \\x07 trimmed\n");
  EXPECT_EQ(out_->Text(), "");

  auto coloured = MakeApp("", false, true);
  // This App writes to the same err_ as the plain one, so the text already there is measured and
  // skipped before comparing.
  std::string before = err_->Text();
  lineOnTool (*coloured)("t", Json::object());
  EXPECT_EQ(err_->Text().substr(before.size()), Dim("  ⋯ t") + "\n");
}

TEST_F(AgentCmd, ConfirmAsksOnlyAnInteractiveUserWithoutYes) {
  const Json args = {{"z", "<x>"}, {"a", 1}};
  const std::string question = "Allow delete_things {\"a\":1,\"z\":\"\\u003cx\\u003e\"} [y/N] ";
  // The first two cases carry an input that contradicts the result: with yes set, "n" is ignored
  // and the call is allowed; without a user, "y" is ignored and it is refused. Neither prints a
  // question. In the others leading blanks and letter case do not matter and "Yes please" counts
  // as yes, while an empty line, end of input and " okay" are refusals.
  struct Case {
    bool interactive, yes;
    std::string input;
    bool allowed;
    std::string shown;
  } cases[] = {
      {true, true, "n\n", true, ""},          {false, false, "y\n", false, ""},
      {true, false, "y\n", true, question},   {true, false, "  Yes please\n", true, question},
      {true, false, "Y", true, question},     {true, false, "n\n", false, question},
      {true, false, "no\n", false, question}, {true, false, "\n", false, question},
      {true, false, "", false, question},     {true, false, " okay\n", false, question},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    // Replaced before MakeApp so that the App picks up the new stream and `shown` covers this case
    // alone.
    out_ = std::make_shared<StringOutput>();
    auto app = MakeApp(c.input, c.interactive);
    EXPECT_EQ(lineConfirm(*app, c.yes)(Context::Background(), "delete_things", args), c.allowed);
    EXPECT_EQ(out_->Text(), c.shown);
  }
  // Only the first line is taken from the input.
  out_ = std::make_shared<StringOutput>();
  // Two questions share one input. If the first read took more than its own line, the "n" would be
  // lost to the second, which must be refused because of it.
  auto app = MakeApp("y\nn\n", true, true);
  auto confirm = lineConfirm(*app, false);
  EXPECT_TRUE(confirm(Context::Background(), "t", Json::object()));
  EXPECT_FALSE(confirm(Context::Background(), "t", Json::object()));
  EXPECT_TRUE(out_->Text().starts_with("\x1b[38;2;217;181;78mAllow\x1b[0m ")) << out_->Text();
}

TEST_F(AgentCmd, CtrlCAtThePermissionQuestionEndsIt) {
  // A terminal where nobody answers: a pipe that stays open and empty.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  auto app = MakeApp("", true);
  // An empty StringInput would report end of input at once, which is a refusal by another path.
  // The pipe's write end stays open, so the read really blocks.
  app->In = platform::FdInput(fds[0]);
  Context question = Context::Background().WithCancel();
  // Ctrl-C once the question waits for its answer.
  std::thread interrupt([question, asking = testing::CurrentThreadId()] {
    // Cancelling too early would end the question before it reads anything. `asking` is
    // initialised on the test's own thread, when the lambda is made, so it names the thread that
    // will block in lineConfirm and not this one.
    testing::Eventually([&] { return testing::ThreadIsBlocked(asking); });
    question.Cancel();
  });
  EXPECT_FALSE(lineConfirm(*app, false)(question, "delete_things", Json::object()));
  // The join has to come before the thread object goes out of scope, because destroying a joinable
  // std::thread terminates the program.
  interrupt.join();
  // A cancelled question ends with a line break, which the answered ones above do not print: the
  // user's Enter never arrived to move the cursor down.
  EXPECT_EQ(out_->Text(), "Allow delete_things {} [y/N] \n");
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST_F(AgentCmd, WorkingLineOnlyWhenInteractive) {
  agent::Agent a = OllamaAgent("m1");
  // The temporary App is gone after this statement, but err_ is shared with the fixture and keeps
  // what was written.
  waiting(*MakeApp(), a);
  EXPECT_EQ(err_->Text(), "");
  waiting(*MakeApp("", true), a);
  EXPECT_EQ(err_->Text(), "  ⋯ ollama/m1 is working (Ctrl-C to stop)\n");
  err_ = std::make_shared<StringOutput>();
  waiting(*MakeApp("", true, true), a);
  EXPECT_EQ(err_->Text(), Dim("  ⋯ ollama/m1 is working (Ctrl-C to stop)") + "\n");
}

TEST_F(AgentCmd, AnswerLayout) {
  agent::Agent a = OllamaAgent("");
  // Notices and the caveat depend on sources: the first case has a notice but no source, and
  // prints the answer alone. With sources the order is answer, blank line, sources joined by a
  // middle dot, one line per notice, caveat. Markdown stays as typed here, control characters are
  // escaped, and with colour each footer line is dimmed separately, its line break outside the
  // colour codes.
  struct Case {
    std::vector<std::string> sources, notices;
    std::string answer;
    bool color;
    std::string want;
  } cases[] = {
      {{}, {"n1"}, "Plain.", false, "\nPlain.\n"},
      {{"S1", "S2"}, {}, "A", false, "\nA\n\n  Sources: S1 · S2\n  " + testing::kCaveat + "\n"},
      {{"S1"},
       {"n1", "n2"},
       "**A**\x1b]0;t\x07",
       false,
       "\n**A**\\x1b]0;t\\x07\n\n  Sources: S1\n  n1\n  n2\n  " + testing::kCaveat + "\n"},
      {{"S1"},
       {"n1"},
       "A",
       true,
       "\nA\n\n" + Dim("  Sources: S1") + "\n" + Dim("  n1") + "\n" + Dim("  " + testing::kCaveat) +
           "\n"},
  };
  for (const auto& c : cases) {
    out_ = std::make_shared<StringOutput>();
    a.Sources = c.sources;
    a.Notices = c.notices;
    printAnswer(*MakeApp("", false, c.color), a, c.answer);
    EXPECT_EQ(out_->Text(), c.want);
  }
}

// --- against the local service --------------------------------------------

class AgentCmdService : public AgentCmd {
 protected:
  // One service process serves the whole suite, so its state carries over between tests until
  // SetUp resets it.
  static void SetUpTestSuite() { service_ = new LocalService({"--debug"}); }
  static void TearDownTestSuite() { delete service_; }
  void SetUp() override {
    // Overriding SetUp hides the base version, so it must be called by hand or the environment is
    // not isolated.
    AgentCmd::SetUp();
    testing::HttpExchange(service_->base(), "POST", "/debug/reset");
  }
  std::unique_ptr<App> ServiceApp() {
    auto app = MakeApp();
    app->Endpoint = service_->endpoint();
    return app;
  }
  // Counts the DELETE requests logged since the last reset; the tests use it as the number of
  // service sessions closed.
  static int Deletes() {
    int n = 0;
    for (const auto& r : service_->RequestLog()) n += r["method"] == "DELETE";
    return n;
  }
  static LocalService* service_;
};
LocalService* AgentCmdService::service_ = nullptr;

// The chats' /sources and /clear; hostile credits are shown escaped.
TEST_F(AgentCmdService, SlashSourcesAndClear) {
  auto app = ServiceApp();
  agent::Agent a = OllamaAgent("");
  // With no sources the notice is still listed, unlike in printAnswer, which leaves notices out in
  // that case.
  a.Notices = {"n1"};
  slash(*app, Context::Background(), a, build::kVersion, "/sources");
  EXPECT_EQ(out_->Text(), "  No data used yet.\n  n1\n");
  a.Sources = {"S1", "S\x1b"};
  out_ = std::make_shared<StringOutput>();
  // The App holds its own pointer to the stream, so replacing out_ alone would leave it writing to
  // the old one.
  app->Out = out_;
  slash(*app, Context::Background(), a, build::kVersion, "/sources");
  EXPECT_EQ(out_->Text(), "  S1\n  S\\x1b\n  n1\n");
  out_ = std::make_shared<StringOutput>();
  app->Out = out_;
  // /clear empties the notices along with the sources: "n1" is missing from the /sources output
  // that follows.
  slash(*app, Context::Background(), a, build::kVersion, "/clear");
  slash(*app, Context::Background(), a, build::kVersion, "/sources");
  EXPECT_EQ(out_->Text(), "  New conversation.\n  No data used yet.\n");
}

TEST_F(AgentCmdService, NewAgentUsesTheAppFactoryAndOneSession) {
  auto app = ServiceApp();
  std::vector<std::string> asked;
  auto scripted = std::make_shared<agent::testing::ScriptedProvider>();
  app->NewProvider = [&](const std::string& provider,
                         const std::string& model) -> Result<std::shared_ptr<agent::Provider>> {
    asked = {provider, model};
    if (provider == "broken") return Fail("factory says no");
    return std::shared_ptr<agent::Provider>(scripted);
  };
  // The provider is made before the service is contacted, so a factory failure passes through with
  // its own text and leaves no session to close.
  auto failed = newAgent(*app, Context::Background(), AgentFlags{"", "broken", "m", false});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(), "factory says no");
  EXPECT_EQ(service_->RequestLog().size(), 0u);  // no session was opened

  auto built = newAgent(*app, Context::Background(), AgentFlags{"", "p", "m", true});
  ASSERT_TRUE(built) << built.error().Text();
  EXPECT_EQ(asked, (std::vector<std::string>{"p", "m"}));
  agent::Agent& a = *built->agent;
  // Compares pointers: the agent must hold the very object the factory returned.
  EXPECT_EQ(a.Provider, scripted);
  EXPECT_EQ(a.MaxSteps, 0);
  EXPECT_NE(a.System.find("Mould-risk data service (local stand-in"), std::string::npos);
  EXPECT_TRUE(a.Confirm(Context::Background(), "anything", Json::object()));  // --yes
  ASSERT_TRUE(a.OnTool && a.OnNotice);
  EXPECT_EQ(Deletes(), 0);
  // Cleanup may be called twice, and the second call must not send another DELETE.
  built->cleanup();
  built->cleanup();
  EXPECT_EQ(Deletes(), 1);

  // The key is replaced on the same App, so newAgent has to read Creds afresh on each call.
  // Callers recognise this failure by errKeyRejected and not by its wording.
  app->Creds = std::make_shared<testing::MemoryKey>(std::string(build::kKeyPrefix) + "short");
  auto rejected = newAgent(*app, Context::Background(), AgentFlags{});
  ASSERT_FALSE(rejected);
  EXPECT_TRUE(rejected.error().Is(errKeyRejected()));
}

// `ask` for each way a question can stop: what reaches the output stream, the
// error stream and the error the entry prints.
TEST_F(AgentCmdService, OneShotStopReasons) {
  using agent::StopReason;
  using agent::testing::Call;
  using agent::testing::Reply;
  agent::Message mystery = Reply("Stopped for a reason nobody documents.", StopReason::Other);
  // For StopReason::Other the raw reason is what the user gets to see, in brackets in the message.
  mystery.StopRaw = "mystery_reason";
  const agent::Message endless = Reply("", StopReason::Tool, {Call("c", "data_platform_status")});
  std::string endlessLines, endlessTools;
  // Builds the text for 25 tool calls: one progress line each, and the name 25 times with a comma
  // before each but the first.
  for (int i = 0; i < 25; ++i) {
    endlessLines += "  ⋯ data_platform_status\n";
    endlessTools += (i ? ", " : "") + std::string("data_platform_status");
  }
  // Text the model did produce still goes to standard output when the run is unfinished, and the
  // reason travels as the returned error. Pieces cut off by the length limit are joined without a
  // separator: one cut-off followed by a normal ending is a success, three in a row are an error.
  // The JSON form also names the reason in "unfinished" and writes empty lists as null.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<Result<agent::Message>> script;
    bool endless;                 // after the script, every reply asks for a tool
    std::string out, err, error;  // the two streams, and the error for the entry
  } cases[] = {
      {"stopped early",
       {"ask", "q"},
       {mystery},
       false,
       "\nStopped for a reason nobody documents.\n",
       "",
       "unfinished: the model stopped early (mystery_reason); say \"continue\" to let it carry on"},
      {"stopped early, as JSON",
       {"--json", "ask", "q"},
       {mystery},
       false,
       "{\n  \"answer\": \"Stopped for a reason nobody documents.\",\n  \"caveat\": \"" +
           testing::kCaveat +
           "\",\n  \"model\": \"scripted\",\n  \"notices\": null,\n  \"provider\": \"test\",\n"
           "  \"sources\": null,\n  \"unfinished\": \"the model stopped early "
           "(mystery_reason)\"\n}\n",
       "",
       "unfinished: the model stopped early (mystery_reason); say \"continue\" to let it carry on"},
      {"three cut-offs",
       {"ask", "q"},
       {Reply("One ", StopReason::Length), Reply("two ", StopReason::Length),
        Reply("three", StopReason::Length)},
       false,
       "\nOne two three\n",
       "",
       "unfinished: the model kept hitting its output limit; say \"continue\" to let it carry on"},
      {"one cut-off",
       {"ask", "q"},
       {Reply("Its first part was cut ", StopReason::Length), Reply("and this is the rest.")},
       false,
       "\nIts first part was cut and this is the rest.\n",
       "",
       ""},
      {"two empty turns",
       {"ask", "q"},
       {Reply(""), Reply(" ")},
       false,
       "",
       "",
       "unfinished: the model ended its turn twice without an answer; say \"continue\" to let it "
       "carry on"},
      {"step limit",
       {"ask", "q"},
       {},
       true,
       "",
       endlessLines,
       "unfinished: stopped at the 25-step safety limit (tools run: " + endlessTools +
           "); say \"continue\" to let it carry on"},
      {"model failure",
       {"ask", "q"},
       {Fail("model API returned HTTP 500: scripted")},
       false,
       "",
       "",
       "model API returned HTTP 500: scripted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    out_ = std::make_shared<StringOutput>();
    err_ = std::make_shared<StringOutput>();
    auto app = ServiceApp();
    auto model = std::make_shared<agent::testing::ScriptedProvider>();
    model->script.assign(c.script.begin(), c.script.end());
    // The fallback supplies replies once the script has run out; here the script is empty, so
    // every reply is the tool call.
    if (c.endless) model->fallback = [&endless] { return endless; };
    app->NewProvider = [model](const std::string&, const std::string&) {
      return Result<std::shared_ptr<agent::Provider>>(model);
    };
    auto r =
        app->Root(build::kVersion)->Execute(Context::Background(), GuardNegativeNumbers(c.args));
    EXPECT_EQ(r ? "" : r.error().Text(), c.error);
    EXPECT_EQ(out_->Text(), c.out);
    EXPECT_EQ(err_->Text(), c.err);
    EXPECT_EQ(Deletes(), 1);  // the service session is closed on every way out
    // SetUp runs once per test, not per case, so the request log is reset here to let the next
    // case count its own DELETE.
    testing::HttpExchange(service_->base(), "POST", "/debug/reset");
  }
}

TEST_F(AgentCmd, ServiceInstructionsEnterThePromptOnlyUnderTheSkillLimit) {
  // They go with every model request, so they are held to the skill files' limit.
  for (size_t size : {19999u, 20000u, 4u << 20}) {
    SCOPED_TRACE(size);
    testing::FakeServer service;
    service.initializeAnswer["instructions"] = std::string(size, 'g');
    auto app = MakeApp();
    app->Endpoint = service.endpoint();
    app->NewProvider = [](const std::string&, const std::string&) {
      return Result<std::shared_ptr<agent::Provider>>(
          std::make_shared<agent::testing::ScriptedProvider>());
    };
    auto built = newAgent(*app, Context::Background(), AgentFlags{});
    ASSERT_TRUE(built) << built.error().Text();
    EXPECT_EQ(built->agent->System.find("Server guidance:") != std::string::npos, size < 20000);
    // With 19,999 characters of guidance the rest of the prompt has about 20,000 left, so this
    // also bounds the fixed part.
    EXPECT_LT(built->agent->System.size(), 40000u);
    built->cleanup();
  }
}

// The warning the full-screen chat's status line shows for an Ollama model.
TEST_F(AgentCmd, OllamaReadinessWarning) {
  ModelServer tags({"--models", "llama3.2:latest,qwen2.5:7b"});
  const std::string notRunning =
      "Ollama is not running: start it, or use your own key with `kelvra ai-key set anthropic`";
  // A name without a tag stands for ":latest", so "llama3.2" matches but "qwen2.5" does not match
  // "qwen2.5:7b", and "llama3" is not accepted as a prefix. The last two cases show that a
  // trailing /v1/ or extra slashes in the base address still lead to the model list.
  struct Case {
    std::string base, model, want;
  } cases[] = {
      {tags.base(), "llama3.2", ""},
      {tags.base(), "llama3.2:latest", ""},
      {tags.base(), "qwen2.5:7b", ""},
      {tags.base(), "llama3", "model llama3 is not installed: run `ollama pull llama3`"},
      {tags.base(), "qwen2.5", "model qwen2.5 is not installed: run `ollama pull qwen2.5`"},
      {tags.base() + "/v1/", "llama3.2", ""},
      {tags.base() + "//", "llama3.2", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base + " " + c.model);
    setenv("KELVRA_AI_BASE_URL", c.base.c_str(), 1);
    EXPECT_EQ(ollamaReadiness(Context::Background(), c.model), c.want);
  }
  std::string dead;
  {
    // Started just to obtain an address; the server is gone at the end of the block, so the probe
    // below finds nobody listening there.
    ModelServer gone;
    dead = gone.base();
  }
  setenv("KELVRA_AI_BASE_URL", dead.c_str(), 1);
  EXPECT_EQ(ollamaReadiness(Context::Background(), "llama3.2"), notRunning);
  unsetenv("KELVRA_AI_BASE_URL");
}

}  // namespace
}  // namespace kelvra::cli
