/*
 * Runs the command tree in memory and checks arguments, flags, error texts, help, completion and
 * the settings taken from the environment. Most tests go through ProbeHarness, which builds a
 * fresh root for each run, adds a probe command and passes the words through GuardNegativeNumbers
 * before executing them. The probe stores what reaches it in the harness, while the app and its
 * output streams live as long as the harness. Output therefore adds up over several runs, and
 * tests that compare whole texts use a new harness for each.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "base/strings.h"
#include "build_settings.h"
#include "cli/app.h"
#include "cli/app_harness.h"
#include "cli/builtin_commands.h"

namespace kelvra::cli {
namespace {

// Built from the same build setting as the program's default, so a build with another host does
// not break the expectations.
const std::string kDefaultEndpoint = "https://" + std::string(build::kEndpointHost) + "/mcp";

// An App on in-memory streams with one extra command, "probe", whose
// argument rule and flags each test chooses.
struct ProbeHarness : testing::AppHarness {
  // The flag writes straight into this field, and its starting value is what the help text shows
  // as "(default 7)". A run without --days leaves the value of the run before.
  std::int64_t days = 7;
  std::vector<std::string> received;

  explicit ProbeHarness(Environment env = {}) : AppHarness("", "", std::move(env)) {}

  // Without a rule the command accepts any number of arguments. The root is built anew each time,
  // but the app it writes to is kept, so flags such as --json can be checked on the app after the
  // run.
  Result<void> Run(const std::vector<std::string>& args,
                   std::optional<ArgRule> rule = std::nullopt) {
    auto root = app->Root(build::kVersion);
    auto probe = std::make_unique<Command>("probe LAT,LON", "Probe the tree");
    probe->args = rule;
    probe->AddFlag(Flag::Int("days", 0, &days, "days ahead"));
    // The callback captures this, which is sound because the root holding it is destroyed when Run
    // returns, before the harness.
    probe->run = [this](Command&, const std::vector<std::string>& a,
                        const Context&) -> Result<void> {
      received = a;
      return {};
    };
    root->Add(std::move(probe));
    // The guard has to run before parsing; otherwise "-33.87" would be taken for a group of short
    // flags.
    return root->Execute(Context::Background(), GuardNegativeNumbers(args));
  }
};

// A leading NUL hides the minus from the flag parser. It is added only where a number follows the
// minus, with or without a leading zero; a lone minus, flags and a value joined by "=" stay as
// they are.
TEST(Guard, MarksOnlyNegativeNumbers) {
  // Built by count, because a string made from the literal "\0" would end at the NUL and be empty.
  const std::string nul(1, '\0');
  std::vector<std::string> in = {"-33.87,151.21", "-.5,10",    "-3", "-", "-x",
                                 "--days",        "--days=-3", "5",  ""};
  std::vector<std::string> want = {
      nul + "-33.87,151.21", nul + "-.5,10", nul + "-3", "-", "-x", "--days", "--days=-3", "5", ""};
  EXPECT_EQ(GuardNegativeNumbers(in), want);
}

// Arguments may still carry the guard's NUL when they reach the command, so they are compared
// after RemoveNul. A negative flag value has to be written as --days=-3, which the guard leaves
// alone.
TEST(Tree, NegativeCoordinatesReachTheCommandAsArguments) {
  ProbeHarness h;
  ASSERT_TRUE(h.Run({"probe", "-33.87", "151.21", "--days", "3"}));
  ASSERT_EQ(h.received.size(), 2u);
  EXPECT_EQ(RemoveNul(h.received[0]), "-33.87");
  EXPECT_EQ(h.days, 3);
  ASSERT_TRUE(h.Run({"--json", "probe", "-.5,10", "--days=-3"}));
  EXPECT_EQ(RemoveNul(h.received[0]), "-.5,10");
  EXPECT_EQ(h.days, -3);
  EXPECT_TRUE(h.app->JSON);
}

// The wording depends on the kind of rule, and too few and too many are both tried where a rule
// has two limits.
TEST(Tree, ArgumentCountTexts) {
  struct Case {
    ArgRule rule;
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {ArgRule::Between(1, 2), {}, "accepts between 1 and 2 arg(s), received 0"},
      {ArgRule::Between(1, 2), {"1", "2", "3"}, "accepts between 1 and 2 arg(s), received 3"},
      {ArgRule::Exactly(1), {}, "accepts 1 arg(s), received 0"},
      {ArgRule::Exactly(1), {"a", "b"}, "accepts 1 arg(s), received 2"},
      {ArgRule::AtLeast(1), {}, "requires at least 1 arg(s), only received 0"},
  };
  for (const auto& c : cases) {
    ProbeHarness h;
    std::vector<std::string> args = {"probe"};
    // The command name is not counted as an argument, so "received 0" belongs to a run with the
    // single word "probe".
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = h.Run(args, c.rule);
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error().Text(), c.error);
  }
  ProbeHarness h;
  EXPECT_TRUE(h.Run({"probe", "a", "b", "c"}));  // no rule: extra words accepted
}

// In "--days -3" the value is a word of its own, so the guard marks it and the number no longer
// parses; the error shows the NUL as \x00. The long number is above the 64-bit maximum and is
// reported as out of range, not as bad syntax.
TEST(Tree, FlagErrors) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"probe", "--days", "-3"},
       "invalid argument \"\\x00-3\" for \"--days\" flag: strconv.ParseInt: parsing \"\\x00-3\": "
       "invalid syntax"},
      {{"probe", "--days", "abc"},
       "invalid argument \"abc\" for \"--days\" flag: strconv.ParseInt: parsing \"abc\": invalid "
       "syntax"},
      {{"probe", "--days=99999999999999999999"},
       "invalid argument \"99999999999999999999\" for \"--days\" flag: strconv.ParseInt: parsing "
       "\"99999999999999999999\": value out of range"},
      {{"probe", "--days"}, "flag needs an argument: --days"},
      {{"probe", "--nope"}, "unknown flag: --nope"},
      {{"probe", "-x"}, "unknown shorthand flag: 'x' in -x"},
      {{"-p"}, "flag needs an argument: 'p' in -p"},
      {{"probe", "-p", "q"}, "unknown shorthand flag: 'p' in -p"},  // --print is the root's own
      {{"--json=maybe"},
       "invalid argument \"maybe\" for \"--json\" flag: strconv.ParseBool: parsing \"maybe\": "
       "invalid syntax"},
      {{"---x"}, "bad flag syntax: ---x"},
  };
  for (const auto& c : cases) {
    ProbeHarness h;
    auto r = h.Run(c.args);
    // The ASSERT must come first, since a result that succeeded has no error to read.
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error().Text(), c.error);
  }
}

// "prob" is close to probe, and "COMP" finds completion although the case differs. With no
// suggestion the text ends right after the program's name, without a line feed. A negative number
// in first place is taken for a command name and appears with its mark.
TEST(Tree, UnknownCommandsSuggestSimilarNames) {
  ProbeHarness h;
  EXPECT_EQ(h.Run({"prob"}).error().Text(),
            "unknown command \"prob\" for \"kelvra\"\n\nDid you mean this?\n\tprobe\n");
  EXPECT_EQ(h.Run({"COMP"}).error().Text(),
            "unknown command \"COMP\" for \"kelvra\"\n\nDid you mean this?\n\tcompletion\n");
  EXPECT_EQ(h.Run({"zzzzzz"}).error().Text(), "unknown command \"zzzzzz\" for \"kelvra\"");
  EXPECT_EQ(h.Run({"-33.87,151.21"}).error().Text(),
            "unknown command \"\\x00-33.87,151.21\" for \"kelvra\"");
  EXPECT_TRUE(h.Run({"hel"}).error().Text().find("Did you mean") ==
              std::string::npos);  // help is never suggested
}

TEST(Tree, VersionAndHelpPrintToOut) {
  ProbeHarness h;
  ASSERT_TRUE(h.Run({"--version"}));
  // Both runs write to the same stream, so the version line is expected twice.
  ASSERT_TRUE(h.Run({"-v"}));
  const std::string line = std::string("kelvra version ") + build::kVersion + "\n";
  EXPECT_EQ(h.out->Text(), line + line);
  ProbeHarness help;
  ASSERT_TRUE(help.Run({"probe", "--help"}));
  EXPECT_EQ(
      help.out->Text(),
      "Probe the tree\n\n"
      "Usage:\n"
      "  kelvra probe LAT,LON [flags]\n\n"
      "Flags:\n"
      "      --days int   days ahead (default 7)\n"
      "  -h, --help       help for probe\n\n"
      "Global Flags:\n"
      "      --endpoint string   MCP endpoint (default \"" +
          kDefaultEndpoint +
          "\")\n"
          "      --json              print the raw JSON result\n"
          "      --model string      agent model name (defaults per provider)\n"
          "      --provider string   agent model provider: ollama, anthropic, openai, google, "
          "openai-compatible\n"
          "      --yes               allow tools that change things without asking (none exist "
          "yet)\n");
  // Both ways of asking must give the same text, so the long expectation above covers this one
  // too.
  ProbeHarness viaCommand;
  ASSERT_TRUE(viaCommand.Run({"help", "probe"}));
  EXPECT_EQ(viaCommand.out->Text(), help.out->Text());
  EXPECT_TRUE(h.err->Text().empty());
}

TEST(Tree, RootHelpListsCommandsSortedAndTheRootFlags) {
  ProbeHarness h;
  ASSERT_TRUE(h.Run({"-h"}));
  const std::string& text = h.out->Text();
  EXPECT_TRUE(
      text.starts_with("Kelvra Net connects you and your AI agent to Vandrel's Kelvra Network"));
  EXPECT_NE(text.find("Usage:\n  kelvra [flags]\n  kelvra [command]\n"), std::string::npos);
  // Every registered command is listed once, sorted by name, help included
  // and the completion callback hidden.
  auto list = text.substr(text.find("Available Commands:\n") + 20);
  list = list.substr(0, list.find("\n\n"));
  std::vector<std::string> names;
  // An entry is two blanks, the name, then padding, so the name runs from position 2 to the next
  // blank. The last entry has no line feed after the cut above, hence the checks for npos.
  for (size_t at = 0; at < list.size();) {
    size_t end = list.find('\n', at);
    std::string line = list.substr(at, end == std::string::npos ? std::string::npos : end - at);
    names.push_back(line.substr(2, line.find(' ', 2) - 2));
    at = end == std::string::npos ? list.size() : end + 1;
  }
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  for (const char* name : {"completion", "help", "probe", "risk", "status"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  }
  EXPECT_NE(text.find("\n  probe       Probe the tree\n"), std::string::npos);
  EXPECT_NE(
      text.find(
          "  -p, --print string      ask the agent one question, print the answer and exit\n"),
      std::string::npos);
  EXPECT_EQ(text.find("__complete"), std::string::npos);
}

// The last word is the one being completed and those before it decide what is offered: command
// names, a command's flags, or the values a flag accepts. Choices have no description and so no
// tab.
TEST(Completion, OffersCommandsFlagsAndChoices) {
  ProbeHarness h;
  ASSERT_TRUE(h.Run({"__complete", "pr"}));
  EXPECT_EQ(h.out->Text(), "probe\tProbe the tree\n:4\n");
  ProbeHarness flags;
  ASSERT_TRUE(flags.Run({"__complete", "probe", "--d"}));
  EXPECT_EQ(flags.out->Text(), "--days\tdays ahead\n:4\n");
  ProbeHarness choices;
  ASSERT_TRUE(choices.Run({"__complete", "--provider", "o"}));
  EXPECT_EQ(choices.out->Text(), "ollama\nopenai\nopenai-compatible\n:4\n");
}

// Each shell's script on its own: its header first, the call back into the
// program and the line that hooks it into that shell.
TEST(Completion, EachShellGetsItsOwnScript) {
  struct Case {
    const char* shell;
    const char* header;
    const char* hook;
  } cases[] = {
      {"bash", "# bash completion for kelvra\n", "\ncomplete -F _kelvra_complete kelvra\n"},
      {"zsh", "#compdef kelvra\n", "\n  compdef _kelvra kelvra\n"},
      {"fish", "# fish completion for kelvra\n",
       "\ncomplete -c kelvra -f -a '(__kelvra_complete)'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shell);
    ProbeHarness h;
    ASSERT_TRUE(h.Run({"completion", c.shell}));
    const std::string script = h.out->Text();
    EXPECT_TRUE(script.starts_with(c.header)) << script;
    EXPECT_NE(script.find(c.hook), std::string::npos) << script;
    EXPECT_NE(script.find(" __complete "), std::string::npos) << script;
    // A script that held another shell's hook as well would pass the checks above, so the other
    // hooks must be absent.
    for (const auto& other : cases) {
      if (&other == &c) continue;
      EXPECT_EQ(script.find(other.hook), std::string::npos) << other.shell;
    }
  }
}

// Colour needs an output console that takes escapes and an empty no-colour variable; any text in
// it, even "0", turns colour off. Being interactive needs both consoles and does not depend on
// escapes. An empty endpoint variable counts as not set.
TEST(NewApp, EndpointAndColourRules) {
  struct Case {
    bool outConsole, inConsole, takesEscapes;
    const char* noColor;
    const char* endpointVar;
    bool color, interactive;
    std::string endpoint;
  } cases[] = {
      {true, true, true, "", "", true, true, kDefaultEndpoint},
      {true, true, true, "0", "http://127.0.0.1:9/mcp", false, true, "http://127.0.0.1:9/mcp"},
      {true, false, true, "", "", true, false, kDefaultEndpoint},
      {false, true, true, "", "", false, false, kDefaultEndpoint},
      // A console without virtual-terminal processing gets no escape sequence.
      {true, true, false, "", "", false, true, kDefaultEndpoint},
  };
  for (const auto& c : cases) {
    Environment env;
    env.stdoutIsConsole = c.outConsole;
    env.stdinIsConsole = c.inConsole;
    env.consoleTakesEscapes = c.takesEscapes;
    env.noColorVariable = c.noColor;
    env.endpointVariable = c.endpointVar;
    auto app = NewApp(env);
    EXPECT_EQ(app->Color, c.color);
    EXPECT_EQ(app->Interactive, c.interactive);
    EXPECT_EQ(app->Endpoint, c.endpoint);
    // The style call must follow the app's own setting: with colour off the text comes back
    // unchanged, without even a reset.
    EXPECT_EQ(app->style("x", palette::accent), c.color ? "\x1b[1;38;2;143;203;91mx\x1b[0m" : "x");
  }
}

// The variable is read when the app is made and the flag is parsed later, in Run, so the flag's
// value is the one that remains.
TEST(NewApp, EndpointFlagBeatsTheVariable) {
  Environment env;
  env.endpointVariable = "http://from-env/mcp";
  ProbeHarness h(env);
  ASSERT_TRUE(h.Run({"probe", "--endpoint", "http://from-flag/mcp"}));
  EXPECT_EQ(h.app->Endpoint, "http://from-flag/mcp");
}

}  // namespace
}  // namespace kelvra::cli
