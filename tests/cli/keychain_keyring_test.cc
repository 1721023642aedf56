// The developer-key store against the real credential store (run by
// tests/platform/run_keyring_tests.sh with a private keyring or no D-Bus).
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "cli/credentials.h"
#include "support/process.h"

namespace kelvra::cli {
namespace {

std::string KeyringMode() {
  const char* mode = std::getenv("KELVRA_KEYRING_MODE");
  return mode ? mode : "";
}

class KeychainOnSystemStore : public ::testing::Test {
 protected:
  void SetUp() override {
    if (KeyringMode() != "live" && KeyringMode() != "absent")
      GTEST_SKIP() << "needs a keyring mode";
    setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    unsetenv("KELVRA_KEY");
  }
  bool FileExists() const { return std::filesystem::exists(dir.path() + "/kelvra/credentials"); }

  testing::TempDir dir;
  keychain keys{platform::NewSystemSecretStore()};
};

TEST_F(KeychainOnSystemStore, StoresWhereTheSystemAllowsAndReadsBack) {
  ASSERT_TRUE(keys.Set("kvr_live_keyring-test "));
  // With a working keyring the file stays unwritten and the key comes back
  // untrimmed; without one the file stands in and trims it.
  if (KeyringMode() == "live") {
    EXPECT_FALSE(FileExists());
    EXPECT_EQ(keys.Get().value(), "kvr_live_keyring-test ");
  } else {
    EXPECT_TRUE(FileExists());
    EXPECT_EQ(keys.Get().value(), "kvr_live_keyring-test");
  }
  setenv("KELVRA_KEY", "env-key", 1);
  EXPECT_EQ(keys.Get().value(), "env-key");
  unsetenv("KELVRA_KEY");
  ASSERT_TRUE(keys.Delete());
  EXPECT_FALSE(FileExists());
  EXPECT_EQ(keys.Get().error().Text(), "not signed in: run `kelvra login`");
}

}  // namespace
}  // namespace kelvra::cli
