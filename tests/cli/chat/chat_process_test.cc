// `kelvra` with no command as a process: a chat needs both standard handles
// to be character devices; with input from /dev/null (a character device
// but no terminal) and output on a pseudo-terminal it is the line-mode chat.
#include "build_settings.h"
#include "cli/agent_fixture.h"
#include "support/build_texts.h"

namespace kelvra::testing {
namespace {

// Runs the built program as a child process with no arguments and checks its exit status, both
// output streams and what reached the service. RunChat layers the environment, the base values
// first and the test's extra ones last so that they win, then names the file to read as standard
// input and the size of the terminal. The input decides how the chat ends, the size which logo it
// opens with.
class ChatProcess : public AgentProcess {
 protected:
  ProcessResult RunChat(const std::string& input, int columns, int rows, Env extra = {}) const {
    ProcessOptions options;
    options.env = BaseEnv();
    options.env["NO_COLOR"] = "1";
    for (const auto& [name, value] : extra) options.env[name] = value;
    options.stdinPath = input;
    options.terminalColumns = columns;
    options.terminalRows = rows;
    return RunProcess(KelvraBinary(), options);
  }
};

TEST_F(ChatProcess, EndOfInputAtTheFirstPromptEndsTheChat) {
  auto r = RunChat("/dev/null", 50, 20);
  EXPECT_EQ(r.status, 0) << r.err;
  // No mascot at 50x20: the compact logo alone.
  EXPECT_EQ(r.out,
            CompactLogo() + "  v" + build::kVersion + " · beta · ollama/qwen2.5:7b · " +
                service_->endpoint() +
                "\n  Type /help for commands. Answers are decision support, not inspections.\n"
                "\n› \n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(service_->SessionClosed());
  EXPECT_TRUE(ChatBodies().empty());
}

TEST_F(ChatProcess, LargeTerminalGetsTheMascot) {
  auto r = RunChat("/dev/null", 100, 40);
  EXPECT_EQ(r.status, 0) << r.err;
  // The closing 2 + 2 are the line feeds spelled out in the test above: two end the banner lines,
  // two belong to the blank line and the closed prompt. The rest comes from the taller logo.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 22 + 1 + 6 + 2 + 2);
}

TEST_F(ChatProcess, InputWithoutEndIsRefusedNotHoarded) {
  // No line feed ever arrives from this device, so the limit on a line's length is what ends the
  // read.
  auto r = RunChat("/dev/zero", 50, 20);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kelvra: input line longer than 1 MiB\n");
  EXPECT_TRUE(service_->SessionClosed());
}

TEST_F(ChatProcess, RefusedKeyWithNobodyToSignInEndsWithTheSignInError) {
  auto r =
      RunChat("/dev/null", 50, 20, {{"KELVRA_KEY", std::string(build::kKeyPrefix) + "refused"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(
      r.out.starts_with("  Your saved key was not accepted. It may have been revoked; "
                        "sign in with a new one.\n\n"))
      << r.out;
  // The notice goes to standard output, the key prompt and the final error to standard error.
  EXPECT_TRUE(r.err.starts_with("  › Paste your Kelvra developer key: ")) << r.err;
  EXPECT_TRUE(
      r.err.ends_with("kelvra: no key entered: get one at " + std::string(build::kKeysPage) + "\n"))
      << r.err;
}

TEST_F(ChatProcess, PipedInputIsNoChatButTheLogoAndHelp) {
  auto r = Run({}, {}, "hello script:direct\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(
      r.out.find("  Vandrel · Kelvra Network · v" + std::string(build::kVersion) + " · beta\n\n"),
      std::string::npos);
  EXPECT_TRUE(ChatBodies().empty());
}

}  // namespace
}  // namespace kelvra::testing
