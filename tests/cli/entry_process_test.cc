// The built program run as a process: exact output streams and exit status.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <fstream>
#include <regex>
#include <sstream>

#include <fstream>

#include "build_settings.h"
#include "support/process.h"

namespace kelvra::testing {
namespace {

// Each call gets a temporary home that is destroyed on return, so nothing one run leaves there can
// reach the next.
ProcessResult Kelvra(std::vector<std::string> args) {
  TempDir home;
  ProcessOptions options;
  options.args = std::move(args);
  options.env = IsolatedEnv(home.path());
  return RunProcess(KelvraBinary(), options);
}

TEST(Entry, VersionFlag) {
  for (const char* flag : {"--version", "-v"}) {
    auto r = Kelvra({flag});
    EXPECT_EQ(r.out, "kelvra version " + std::string(build::kVersion) + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

// Standard error is compared whole, so the suggestion block must appear for the near misses
// `wether` and `completio` and be absent for `xyzzy`.
TEST(Entry, ErrorsAreOneLineOnStandardErrorWithStatusOne) {
  struct Case {
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {{"wether"},
       "kelvra: unknown command \"wether\" for \"kelvra\"\n\nDid you mean this?\n\tweather\n\n"},
      {{"xyzzy"}, "kelvra: unknown command \"xyzzy\" for \"kelvra\"\n"},
      {{"completio"},
       "kelvra: unknown command \"completio\" for \"kelvra\"\n\nDid you mean "
       "this?\n\tcompletion\n\n"},
      {{"-33.87,151.21"}, "kelvra: unknown command \"\\x00-33.87,151.21\" for \"kelvra\"\n"},
      {{"--endpoint"}, "kelvra: flag needs an argument: --endpoint\n"},
      {{"--bogus", "x"}, "kelvra: unknown flag: --bogus\n"},
      {{"--yes=2"},
       "kelvra: invalid argument \"2\" for \"--yes\" flag: strconv.ParseBool: parsing \"2\": "
       "invalid syntax\n"},
      {{"completion", "bash", "extra"}, "kelvra: accepts 0 arg(s), received 1\n"},
  };
  for (const auto& c : cases) {
    auto r = Kelvra(c.args);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
  }
}

// The process holds keys: whatever core-file limit it starts with, it runs
// with none. Seen from outside while it waits for a key to be typed.
TEST(Entry, RunsWithoutCoreDumps) {
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_CORE, &saved), 0);
  // The child inherits these limits. Raising the soft limit to the hard one first matters because,
  // if it were already 0, the check below would pass without the program doing anything.
  rlimit raised{saved.rlim_max, saved.rlim_max};
  ASSERT_GT(raised.rlim_cur, 0u) << "the hard limit leaves nothing to switch off";
  ASSERT_EQ(setrlimit(RLIMIT_CORE, &raised), 0);
  TempDir home;
  ProcessOptions options;
  options.args = {"login"};
  options.env = IsolatedEnv(home.path());
  options.holdInput = true;
  ChildProcess kelvra(KelvraBinary(), options);
  // The child got its own copy of the limits when it was created, so restoring them here affects
  // only the test process.
  setrlimit(RLIMIT_CORE, &saved);

  // Waiting for the prompt ensures the program has got past its start-up and is still alive when
  // its /proc entry is read.
  ASSERT_TRUE(kelvra.WaitForErr("Paste your Kelvra developer key: "));
  std::ifstream in("/proc/" + std::to_string(kelvra.pid()) + "/limits");
  std::stringstream limits;
  limits << in.rdbuf();
  // The two zeros are the soft and the hard limit. With the hard one at 0 too, an unprivileged
  // process cannot raise it again.
  EXPECT_TRUE(std::regex_search(limits.str(), std::regex("Max core file size +0 +0 +bytes")))
      << limits.str();
  EXPECT_EQ(kelvra.Wait().status, 1);  // no key entered
}

TEST(Entry, HelpThroughAPipeHasNoEscapes) {
  auto r = Kelvra({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.starts_with("Kelvra Net connects you"));
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(Kelvra({"help"}).out, r.out);
}

TEST(Entry, CompletionRequest) {
  auto r = Kelvra({"__complete", "c"});
  EXPECT_EQ(r.out, "completion\tGenerate the autocompletion script for the specified shell\n:4\n");
  EXPECT_EQ(r.status, 0);
}

// The bash script as bash runs it, in a folder holding two photos: `scan`
// completes file names, a location does not.
TEST(Entry, BashCompletesFileNamesForScanOnly) {
  TempDir dir;
  for (const char* name : {"photo.jpg", "photo.png", "notes.txt"})
    std::ofstream(dir.path() + "/" + name) << "x";
  // With `bash -c`, the argument after the script becomes $0, so $1 is the program, $2 the folder
  // and $3 the command. COMP_CWORD=2 puts the cursor on `ph`, which `notes.txt` must not match.
  // Sorting makes the result independent of the order of the matches.
  const std::string script = R"(cd "$2" && source <("$1" completion bash) &&
COMP_WORDS=("$1" "$3" ph); COMP_CWORD=2; _kelvra_complete; printf '%s\n' "${COMPREPLY[@]}" | sort)";
  struct Case {
    const char* command;
    // For `risk` the reply array is empty, and printf with no arguments still prints its format
    // once, hence a single line feed.
    const char* out;
  } cases[] = {{"scan", "photo.jpg\nphoto.png\n"}, {"risk", "\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    ProcessOptions options;
    options.args = {"-c", script, "bash", KelvraBinary(), dir.path(), c.command};
    auto r = RunProcess("/bin/bash", options);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

}  // namespace
}  // namespace kelvra::testing
