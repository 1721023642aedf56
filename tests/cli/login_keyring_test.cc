// Signing in as a process where the desktop keyring cannot take the key: the
// key goes to the credentials file and is read back from there. Run by
// tests/platform/run_keyring_tests.sh, whose modes provide a locked keyring,
// a frozen one and a bus without any.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/local_service.h"
#include "support/process.h"

namespace kelvra::testing {
namespace {

TEST(LoginWithoutAKeyring, KeepsTheKeyInTheFileWithinBoundedTime) {
  const char* mode = std::getenv("KELVRA_KEYRING_MODE");
  const std::string name = mode ? mode : "";
  if (name != "locked" && name != "stalled" && name != "noservice")
    GTEST_SKIP() << "needs a keyring that cannot take the key";
  LocalService service;
  TempDir home;
  auto run = [&](std::vector<std::string> args, std::string input) {
    ProcessOptions options;
    options.args = std::move(args);
    options.stdinText = std::move(input);
    options.env = IsolatedEnv(home.path());
    options.env["DBUS_SESSION_BUS_ADDRESS"] = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    options.env["KELVRA_ENDPOINT"] = service.endpoint();
    // A keyring call that never returns would hold sign-in up past this.
    options.deadline = std::chrono::seconds(30);
    return RunProcess(KelvraBinary(), options);
  };
  const std::string key = LocalService::GoodKey();
  auto login = run({"login"}, key + "\n");
  EXPECT_TRUE(login.out.ends_with("  ✓ Signed in. Key ending abcd saved.\n")) << login.out;
  EXPECT_EQ(login.status, 0) << login.err;
  std::ifstream file(home.path() + "/.config/kelvra/credentials", std::ios::binary);
  std::stringstream saved;
  saved << file.rdbuf();
  EXPECT_EQ(saved.str(), key + "\n");

  auto whoami = run({"whoami"}, "");
  EXPECT_EQ(whoami.status, 0) << whoami.err;
}

}  // namespace
}  // namespace kelvra::testing
