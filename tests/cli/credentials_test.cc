#include "cli/credentials.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "support/process.h"

namespace kelvra::cli {
namespace {

namespace fs = std::filesystem;

// A credential store held in memory; `broken` makes every call fail as an
// unavailable store does.
class MemoryStore : public platform::SecretStore {
 public:
  bool broken = false;
  std::map<std::pair<std::string, std::string>, std::string> entries;

  Result<std::string> Get(const std::string& service, const std::string& user) override {
    if (broken) return Fail("secret store unavailable: test");
    auto it = entries.find({service, user});
    if (it == entries.end()) return Fail("secret not found");
    return it->second;
  }
  Result<void> Set(const std::string& service, const std::string& user,
                   const std::string& secret) override {
    if (broken) return Fail("secret store unavailable: test");
    entries[{service, user}] = secret;
    return {};
  }
  Result<void> Delete(const std::string& service, const std::string& user) override {
    if (broken) return Fail("secret store unavailable: test");
    return entries.erase({service, user}) ? Result<void>() : Fail("secret not found");
  }
};

class CredentialsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    unsetenv("KELVRA_KEY");
  }
  void TearDown() override { unsetenv("KELVRA_KEY"); }

  std::string File() const { return dir.path() + "/kelvra/credentials"; }
  std::string ReadFile() const {
    std::ifstream in(File());
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static unsigned Mode(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 0777;
  }

  testing::TempDir dir;
};

TEST_F(CredentialsTest, FileStoreWritesOwnerOnlyAndTrimsOnRead) {
  EXPECT_EQ(credFile(), File());
  fileCreds file;
  EXPECT_EQ(file.Get().error().Text(), "not signed in: run `kelvra login`");
  ASSERT_TRUE(file.Set("kvr_live_abc "));
  EXPECT_EQ(ReadFile(), "kvr_live_abc \n");
  EXPECT_EQ(Mode(dir.path() + "/kelvra"), 0700u);
  EXPECT_EQ(Mode(File()), 0600u);
  EXPECT_EQ(file.Get().value(), "kvr_live_abc");
  // A file left readable by others is replaced by an owner-only one.
  chmod(File().c_str(), 0644);
  ASSERT_TRUE(file.Set("second"));
  EXPECT_EQ(Mode(File()), 0600u);
  ASSERT_TRUE(file.Delete());
  EXPECT_FALSE(fs::exists(File()));
  EXPECT_TRUE(file.Delete());  // nothing to remove is fine
}

TEST_F(CredentialsTest, BlankFileGivesAnEmptyKey) {
  fs::create_directories(dir.path() + "/kelvra");
  std::ofstream(File()) << " \n\t";
  EXPECT_EQ(fileCreds().Get().value(), "");
}

TEST_F(CredentialsTest, DirectoryInPlaceOfTheFileFailsCleanly) {
  fs::create_directories(File());
  fileCreds file;
  EXPECT_EQ(file.Get().error().Text(), "not signed in: run `kelvra login`");
  auto set = file.Set("k");
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().Text(), "write " + File() + ": is a directory");
  EXPECT_EQ(file.Delete().error().Text(), "remove " + File() + ": is a directory");
}

TEST_F(CredentialsTest, KeychainLayersEnvironmentStoreAndFile) {
  auto store = std::make_shared<MemoryStore>();
  keychain keys(store);
  ASSERT_TRUE(keys.Set(" stored key "));
  EXPECT_FALSE(fs::exists(File()));               // a working store keeps the file unwritten
  EXPECT_EQ(keys.Get().value(), " stored key ");  // the store's text is not trimmed
  // ... so a line break it holds stays in the key, which is then refused.
  ASSERT_TRUE(keys.Set("stored key\n"));
  EXPECT_EQ(keys.Get().error().Text(),
            "the saved key holds a control character (such as a line break): run `kelvra login` "
            "to save it again");

  setenv("KELVRA_KEY", "from-env", 1);
  EXPECT_EQ(keys.Get().value(), "from-env");
  ASSERT_TRUE(keys.Delete());
  EXPECT_EQ(keys.Get().value(), "from-env");  // logging out does not stop the variable
  setenv("KELVRA_KEY", "", 1);                // empty counts as unset
  EXPECT_EQ(keys.Get().error().Text(), "not signed in: run `kelvra login`");
}

TEST_F(CredentialsTest, KeychainFallsBackToTheFileWhenTheStoreFails) {
  auto store = std::make_shared<MemoryStore>();
  store->broken = true;
  keychain keys(store);
  ASSERT_TRUE(keys.Set("kvr_live_file"));
  EXPECT_EQ(ReadFile(), "kvr_live_file\n");
  EXPECT_EQ(keys.Get().value(), "kvr_live_file");
  store->broken = false;  // store back, but no entry in it: the file still answers
  EXPECT_EQ(keys.Get().value(), "kvr_live_file");
  store->entries[{"kelvra-net", "default"}] = "in-store";
  ASSERT_TRUE(keys.Delete());  // clears both places
  EXPECT_TRUE(store->entries.empty());
  EXPECT_FALSE(fs::exists(File()));
}

}  // namespace
}  // namespace kelvra::cli
