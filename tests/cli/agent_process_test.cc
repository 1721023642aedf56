// The agent front end as processes: `ask`, `-p`, `model` and `ai-key` run as
// the built binary against the local service and the scripted model server,
// with a temporary HOME and configuration directory and no D-Bus (so no
// keyring: AI keys come from the environment here; see
// agent_keyring_test.cc for the stored ones).
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "build_settings.h"
#include "cli/agent_fixture.h"
#include "support/raw_server.h"
#include "support/wait.h"

namespace kelvra::testing {
namespace {

// --- ask: answers ---------------------------------------------------------

TEST_F(AgentProcess, AnswerWithSourcesHasCreditsNoticesAndCaveatAfterIt) {
  // Bondi's flood data carries notices, so every part of the layout shows.
  const std::string question = "Is mould or flooding likely in Bondi this week?";
  auto asJson = Run({"--json", "ask", question});
  ASSERT_EQ(asJson.status, 0) << asJson.err;
  json object = json::parse(asJson.out);
  auto text = Run({"ask", question});
  ASSERT_EQ(text.status, 0) << text.err;

  std::string expected = "\n" + object["answer"].get<std::string>() +
                         "\n\n  Sources: " + Joined(object["sources"], " · ") + "\n";
  for (const auto& notice : object["notices"]) expected += "  " + notice.get<std::string>() + "\n";
  expected += "  " + kCaveat + "\n";
  EXPECT_EQ(text.out, expected);
  EXPECT_EQ(text.err, "  ⋯ get_mould_risk_index\n  ⋯ get_flood_risk\n");
  EXPECT_TRUE(object["answer"].get<std::string>().starts_with(
      kDouble + " From the service's results: Bondi: the mould index is "));
  EXPECT_EQ(object["sources"],
            json::array({"Synthetic data from the Kelvra local service (not real observations)",
                         "Mould index: VTT mould growth model (Hukka & Viitanen 1999; Ojanen et "
                         "al. 2010)",
                         "Weather: synthetic hourly temperature and relative humidity",
                         "River discharge: synthetic linear-reservoir model driven by synthetic "
                         "rainfall"}));
  EXPECT_FALSE(object["notices"].empty());
  EXPECT_TRUE(service_->SessionClosed());
}

// A service redeployed between the handshake and the first tool call forgets
// the session: the command starts a new one and its call goes through.
TEST_F(AgentProcess, ADirectCommandAndAQuestionRecoverFromAForgottenSession) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> methods;  // what the service received
  } cases[] = {
      {{"risk", "-33.87,151.21"},
       {"initialize", "notifications/initialized", "tools/call", "initialize",
        "notifications/initialized", "tools/call", "DELETE"}},
      {{"ask", "Is mould likely in Bondi this week?"},
       {"initialize", "notifications/initialized", "tools/list", "tools/call", "initialize",
        "notifications/initialized", "tools/list", "tools/call", "DELETE"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    LocalService forgetting({"--debug", "--forget-once"});
    auto r = Run(c.args, {{"KELVRA_ENDPOINT", forgetting.endpoint()}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Synthetic data from the Kelvra local service"), std::string::npos)
        << r.out;
    std::vector<std::string> methods;
    for (const auto& entry : forgetting.RequestLog()) {
      methods.push_back(entry["rpc_methods"].empty() ? entry["method"].get<std::string>()
                                                     : entry["rpc_methods"][0].get<std::string>());
    }
    EXPECT_EQ(methods, c.methods);
  }
}

TEST_F(AgentProcess, AnswerWithoutSourcesIsOnlyAnEmptyLineAndTheAnswer) {
  auto r = Run({"ask", "hello", "script:direct"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "\n" + kDirectAnswer + "\n");
  EXPECT_EQ(r.err, "");  // not interactive: no working line either
}

TEST_F(AgentProcess, JsonAnswerWithoutToolsHasNullListsAndNoUnfinished) {
  auto r = Run({"ask", "--json", "hello script:direct"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "{\n  \"answer\": \"" + kDirectAnswer + "\",\n  \"caveat\": \"" + kCaveat +
                       "\",\n  \"model\": \"qwen2.5:7b\",\n  \"notices\": null,\n"
                       "  \"provider\": \"ollama\",\n  \"sources\": null\n}\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(AgentProcess, JsonAnswerCutShortHasUnfinishedAndStillFails) {
  auto r = Run({"--json", "ask", "script:unknown-stop"});
  EXPECT_EQ(r.status, 1);
  json object = json::parse(r.out);
  EXPECT_EQ(object["unfinished"], "the model stopped early (mystery_reason)");
  EXPECT_EQ(object["answer"], "A scripted reply stopped for a reason nobody documents.");
  EXPECT_EQ(r.err, "kelvra: unfinished: the model stopped early (mystery_reason)" + kContinue);
}

// Every stop reason is checked on the in-memory App; here one through the
// real model adapter.
TEST_F(AgentProcess, CutShortAnswersArePrintedThenTheErrorLine) {
  const std::string cut = "A scripted reply that the output limit cuts";
  auto r = Run({"ask", "script:cutoff"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "\n" + cut + " " + cut + " " + cut + "\n");
  EXPECT_EQ(r.err, "kelvra: unfinished: the model kept hitting its output limit" + kContinue);
  EXPECT_TRUE(service_->SessionClosed());
}

TEST_F(AgentProcess, ModelAndServiceTextNeverReachesTheTerminalRaw) {
  auto r = Run({"ask", "script:control"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "\n" + kDouble + " \\x1b[31mRed\\x1b[0m text\\x07 and a \\u009b31m C1 sequence.\n");
  auto failed = Run({"ask", "script:control-error"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err, "kelvra: model API returned HTTP 500: \\x1b[2Jscripted failure\\x07\n");
  // JSON output is for programs: kept as it came, escaped by the JSON writer.
  auto j = Run({"--json", "ask", "script:control"});
  EXPECT_EQ(json::parse(j.out)["answer"],
            kDouble + " \u001b[31mRed\u001b[0m text\u0007 and a \u009b31m C1 sequence.");
}

TEST_F(AgentProcess, CarriageReturnsInAnAnswerEndLines) {
  auto r = Run({"ask", "script:crlf"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "\nLine one\nLine two\nLine three\n");
}

TEST_F(AgentProcess, EveryWireFormatTakesTheNudgeAfterAnEmptyTurn) {
  // The model server refuses a turn without content as Anthropic and Google do.
  struct Case {
    std::string provider, keyVariable, base;
  } cases[] = {
      {"ollama", "KELVRA_AI_KEY", ""},
      {"openai", "OPENAI_API_KEY", "/v1"},
      {"anthropic", "ANTHROPIC_API_KEY", "/v1"},
      {"google", "GEMINI_API_KEY", "/v1beta"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.provider);
    model_->Reset();
    auto r = Run({"--provider", c.provider, "ask", "script:empty"},
                 {{c.keyVariable, "key-for-the-empty-turn"},
                  {"KELVRA_AI_BASE_URL", model_->base() + c.base}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "kelvra: unfinished: the model ended its turn twice without an answer" + kContinue);
    EXPECT_EQ(ChatBodies().size(), 2u);
  }
}

TEST_F(AgentProcess, NegativeNumberGuardIsUndoneInTheQuestion) {
  struct Case {
    std::vector<std::string> args;
    std::string asked;
  } cases[] = {
      {{"ask", "-33.87,151.21", "is", "it", "damp", "script:direct"},
       "-33.87,151.21 is it damp script:direct"},
      {{"-p", "-33.87,151.21 script:direct"}, "-33.87,151.21 script:direct"},
      {{"--print=-.5 script:direct"}, "-.5 script:direct"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    model_->Reset();
    auto r = Run(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "\n" + kDirectAnswer + "\n");
    EXPECT_EQ(LastQuestion(), c.asked);
  }
}

TEST_F(AgentProcess, FailuresBeforeAnAnswerAreOneErrorLine) {
  struct Case {
    std::vector<std::string> args;
    Env env;
    std::string err;
  } cases[] = {
      {{"ask", "--provider", "nope", "x"},
       {},
       "kelvra: unknown provider \"nope\": use ollama, anthropic, openai, google or "
       "openai-compatible\n"},
      {{"ask", "--provider", "openai", "x"},
       {},
       "kelvra: no API key for openai: set it with `kelvra ai-key set openai` or an environment "
       "variable\n"},
      {{"ask", "--provider", "openai-compatible", "x"},
       {},
       "kelvra: openai-compatible needs KELVRA_AI_BASE_URL and --model\n"},
      {{"ask", "x"}, {{"KELVRA_KEY", std::nullopt}}, "kelvra: not signed in: run `kelvra login`\n"},
      {{"ask", "x"},
       {{"KELVRA_KEY", std::string(build::kKeyPrefix) + "short"}},
       "kelvra: your saved key was not accepted (it may have been revoked): run `kelvra login` "
       "to sign in with a new one\n"},
      {{"ask", "--model", "nosuch", "x"},
       {},
       "kelvra: model API returned HTTP 404: {\"error\":\"model \\\"nosuch\\\" not found, try "
       "pulling it first\"}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    auto r = Run(c.args, c.env);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(AgentProcess, EachWireFormatCompletesAToolRound) {
  struct Case {
    std::vector<std::string> flags;
    Env env;
    std::string path, model, keyHeader, keyShown;
  } cases[] = {
      {{}, {}, "/api/chat", "qwen2.5:7b", "authorization", ""},
      {{},  // chosen by its key alone
       {{"OPENAI_API_KEY", "sk-openai-key-0001"}, {"KELVRA_AI_BASE_URL", model_->base() + "/v1"}},
       "/v1/chat/completions",
       "gpt-5-mini",
       "authorization",
       "…0001"},
      {{"--provider", "anthropic"},
       {{"ANTHROPIC_API_KEY", "sk-ant-key-0002"}, {"KELVRA_AI_BASE_URL", model_->base() + "/v1"}},
       "/v1/messages",
       "claude-haiku-5-5",
       "x-api-key",
       "…0002"},
      {{"--provider", "google"},
       {{"GEMINI_API_KEY", "gem-key-0003"}, {"KELVRA_AI_BASE_URL", model_->base() + "/v1beta"}},
       "/v1beta/models/gemini-2.5-flash:generateContent",
       "",
       "x-goog-api-key",
       "…0003"},
      {{"--provider", "openai-compatible", "--model", "local-model"},
       {{"KELVRA_AI_KEY", "compat-0004"}, {"KELVRA_AI_BASE_URL", model_->base() + "/v1/"}},
       "/v1/chat/completions",
       "local-model",
       "authorization",
       "…0004"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    model_->Reset();
    std::vector<std::string> args = c.flags;
    args.insert(args.end(), {"--json", "ask", kBondi});
    auto r = Run(args, c.env);
    ASSERT_EQ(r.status, 0) << r.err;
    json object = json::parse(r.out);
    EXPECT_TRUE(object["answer"].get<std::string>().starts_with(
        kDouble + " From the service's results: Bondi: the mould index is "));
    EXPECT_EQ(object["sources"].size(), 3u);
    json chats = json::array();
    for (const auto& req : model_->Requests())
      if (req["path"] == c.path) chats.push_back(req);
    ASSERT_EQ(chats.size(), 2u);  // the tool request, then the answer
    if (!c.model.empty()) {
      EXPECT_EQ(chats[0]["body"]["model"], c.model);
    }
    EXPECT_EQ(chats[0]["headers"].value(c.keyHeader, ""), c.keyShown);
  }
}

// --- assembly -----------------------------------------------------------

TEST_F(AgentProcess, SavedModelGoesOnlyToTheProviderItWasSavedWith) {
  struct Case {
    std::string settings;
    std::vector<std::string> flags;
    std::string sent;
  } cases[] = {
      {R"({"provider": "anthropic", "model": "claude-saved"})",
       {"--provider", "openai"},
       "gpt-5-mini"},
      {R"({"provider": "openai", "model": "gpt-saved"})", {}, "gpt-saved"},
      {R"({"provider": "openai", "model": "gpt-saved"})", {"--model", "flag-model"}, "flag-model"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    model_->Reset();
    WriteFile(SettingsPath(), c.settings);
    std::vector<std::string> args = c.flags;
    args.insert(args.end(), {"ask", "script:direct"});
    auto r =
        Run(args, {{"OPENAI_API_KEY", "sk-key"}, {"KELVRA_AI_BASE_URL", model_->base() + "/v1"}});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(ChatBodies().size(), 1u);
    EXPECT_EQ(ChatBodies()[0]["model"], c.sent);
  }
}

TEST_F(AgentProcess, OllamaContextSizeComesFromTheEnvironmentOrDiscovery) {
  struct Case {
    std::optional<std::string> value;
    bool discovered;
    long numCtx;
  } cases[] = {
      {std::nullopt, true, 32768}, {"8192", false, 8192}, {"+4096", false, 4096},
      {"8k", true, 32768},         {"-1", true, 32768},   {" 8192", true, 32768},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    model_->Reset();
    auto r = Run({"ask", "script:direct"}, {{"KELVRA_OLLAMA_NUM_CTX", c.value}});
    ASSERT_EQ(r.status, 0) << r.err;
    bool showAsked = false;
    json chat;
    for (const auto& req : model_->Requests()) {
      if (req["path"] == "/api/show") showAsked = true;
      if (req["path"] == "/api/chat") chat = req["body"];
    }
    EXPECT_EQ(showAsked, c.discovered);
    EXPECT_EQ(chat["options"]["num_ctx"], c.numCtx);
  }
}

TEST_F(AgentProcess, SkillsEnterThePromptInPathOrderUnderTheSizeLimit) {
  const std::string dir = Config() + "/kelvra/skills/";
  WriteFile(dir + "b.md", "SKILL-B");
  WriteFile(dir + "a.md", "SKILL-A");
  WriteFile(dir + "edge.md", "SKILL-EDGE" + std::string(19999 - 10, 'x'));
  WriteFile(dir + "huge.md", "SKILL-HUGE" + std::string(20000 - 10, 'x'));
  WriteFile(dir + "notes.txt", "SKILL-TXT");
  WriteFile(dir + "upper.MD", "SKILL-UPPER");
  // Named like skills but no readable regular files: passed over without
  // blocking on the FIFO or reading the device without end.
  std::filesystem::create_directories(dir + "dir.md");
  ASSERT_EQ(mkfifo((dir + "fifo.md").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", dir + "zero.md");
  auto r = Run({"ask", "script:direct"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string system = ChatBodies().at(0)["messages"][0]["content"];
  size_t sections = 0;
  for (size_t at = system.find("Skill:\n"); at != std::string::npos;
       at = system.find("Skill:\n", at + 1))
    ++sections;
  EXPECT_EQ(sections, 3u) << system;
  // The service's instructions come first.
  EXPECT_NE(system.find("Mould-risk data service (local stand-in"), std::string::npos);
  auto a = system.find("SKILL-A"), b = system.find("SKILL-B"), edge = system.find("SKILL-EDGE");
  ASSERT_NE(a, std::string::npos);
  EXPECT_LT(a, b);
  EXPECT_LT(b, edge);
  EXPECT_NE(b, std::string::npos);
  for (const char* absent : {"SKILL-HUGE", "SKILL-TXT", "SKILL-UPPER"})
    EXPECT_EQ(system.find(absent), std::string::npos) << absent;
}

// Ctrl-C during a question cancels it: the run ends with the cancelled
// question's error, and the service session is still closed.
TEST_F(AgentProcess, InterruptCancelsTheQuestion) {
  ProcessOptions options;
  options.args = {"ask", "wait script:slow"};
  options.env = BaseEnv();
  options.stdinPath = "/dev/null";
  // Output to a file, so the run is not interactive.
  options.stdoutPath = home_.path() + "/stdout";
  ChildProcess kelvra(KelvraBinary(), options);

  ASSERT_TRUE(Eventually([] {
    for (const auto& req : model_->Requests())
      if (req["path"] == "/api/chat") return true;
    return false;
  })) << "the question never reached the model";
  kelvra.Signal(SIGINT);
  ProcessResult r = kelvra.Wait();
  ASSERT_LT(r.status, 128) << "ended by a signal instead of cancelling the question";
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("kelvra: ")) << r.err;
  EXPECT_NE(r.err.find("context canceled"), std::string::npos) << r.err;
  EXPECT_TRUE(service_->SessionClosed());
}

// The model host is readied while the service handshake runs: the Ollama
// discovery reaches the model while the service still holds the initialize
// request. Released, each host hears the same requests in the same order as
// without the overlap; interrupted with the model silent too, the run ends at
// once.
TEST_F(AgentProcess, TheModelIsReadiedWhileTheServiceHandshakeRuns) {
  for (const bool interrupt : {false, true}) {
    SCOPED_TRACE(interrupt ? "Ctrl-C" : "released");
    model_->Reset();
    LocalService held({"--debug", "--hold-initialize"});
    std::unique_ptr<RawServer> deaf = RawServer::Deaf();
    ProcessOptions options;
    options.args = {"ask", "Is mould likely in Bondi this week?"};
    options.env = BaseEnv();
    options.env["KELVRA_ENDPOINT"] = held.endpoint();
    if (interrupt) options.env["KELVRA_AI_BASE_URL"] = deaf->url();
    options.stdinPath = "/dev/null";
    ChildProcess kelvra(KelvraBinary(), options);

    // Either may come first: the model is readied before the handshake starts.
    auto modelHeard = [&] {
      if (interrupt) return deaf->Connections() > 0;
      for (const auto& req : model_->Requests())
        if (req["path"] == "/api/show") return true;
      return false;
    };
    ASSERT_TRUE(Eventually([&] { return modelHeard() && held.InFlight("initialize"); }))
        << "the model heard nothing while the handshake was held";
    if (interrupt) {
      kelvra.Signal(SIGINT);
      ProcessResult r = kelvra.WaitWithin(std::chrono::seconds(5));
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_TRUE(r.err.starts_with("kelvra: ")) << r.err;
      continue;
    }
    HttpExchange(held.base(), "POST", "/debug/release");
    ProcessResult r = kelvra.WaitWithin(std::chrono::seconds(30));
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> paths, methods;
    for (const auto& req : model_->Requests()) paths.push_back(req["path"]);
    for (const auto& entry : held.RequestLog())
      methods.push_back(entry["rpc_methods"].empty() ? entry["method"].get<std::string>()
                                                     : entry["rpc_methods"][0].get<std::string>());
    EXPECT_EQ(paths, (std::vector<std::string>{"/api/show", "/api/chat", "/api/chat"}));
    EXPECT_EQ(methods, (std::vector<std::string>{"initialize", "notifications/initialized",
                                                 "tools/list", "tools/call", "DELETE"}));
  }
}

// --- model and ai-key -----------------------------------------------------

TEST_F(AgentProcess, ModelShowsTheChoiceInOrderOfPrecedence) {
  const std::string providers =
      "Providers: ollama (local, free), anthropic, openai, google, openai-compatible\n";
  struct Case {
    std::optional<std::string> settings;
    Env env;
    std::vector<std::string> flags;
    std::string provider, model;
  } cases[] = {
      {std::nullopt, {}, {}, "ollama", "qwen2.5:7b"},
      {std::nullopt,
       {{"OPENAI_API_KEY", "k1"}, {"GEMINI_API_KEY", "k2"}},
       {},
       "openai",
       "gpt-5-mini"},
      {std::nullopt,
       {{"GEMINI_API_KEY", ""}, {"GOOGLE_API_KEY", "k"}},
       {},
       "google",
       "gemini-2.5-flash"},
      {std::nullopt, {{"KELVRA_AI_KEY", "k"}}, {}, "ollama", "qwen2.5:7b"},
      {std::nullopt,
       {{"KELVRA_PROVIDER", "anthropic"}, {"OPENAI_API_KEY", "k"}},
       {},
       "anthropic",
       "claude-haiku-5-5"},
      {R"({"provider": "anthropic"})",
       {{"KELVRA_PROVIDER", "openai"}},
       {},
       "anthropic",
       "claude-haiku-5-5"},
      {R"({"provider": "google", "model": "gemini-x"})",
       {{"ANTHROPIC_API_KEY", "k"}, {"KELVRA_PROVIDER", "openai"}},
       {},
       "google",
       "gemini-x"},
      // The flags are not consulted by `model`.
      {std::nullopt, {}, {"--provider", "google", "--model", "m"}, "ollama", "qwen2.5:7b"},
      {R"({"provider": "openai-compatible"})", {}, {}, "openai-compatible", ""},
      {"not json at all", {}, {}, "ollama", "qwen2.5:7b"},
      {R"({"Provider": "openai", "model": 7})", {}, {}, "openai", "gpt-5-mini"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.provider + " " + c.settings.value_or("(no settings)"));
    std::filesystem::remove_all(Config());
    if (c.settings) WriteFile(SettingsPath(), *c.settings);
    std::vector<std::string> args = c.flags;
    args.push_back("model");
    auto r = Run(args, c.env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Provider  " + c.provider + "\nModel     " + c.model + "\n" + providers);
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(AgentProcess, ModelSetSavesTheChoice) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
    std::optional<std::string> file;  // nullopt: unchanged from before
  } cases[] = {
      {{"model", "set", "openai-compatible", "my-model"},
       0,
       "Agent mode will use openai-compatible/my-model.\n",
       "",
       "{\n  \"provider\": \"openai-compatible\",\n  \"model\": \"my-model\"\n}"},
      {{"model", "set", "anthropic"},
       0,
       "Agent mode will use anthropic.\n",
       "",
       "{\n  \"provider\": \"anthropic\"\n}"},
      {{"model", "set", "ollama", "a", "b"},
       1,
       "",
       "kelvra: accepts between 1 and 2 arg(s), received 3\n",
       std::nullopt},
      {{"model", "set", "OpenAI"}, 1, "", "kelvra: unknown provider \"OpenAI\"\n", std::nullopt},
      {{"model", "set", "google", "<m&>"},
       0,
       "Agent mode will use google/<m&>.\n",
       "",
       "{\n  \"provider\": \"google\",\n  \"model\": \"\\u003cm\\u0026\\u003e\"\n}"},
  };
  std::string before;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out + c.err);
    auto r = Run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    std::string now = ReadFile(SettingsPath());
    EXPECT_EQ(now, c.file.value_or(before));
    before = now;
  }
  struct stat st {};
  ASSERT_EQ(stat(SettingsPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((Config() + "/kelvra").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The saved choice is what `model` then shows, whatever the environment says.
  auto shown = Run({"model"}, {{"ANTHROPIC_API_KEY", "k"}, {"KELVRA_PROVIDER", "openai"}});
  EXPECT_TRUE(shown.out.starts_with("Provider  google\nModel     <m&>\n")) << shown.out;

  // A file left readable by others is replaced by an owner-only one.
  ASSERT_EQ(chmod(SettingsPath().c_str(), 0644), 0);
  ASSERT_EQ(Run({"model", "set", "ollama"}).status, 0);
  ASSERT_EQ(stat(SettingsPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A FIFO or a device in place of the settings file neither holds `model` up
// nor fills memory: the settings count as missing.
TEST_F(AgentProcess, SettingsThatAreNoRegularFileCountAsMissing) {
  std::filesystem::create_directories(Config() + "/kelvra");
  ASSERT_EQ(mkfifo(SettingsPath().c_str(), 0600), 0);
  auto fifo = Run({"model"});
  EXPECT_TRUE(fifo.out.starts_with("Provider  ollama\n")) << fifo.out << fifo.err;
  EXPECT_EQ(fifo.status, 0);
  ASSERT_EQ(unlink(SettingsPath().c_str()), 0);
  std::filesystem::create_symlink("/dev/zero", SettingsPath());
  auto zero = Run({"model"});
  EXPECT_TRUE(zero.out.starts_with("Provider  ollama\n")) << zero.out << zero.err;
  EXPECT_EQ(zero.status, 0);
  // Saving replaces the link with a file of its own.
  ASSERT_EQ(Run({"model", "set", "google"}).status, 0);
  EXPECT_EQ(ReadFile(SettingsPath()), "{\n  \"provider\": \"google\"\n}");
}

// An AI key goes into a request header as it is: one holding a control
// character is refused before the model or the service hears anything.
TEST_F(AgentProcess, AiKeysWithControlCharactersAreRefusedBeforeAnythingIsSent) {
  struct Case {
    std::string provider, variable, err;
  } cases[] = {
      {"openai", "OPENAI_API_KEY",
       "kelvra: the openai key holds a control character (such as a line break): set "
       "OPENAI_API_KEY to the key alone\n"},
      {"openai-compatible", "KELVRA_AI_KEY",
       "kelvra: the openai-compatible key holds a control character (such as a line break): set "
       "KELVRA_AI_KEY to the key alone\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.provider);
    HttpExchange(service_->base(), "POST", "/debug/reset");
    auto r = Run({"ask", "--provider", c.provider, "hello"},
                 {{c.variable, "sk-0123456789\r\nX-Injected: yes"}});
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(model_->Requests().empty());
    EXPECT_EQ(service_->RequestLog().size(), 0u);
  }
}

TEST_F(AgentProcess, ModelSetReportsAnUnwritableSettingsFile) {
  WriteFile(home_.path() + "/plainfile", "x");
  auto r = Run({"model", "set", "ollama"}, {{"XDG_CONFIG_HOME", home_.path() + "/plainfile"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "kelvra: open " + home_.path() + "/plainfile/kelvra/config.json: not a directory\n");
}

TEST_F(AgentProcess, AiKeyCommandsWithoutAKeyring) {
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string out, errStart, errEnd;
  } cases[] = {
      {{"ai-key", "set", "ollama"}, "", 1, "", "kelvra: unknown provider \"ollama\"\n", ""},
      {{"ai-key", "set", "openai"},
       "123456789\nmore\n",
       1,
       "",
       "Paste your openai API key: kelvra: that key looks too short\n",
       ""},
      {{"ai-key", "set", "openai"},
       "   \n0123456789\n",
       1,
       "",
       "Paste your openai API key: kelvra: that key looks too short\n",
       ""},
      {{"ai-key", "set", "openai-compatible"},
       "0123456789abcdef\n",
       1,
       "",
       "Paste your openai-compatible API key: kelvra: could not save to the keychain (secret "
       "store unavailable",
       "); set KELVRA_AI_KEY instead\n"},
      {{"ai-key", "set", "google"},
       "0123456789abcdef",
       1,
       "",
       "Paste your google API key: kelvra: could not save to the keychain (",
       "); set GEMINI_API_KEY instead\n"},
      {{"ai-key", "set", "openai"},
       "0123456789\x1b[2Jabcdef\n",
       1,
       "",
       "Paste your openai API key: kelvra: that key holds a control character: paste the key "
       "alone\n",
       ""},
      {{"ai-key", "delete", "google"}, "", 0, "Removed.\n", "", ""},
      {{"ai-key", "delete", "no-such"}, "", 0, "Removed.\n", "", ""},
      {{"ai-key", "set"}, "", 1, "", "kelvra: accepts 1 arg(s), received 0\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.errStart);
    auto r = Run(c.args, {}, c.input);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_TRUE(r.err.starts_with(c.errStart)) << r.err;
    EXPECT_TRUE(r.err.ends_with(c.errEnd)) << r.err;
    if (c.errEnd.empty()) {
      EXPECT_EQ(r.err, c.errStart);
    }
    // The key itself never shows.
    EXPECT_EQ(r.err.find("0123456789abcdef"), std::string::npos);
  }
  auto help = Run({"ai-key"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Store your own AI provider key in the keychain"), std::string::npos);
}

}  // namespace
}  // namespace kelvra::testing
