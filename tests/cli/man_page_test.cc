/*
 * Generates the manual page from a command tree, renders it with groff and looks for the tree's
 * own help texts in the result, so that a text lost or mangled on the way is noticed. ManPage
 * yields either the page source or an error; Render turns the source into plain text plus groff's
 * warnings, and the checks search that text, flattened where line breaks may differ. Other tests
 * give ManPage examples it must refuse and help texts full of characters roff treats specially.
 * Rendering needs groff at /usr/bin/groff.
 */
#include "cli/man_page.h"
#include "build_settings.h"
#include "cli/app_harness.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "cli/app.h"
#include "support/process.h"

namespace kelvra::cli {
namespace {

using testing::ProcessOptions;
using testing::RunProcess;

// The real tree on in-memory streams.
struct Tree : testing::AppHarness {
  // The base class is built first and destroyed last, so app exists for as long as the command
  // tree made from it.
  std::unique_ptr<Command> root = app->Root(build::kVersion);
};

// What groff wrote to standard output, and to standard error.
struct Rendered {
  std::string text;
  std::string warnings;
};

// The page as man shows it, through groff with every warning on; lines are
// long enough that no paragraph wraps, so texts can be looked up whole.
Rendered Render(const std::string& page) {
  ProcessOptions options;
  // -P hands -cbou to groff's terminal driver, which then writes no colour escapes and no
  // overstruck bold or underlining; either would split the words the tests search for.
  options.args = {"-man", "-Tutf8", "-ww", "-rLL=2000n", "-P-cbou"};
  options.stdinText = page;
  auto r = RunProcess("/usr/bin/groff", options);
  EXPECT_EQ(r.status, 0) << r.err;
  return {r.out, r.err};
}

// A page that cannot be built is reported here and comes back as an empty string, so the caller's
// own checks run on.
std::string KelvraPage(Tree& tree) {
  auto page = ManPage(*tree.root, KelvraManExtras());
  EXPECT_TRUE(page) << page.error().Text();
  return page ? *page : "";
}

// `text` with every run of white space as one blank: groff sets two blanks
// after a full stop and breaks lines where it likes.
std::string Flat(const std::string& text) {
  // Leading white space is dropped, but a run at the end leaves one blank: "\n a.  b\n" becomes
  // "a. b ".
  std::string out;
  for (char c : text) {
    const bool blank = c == ' ' || c == '\n';
    if (!blank)
      out += c;
    else if (!out.empty() && out.back() != ' ')
      out += ' ';
  }
  return out;
}

// What the page should show for help text written with `backticks`: the
// span in bold, which the plain rendering shows without marks.
std::string Shown(std::string text) {
  // Backticks go only when they can pair up. With an odd count all of them stay, as in "a lone `
  // backtick".
  if (std::count(text.begin(), text.end(), '`') % 2 == 0) std::erase(text, '`');
  return Flat(text);
}

void ExpectCommandDocumented(const std::string& text, Command& cmd) {
  SCOPED_TRACE(cmd.CommandPath());
  // The heading is the parent's path and the command's usage text, alone on a line indented by
  // three blanks.
  std::string use = cmd.Parent()->CommandPath() + " " + cmd.use;
  EXPECT_NE(text.find("\n   " + use + "\n"), std::string::npos) << "heading " << use;
  // The long help wins; the short one counts only where there is no long one. Line feeds at its
  // end are cut, as Flat would turn them into a blank that the page need not have.
  std::string help = cmd.longHelp.empty() ? cmd.shortHelp : cmd.longHelp;
  while (help.ends_with('\n')) help.pop_back();
  EXPECT_NE(Flat(text).find(Shown(help)), std::string::npos) << help;
  // Must come before LocalFlags, so that the built-in flags are checked too.
  cmd.AddBuiltinFlags();
  for (const Flag* f : cmd.LocalFlags()) {
    if (f->name == "help") continue;
    EXPECT_NE(text.find("--" + f->name), std::string::npos);
    // Searched in the unflattened text, which works because lines are too long to wrap.
    EXPECT_NE(text.find(f->help), std::string::npos) << f->help;
  }
}

void ExpectTreeDocumented(const std::string& text, Command& cmd) {
  for (const auto& child : cmd.Children()) {
    // An unavailable command is skipped together with everything below it; the help command is
    // checked regardless.
    if (!child->IsAvailable() && child->Name() != "help") continue;
    ExpectCommandDocumented(text, *child);
    ExpectTreeDocumented(text, *child);
  }
}

TEST(ManPage, RendersWithoutWarningsAndShowsEveryCommandAndFlag) {
  Tree tree;
  Rendered page = Render(KelvraPage(tree));
  EXPECT_EQ(page.warnings, "");
  EXPECT_NE(page.text.find("kelvra - " + tree.root->shortHelp), std::string::npos);
  EXPECT_NE(Flat(page.text).find(Shown(tree.root->longHelp)), std::string::npos);
  tree.root->AddBuiltinFlags();
  for (const Flag* f : tree.root->LocalFlags())
    EXPECT_NE(page.text.find(f->help), std::string::npos) << f->name;
  EXPECT_NE(page.text.find("default \"" + DefaultEndpoint() + "\""), std::string::npos);
  ExpectTreeDocumented(page.text, *tree.root);
  // The completion command must not show up anywhere on the page.
  EXPECT_EQ(page.text.find("__complete"), std::string::npos);
}

TEST(ManPage, HasTheSectionsAndVariablesUsersLookFor) {
  Tree tree;
  std::string text = Render(KelvraPage(tree)).text;
  for (const char* heading : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "COMMANDS",
                              "ENVIRONMENT", "FILES", "EXIT STATUS", "EXAMPLES"}) {
    // The line feeds on both sides demand a line of its own, so the same word in running text does
    // not count.
    EXPECT_NE(text.find(std::string("\n") + heading + "\n"), std::string::npos) << heading;
  }
  const size_t from = text.find("\nENVIRONMENT\n");
  // Only the text between the two headings, so a variable named elsewhere does not count. This
  // relies on ENVIRONMENT coming before FILES.
  const std::string environment = text.substr(from, text.find("\nFILES\n") - from);
  for (const char* variable :
       {"KELVRA_ENDPOINT", "NO_COLOR", "KELVRA_KEY", "ANTHROPIC_API_KEY", "OPENAI_API_KEY",
        "GEMINI_API_KEY", "GOOGLE_API_KEY", "KELVRA_AI_KEY", "KELVRA_PROVIDER",
        "KELVRA_AI_BASE_URL", "KELVRA_OLLAMA_NUM_CTX"}) {
    EXPECT_NE(environment.find(variable), std::string::npos) << variable;
  }
  for (const char* file : {"kelvra/credentials", "kelvra/config.json", "kelvra/skills/*.md"})
    EXPECT_NE(text.find(file), std::string::npos) << file;
}

TEST(ManPage, EveryDirectCommandHasAWorkingExample) {
  Tree tree;
  std::string text = Render(KelvraPage(tree)).text;
  std::string examples = text.substr(text.find("\nEXAMPLES\n"));
  for (const char* command : {"status", "risk", "weather", "history", "flood", "air", "scan"}) {
    // The seven blanks are the indentation of the page's body, which tells an example line from a
    // mention within a sentence.
    EXPECT_NE(examples.find(std::string("       kelvra ") + command), std::string::npos) << command;
  }
  // Negative coordinates stay plain minus signs a shell accepts.
  EXPECT_NE(examples.find("kelvra risk -33.87,151.21 --material very_sensitive"),
            std::string::npos);
}

TEST(ManPage, RefusesExamplesThatNoLongerFitTheTree) {
  struct Case {
    ManEntry example;
    std::string error;
  };
  // Each entry names a command and then gives an example line for it. "kelvra flood 1,2" filed
  // under "kelvra weather" is a valid line, yet it is refused because it resolves to another
  // command.
  const Case cases[] = {
      {{"kelvra weather", "kelvra weather -33.87,151.21 --day 3"},
       "example \"kelvra weather -33.87,151.21 --day 3\": unknown flag: --day"},
      {{"kelvra weather", "kelvra weather"},
       "example \"kelvra weather\": accepts between 1 and 2 arg(s), received 0"},
      {{"kelvra weather", "kelvra flood 1,2"},
       "example \"kelvra flood 1,2\": runs \"kelvra flood\", not kelvra weather"},
      {{"kelvra weather", "kelvra weather \"1,2"},
       "example \"kelvra weather \\\"1,2\": unbalanced quotes"},
      {{"kelvra weather", "kelvr weather 1,2"},
       "example \"kelvr weather 1,2\": does not start with kelvra"},
      {{"kelvra forecast", "kelvra forecast 1,2"},
       "example for \"kelvra forecast\": no such command"},
      {{"kelvra risk", "kelvra risk 1,2"},
       "example for \"kelvra risk\": the command shows examples of its own"},
      {{"kelvra ai-key", "kelvra ai-key"},
       "example \"kelvra ai-key\": the command only groups others"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.example.text);
    Tree tree;
    ManExtras extras;
    // The case's example is the only one given, so the error can come from no other.
    extras.examples = {c.example};
    auto page = ManPage(*tree.root, extras);
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error().Text(), c.error);
  }
}

// Help texts with what roff would otherwise misread come out as written.
TEST(ManPage, EscapesHelpTextsSoTheyRenderAsWritten) {
  // A dot or an apostrophe at the start of a line marks a roff request, and a backslash starts an
  // escape. The degree sign's literal ends before the C because a hex escape would take that
  // letter as another digit.
  const std::string texts[] = {
      ".starts with a dot",
      "'starts with an apostrophe",
      "a back\\slash and \\fB no font change",
      "Min \xC2\xB0"
      "C and \xE2\x80\x9Cquotes\xE2\x80\x9D",
      "flags -n and --days, a mould-risk index",
      "run `kelvra ai-key set openai` first",
      "a lone ` backtick",
  };
  Command root("tool", "Escaping fixture");
  root.version = "1";
  root.run = [](Command&, const std::vector<std::string>&, const Context&) -> Result<void> {
    return {};
  };
  for (size_t k = 0; k < std::size(texts); ++k) {
    // Each text becomes the short help of its own command, c0, c1 and so on.
    auto cmd = std::make_unique<Command>("c" + std::to_string(k), texts[k]);
    cmd->run = root.run;
    root.Add(std::move(cmd));
  }
  auto page = ManPage(root, {});
  ASSERT_TRUE(page) << page.error().Text();
  Rendered shown = Render(*page);
  EXPECT_EQ(shown.warnings, "");
  for (const auto& text : texts)
    EXPECT_NE(Flat(shown.text).find(Shown(text)), std::string::npos) << text;
}

}  // namespace
}  // namespace kelvra::cli
