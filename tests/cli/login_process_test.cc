// Sign-in, identity and the bare `kelvra` run as processes against the local
// service, with keys kept in a file under a temporary HOME (no D-Bus, so
// never a real keyring): exact output streams, exit status and stored key.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "build_settings.h"
#include "support/build_texts.h"
#include "support/local_service.h"
#include "support/node_server.h"
#include "support/process.h"

namespace kelvra::testing {
namespace {

// A file that cannot be opened gives nullopt and an empty one gives an empty string, so tests can
// tell a key that was never stored from a blank file.
std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The steps are expected on standard output and the prompt below on standard error, so the two are
// compared separately.
const std::string kSteps = "  1. Get a free developer key at " + std::string(build::kKeysPage) +
                           "\n" +
                           "  2. Paste it below. It stays hidden and is saved in your keychain.\n"
                           "\n";
// A key shorter than the prefix itself.
const std::string kPrefixLessOne = std::string(build::kKeyPrefix).substr(0, 8);
const std::string kPrompt = "  › Paste your Kelvra developer key: ";
// Expected both for a key shorter than the prefix and for one whose prefix differs only in letter
// case.
const std::string kNotAKey = "kelvra: that does not look like a Kelvra key (it starts with " +
                             std::string(build::kKeyPrefix) + ")\n";
const std::string kNoKey =
    "kelvra: no key entered: get one at " + std::string(build::kKeysPage) + "\n";
const std::string kControl =
    "kelvra: that key holds a control character (such as a line break): copy the key alone\n";
const std::string kRefused =
    "kelvra: that key was not accepted: check it was copied whole, or create a new one at " +
    std::string(build::kKeysPage) + "\n";

// One service is shared by the whole suite, so its request count carries over from test to test
// and only differences in it mean anything. The home directory is new for each test, so no stored
// key leaks into the next.
class Login : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service_ = new LocalService({"--debug"}); }
  static void TearDownTestSuite() { delete service_; }

  // kelvra with HOME in `home_`, the service as endpoint and no other key.
  ProcessResult Run(std::vector<std::string> args, std::string input = "", Env extra = {}) {
    ProcessOptions options;
    options.args = std::move(args);
    options.stdinText = std::move(input);
    options.env = IsolatedEnv(
        home_.path(), {{"KELVRA_BROWSER", "false"}, {"KELVRA_ENDPOINT", service_->endpoint()}});
    // Applied last, so a case can replace the endpoint set above or add a key variable.
    for (const auto& [name, value] : extra) options.env[name] = value;
    return RunProcess(KelvraBinary(), options);
  }

  std::string CredFile() const { return home_.path() + "/.config/kelvra/credentials"; }

  TempDir home_;
  static LocalService* service_;
};

// Null until SetUpTestSuite runs, so it may be used only from inside a test.
LocalService* Login::service_ = nullptr;

TEST_F(Login, PipedValidKeySignsInWithOneAttempt) {
  const std::string key = LocalService::GoodKey();
  auto r = Run({"login"}, key + "\n");
  EXPECT_EQ(r.out, kSteps + "  ✓ Signed in. Key ending abcd saved.\n");
  // Exactly one prompt on standard error shows that the key was asked for once.
  EXPECT_EQ(r.err, kPrompt);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadFile(CredFile()), key + "\n");
  struct stat st {};
  ASSERT_EQ(stat(CredFile().c_str(), &st), 0);
  // The mask drops the file type bits from st_mode. Only the owner may read or write the key, and
  // the directory check below wants the same privacy.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((home_.path() + "/.config/kelvra").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A new process with no key variable can know the key only from the file just written.
  auto who = Run({"whoami"});
  EXPECT_EQ(who.out, "Key ending abcd\nEndpoint  " + service_->endpoint() + "\n");
  EXPECT_EQ(who.status, 0);
}

TEST_F(Login, BadKeysAreNeitherStoredNorRetried) {
  const std::string good = LocalService::GoodKey();
  // Nothing listens on this port, so the connection is refused at once and the error text can be
  // predicted in full.
  const std::string host = "127.0.0.1:" + std::to_string(UnusedLoopbackPort());
  const std::string unreachable = "http://" + host + "/mcp";
  const std::string cannotReach = "kelvra: could not reach " + host + " to check the key: Post \"" +
                                  unreachable + "\": connection refused\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    std::string err;
    // Tells whether the shared service sees a request. It is false for the unreachable cases too,
    // as their request goes to another port.
    bool contactsService;
    Env env = {};
  } cases[] = {
      {"eight characters", {"login"}, kPrefixLessOne + "\n", kNotAKey, false},
      {"eight characters given", {"login", "--key", kPrefixLessOne}, "", kNotAKey, false},
      {"another prefix", {"login", "--key", "KVR_LIVE_testkey0123456789abcd"}, "", kNotAKey, false},
      {"refused", {"login"}, std::string(build::kKeyPrefix) + "refused\n", kRefused, true},
      {"refused given",
       {"login", "--key", std::string(build::kKeyPrefix) + "refused"},
       "",
       kRefused,
       true},
      {"empty line", {"login"}, "\n", kNoKey, false},
      {"no input", {"login"}, "", kNoKey, false},
      {"unreachable",
       {"login"},
       good + "\n",
       cannotReach,
       false,
       {{"KELVRA_ENDPOINT", unreachable}}},
      // A key goes into a header as it is: a control character in it is
      // refused before anything is sent.
      {"line break given", {"login", "--key", good + "\r\nX-Injected: yes"}, "", kControl, false},
      {"carriage return piped", {"login"}, good + "\rX-Injected: yes\n", kControl, false},
      {"escape piped", {"login"}, good + "\x1b[2J\n", kControl, false},
      {"unreachable given",
       {"login", "--key", good, "--endpoint", unreachable},
       "",
       cannotReach,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken anew for each case because the count never starts over within the suite.
    long before = service_->RequestCount();
    auto r = Run(c.args, c.input, c.env);
    // Cases whose only argument is login read the key from standard input, and only they show the
    // steps and the prompt; with --key both streams hold nothing but the result.
    const bool piped = c.args.size() == 1;
    EXPECT_EQ(r.out, piped ? kSteps : "");
    // Piped input does not end the prompt's line; the error starts a new one.
    EXPECT_EQ(r.err, piped ? kPrompt + "\n" + c.err : c.err);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(service_->RequestCount() > before, c.contactsService);
    // Checked after each case, since all of them share one home and a key stored by one would
    // still be there for the next.
    EXPECT_EQ(ReadFile(CredFile()), std::nullopt);
  }
}

// A stored key or KELVRA_KEY holding a control character would add headers
// of its own to every request: it is refused before anything is sent. The
// file's key is trimmed first, so its own line end is no reason to refuse.
TEST_F(Login, SavedKeysWithControlCharactersAreRefusedBeforeAnythingIsSent) {
  const std::string good = LocalService::GoodKey();
  const std::string inVariable =
      "kelvra: the key in KELVRA_KEY holds a control character (such as a line break): set the "
      "variable to the key alone\n";
  const std::string saved =
      "kelvra: the saved key holds a control character (such as a line break): run `kelvra "
      "login` to save it again\n";
  // Each case sets either the variable or the file. The C1 control is U+009B, two bytes of 0x80 or
  // above in UTF-8, so a check for bytes below 0x20 alone would let it pass.
  struct Case {
    const char* name;
    std::optional<std::string> variable, file;
    std::string err;
  } cases[] = {
      {"variable", good + "\r\nX-Injected: yes", std::nullopt, inVariable},
      {"variable ending in a line feed", good + "\n", std::nullopt, inVariable},
      {"variable with a C1 control", good + "\u009b2J", std::nullopt, inVariable},
      {"two-line file", std::nullopt, good + "\r\nX-Injected: yes\n", saved},
      {"tab inside the file's key", std::nullopt, std::string(build::kKeyPrefix) + "\tabcd\n",
       saved},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the file of the case before, so that a variable case is not run beside a stored key.
    std::filesystem::remove_all(home_.path() + "/.config");
    if (c.file) {
      std::filesystem::create_directories(home_.path() + "/.config/kelvra");
      // The temporary stream closes at the end of the statement, so the whole key is on disk
      // before kelvra starts.
      std::ofstream(CredFile(), std::ios::binary) << *c.file;
    }
    long before = service_->RequestCount();
    // Both commands are tried because each reads the key by itself and has to refuse it with the
    // same message.
    for (const char* command : {"status", "whoami"}) {
      auto r = Run({command}, "", {{"KELVRA_KEY", c.variable}});
      EXPECT_EQ(r.err, c.err) << command;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.status, 1);
    }
    EXPECT_EQ(service_->RequestCount(), before);
  }
  // A file holding the key and a CRLF line end is fine.
  std::ofstream(CredFile(), std::ios::binary) << good + "\r\n";
  // The last case left the directory in place, so the write above succeeds. Trimming takes off the
  // CRLF before the check for control characters, which then finds none.
  auto fine = Run({"status"});
  EXPECT_EQ(fine.err, "");
  EXPECT_EQ(fine.status, 0);
}

// A FIFO or a device in place of the credentials file is no key: it neither
// holds the read up nor fills memory, and signing in replaces it.
TEST_F(Login, CredentialsThatAreNoRegularFileAreNoKey) {
  std::filesystem::create_directories(home_.path() + "/.config/kelvra");
  // Opening a FIFO to read normally blocks until a writer appears, so a plain read of this file
  // would hang.
  ASSERT_EQ(mkfifo(CredFile().c_str(), 0600), 0);
  // The first round meets the FIFO and the second a link to /dev/zero, which never ends. The link
  // is put back after the second round too, so the login below has to deal with it.
  for (int round = 0; round < 2; ++round) {
    auto r = Run({"whoami"});
    EXPECT_EQ(r.err, "kelvra: not signed in: run `kelvra login`\n");
    EXPECT_EQ(r.status, 1);
    std::filesystem::remove(CredFile());
    std::filesystem::create_symlink("/dev/zero", CredFile());
  }
  ASSERT_EQ(Run({"login"}, LocalService::GoodKey() + "\n").status, 0);
  EXPECT_EQ(ReadFile(CredFile()), LocalService::GoodKey() + "\n");
  // symlink_status does not follow links, so this holds only if the link itself was replaced by a
  // file and not written through.
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(CredFile())));
}

TEST_F(Login, KeyFlagKeepsSurroundingSpacesAPastedKeyLosesThem) {
  const std::string key = LocalService::GoodKey();
  auto given = Run({"login", "--key", key + "  "});
  // The last four characters are shown as stored: "cd" and the two spaces, followed by the space
  // before "saved".
  EXPECT_EQ(given.out, "Signed in. Key ending cd   saved.\n");
  EXPECT_EQ(given.err, "");
  EXPECT_EQ(given.status, 0);
  EXPECT_EQ(ReadFile(CredFile()), key + "  \n");

  // A pasted line loses the blanks on both sides and the carriage return, so the stored file
  // matches one made from the bare key.
  auto pasted = Run({"login"}, " \t" + key + "  \r\n");
  EXPECT_EQ(pasted.out, kSteps + "  ✓ Signed in. Key ending abcd saved.\n");
  EXPECT_EQ(pasted.status, 0);
  EXPECT_EQ(ReadFile(CredFile()), key + "\n");
}

TEST_F(Login, APipedLineStopsAtFourHundredBytes) {
  // Filled up with z to exactly 400 bytes, the most that is taken from a line, which is why the
  // key is reported as ending in zzzz.
  const std::string key =
      LocalService::GoodKey() + std::string(400 - LocalService::GoodKey().size(), 'z');
  // With sh -c, the argument after the script becomes $0, so the path of the binary needs no
  // quoting inside the script.
  ProcessOptions options;
  // The shell hands the same input to cat after kelvra: what cat prints is
  // what kelvra left unread.
  options.args = {"-c", "\"$0\" login; echo \"status $?\"; cat", KelvraBinary()};
  // TAIL follows on the same line as the key. A reader that filled a buffer from the pipe would
  // swallow it and the next line, and cat would have nothing left to print.
  options.stdinText = key + "TAIL\nnext line\n";
  options.env = {{"HOME", home_.path()},
                 {"XDG_CONFIG_HOME", std::nullopt},
                 {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                 {"KELVRA_KEY", std::nullopt},
                 {"KELVRA_ENDPOINT", service_->endpoint()}};
  auto r = RunProcess("/bin/sh", options);
  EXPECT_EQ(r.out, kSteps + "  ✓ Signed in. Key ending zzzz saved.\nstatus 0\nTAIL\nnext line\n");
  EXPECT_EQ(r.err, kPrompt);
  EXPECT_EQ(ReadFile(CredFile()), key + "\n");
}

TEST_F(Login, TheKeyVariableOutranksLogout) {
  // Ends in wxyz while the key in the variable ends in abcd, so the whoami output shows which of
  // the two was used.
  const std::string stored = std::string(build::kKeyPrefix) + "storedkey0000000wxyz";
  ASSERT_EQ(Run({"login", "--key", stored}).status, 0);
  const Env withVariable = {{"KELVRA_KEY", LocalService::GoodKey()}};
  const std::string who = "Key ending abcd\nEndpoint  " + service_->endpoint() + "\n";
  // The steps run in order on one home, so each depends on those before it. Logging out removes
  // the stored key even while the variable is set, yet whoami still reports the variable's key
  // until it is gone. The last logout finds nothing stored and succeeds all the same.
  struct Step {
    std::vector<std::string> args;
    Env env;
    std::string out;
    std::string err;
    int status;
  } steps[] = {
      {{"whoami"}, {}, "Key ending wxyz\nEndpoint  " + service_->endpoint() + "\n", "", 0},
      {{"whoami"}, withVariable, who, "", 0},
      {{"logout"}, withVariable, "Signed out.\n", "", 0},
      {{"whoami"}, withVariable, who, "", 0},
      {{"whoami", "--endpoint", "http://h:1/x"},
       withVariable,
       "Key ending abcd\nEndpoint  http://h:1/x\n",
       "",
       0},
      {{"whoami"}, {}, "", "kelvra: not signed in: run `kelvra login`\n", 1},
      {{"logout"}, {}, "Signed out.\n", "", 0},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.args[0]);
    auto r = Run(s.args, "", s.env);
    EXPECT_EQ(r.out, s.out);
    EXPECT_EQ(r.err, s.err);
    EXPECT_EQ(r.status, s.status);
  }
  EXPECT_EQ(ReadFile(CredFile()), std::nullopt);
}

TEST_F(Login, BareKelvraThroughAPipePrintsLogoVersionAndHelp) {
  // The real help text is captured first and used as the expected tail, so changes to its wording
  // do not break this test.
  auto help = Run({"--help"});
  ASSERT_EQ(help.status, 0);
  // An empty prompt, given either as -p with an empty argument or as --print= with nothing after
  // it, must act like no arguments at all.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"-p", ""}, {"--print="}}) {
    auto r = Run(args);
    EXPECT_EQ(r.out, CompactLogo() + "  Vandrel · Kelvra Network · v" +
                         std::string(build::kVersion) + " · beta\n\n" + help.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

TEST_F(Login, HelpTexts) {
  auto r = Run({"login", "--help"});
  // Only the opening and the line for --key are pinned down, which leaves the rest of the help
  // free to change; a failure prints the whole text.
  EXPECT_TRUE(r.out.starts_with("Sign in with a developer key from " +
                                std::string(build::kKeysPage) +
                                ". Paste it when asked, or pipe it in.\n"))
      << r.out;
  EXPECT_NE(r.out.find("      --key string   developer key (prefer pasting, so it stays out of "
                       "shell history)\n"),
            std::string::npos)
      << r.out;
}

}  // namespace
}  // namespace kelvra::testing
