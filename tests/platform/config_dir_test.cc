// Where per-user configuration lives, and the files kept under it.
#include "platform/config_dir.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "cli/agentcmd/agentcmd.h"
#include "cli/credentials.h"

namespace kelvra::platform {
namespace {

// Sets (or, given nothing, removes) a variable for one scope and puts back
// what the test process had.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
    // The value is copied into a string before Put runs, because the pointer from getenv may stop
    // being valid once setenv or unsetenv changes the environment.
    if (const char* old = std::getenv(name)) saved_ = old;
    Put(value);
  }
  // An empty saved_ means the variable did not exist before, so Put removes it again instead of
  // leaving it set to an empty string.
  ~ScopedVariable() { Put(saved_); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  void Put(const std::optional<std::string>& value) const {
    // Tests whether a value is present, not whether it is non-empty: "" still goes to setenv,
    // which keeps the set-but-empty rows of the table apart from the unset ones.
    if (value)
      setenv(name_, value->c_str(), 1);
    else
      unsetenv(name_);
  }
  // Only the pointer is kept, and the destructor uses it again, so the name must outlive this
  // object; the string literals passed below do.
  const char* name_;
  std::optional<std::string> saved_;
};

TEST(ConfigDir, FallsBackToHomeThenToRelativePaths) {
  const std::nullopt_t unset = std::nullopt;
  struct Case {
    // Here dir is the expected UserConfigDir() result. When it is unset, the two file paths are
    // expected to be relative, starting at "kelvra/".
    std::optional<std::string> xdg, home, dir;
    std::string credentials, settings;
  } cases[] = {
      {"/x/conf", "/home/u", "/x/conf", "/x/conf/kelvra/credentials", "/x/conf/kelvra/config.json"},
      {"/x/conf", unset, "/x/conf", "/x/conf/kelvra/credentials", "/x/conf/kelvra/config.json"},
      {unset, "/home/u", "/home/u/.config", "/home/u/.config/kelvra/credentials",
       "/home/u/.config/kelvra/config.json"},
      {"", "/home/u", "/home/u/.config", "/home/u/.config/kelvra/credentials",
       "/home/u/.config/kelvra/config.json"},
      // a relative XDG_CONFIG_HOME is invalid and passed over
      {"x/conf", "/home/u", "/home/u/.config", "/home/u/.config/kelvra/credentials",
       "/home/u/.config/kelvra/config.json"},
      {unset, unset, unset, "kelvra/credentials", "kelvra/config.json"},
      {unset, "", unset, "kelvra/credentials", "kelvra/config.json"},
      {"x/conf", unset, unset, "kelvra/credentials", "kelvra/config.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xdg.value_or("(unset)") + " " + c.home.value_or("(unset)"));
    // Both guards last until the end of the loop body, so each row's variables are put back before
    // the next row sets its own.
    ScopedVariable xdg("XDG_CONFIG_HOME", c.xdg);
    ScopedVariable home("HOME", c.home);
    EXPECT_EQ(UserConfigDir(), c.dir);
    EXPECT_EQ(cli::credFile(), c.credentials);
    EXPECT_EQ(cli::settingsFile(), c.settings);
  }
}

}  // namespace
}  // namespace kelvra::platform
