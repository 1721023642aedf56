// Tests of the system secret store against a real Secret Service.
//
// The environment decides what is being tested, so the binary is run several
// times by run_keyring_tests.sh with KELVRA_KEYRING_MODE set to one of:
//   live      an unlocked gnome-keyring on the session bus
//   absent    no DBUS_SESSION_BUS_ADDRESS at all
//   locked    gnome-keyring running with its default keyring locked
//   stalled   a keyring daemon that owns its bus name but never answers
//   noservice a session bus with no Secret Service and no way to start one
//   deafbus   a bus address whose socket accepts but never speaks
// Tests for other modes skip; with no mode set, everything skips.
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/secret_store.h"
#include "support/process.h"

namespace kelvra::platform {
namespace {

std::string Mode() {
  const char* mode = std::getenv("KELVRA_KEYRING_MODE");
  return mode != nullptr ? mode : "";
}

#define REQUIRE_MODE(name)                                                   \
  do {                                                                       \
    if (Mode() != (name)) GTEST_SKIP() << "needs KELVRA_KEYRING_MODE=" name; \
  } while (0)

// Runs `f` and gives up on the whole process if it has not returned in 10 s:
// a hung call cannot be abandoned safely, and hanging is the failure.
template <class F>
auto Bounded(F f) -> decltype(f()) {
  using R = decltype(f());
  auto task = std::make_shared<std::packaged_task<R()>>(std::move(f));
  auto result = task->get_future();
  std::thread([task] { (*task)(); }).detach();
  if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    std::fprintf(stderr, "secret store call did not return within 10 s\n");
    std::fflush(stderr);
    std::_Exit(1);
  }
  return result.get();
}

// A service name no other test run shares, so leftovers cannot interfere.
std::string UniqueService(const std::string& what) {
  return "kelvra-test-" + what + "-" + std::to_string(getpid());
}

Result<std::string> Get(SecretStore& s, const std::string& service, const std::string& user) {
  return Bounded([&] { return s.Get(service, user); });
}
Result<void> Set(SecretStore& s, const std::string& service, const std::string& user,
                 const std::string& secret) {
  return Bounded([&] { return s.Set(service, user, secret); });
}
Result<void> Delete(SecretStore& s, const std::string& service, const std::string& user) {
  return Bounded([&] { return s.Delete(service, user); });
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// --- live -------------------------------------------------------------------

TEST(SecretStoreLive, RoundTripReturnsTheSecretUnchanged) {
  REQUIRE_MODE("live");
  auto store = NewSystemSecretStore();
  const std::string service = UniqueService("roundtrip");
  const std::vector<std::string> secrets = {
      "  a pass phrase with spaces \n",
      "tab\there\r\nand a trailing newline\n",
      "ünïcødé ✓ 🔑",
      std::string("bytes\0with\0nul", 14),
      std::string(20000, 'x'),
  };
  for (const std::string& secret : secrets) {
    ASSERT_TRUE(Set(*store, service, "alice", secret).has_value());
    auto got = Get(*store, service, "alice");
    ASSERT_TRUE(got.has_value()) << got.error().Text();
    EXPECT_EQ(*got, secret);
  }
  // A new store instance sees what the first one stored.
  auto other = NewSystemSecretStore();
  auto again = Get(*other, service, "alice");
  ASSERT_TRUE(again.has_value()) << again.error().Text();
  EXPECT_EQ(*again, secrets.back());
  ASSERT_TRUE(Delete(*store, service, "alice").has_value());
}

TEST(SecretStoreLive, SetReplacesTheEarlierSecret) {
  REQUIRE_MODE("live");
  auto store = NewSystemSecretStore();
  const std::string service = UniqueService("replace");
  ASSERT_TRUE(Set(*store, service, "bob", "first").has_value());
  ASSERT_TRUE(Set(*store, service, "bob", "second").has_value());
  auto got = Get(*store, service, "bob");
  ASSERT_TRUE(got.has_value()) << got.error().Text();
  EXPECT_EQ(*got, "second");
  // Replacing left one entry, so one delete removes it.
  ASSERT_TRUE(Delete(*store, service, "bob").has_value());
  auto gone = Get(*store, service, "bob");
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error().Text(), "secret not found");
}

TEST(SecretStoreLive, DeleteRemovesAndThenReportsNotFound) {
  REQUIRE_MODE("live");
  auto store = NewSystemSecretStore();
  const std::string service = UniqueService("delete");
  ASSERT_TRUE(Set(*store, service, "carol", "s3cret").has_value());
  auto deleted = Delete(*store, service, "carol");
  ASSERT_TRUE(deleted.has_value()) << deleted.error().Text();
  auto got = Get(*store, service, "carol");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Text(), "secret not found");
  auto again = Delete(*store, service, "carol");
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().Text(), "secret not found");
}

TEST(SecretStoreLive, MissingEntryIsNotFound) {
  REQUIRE_MODE("live");
  auto store = NewSystemSecretStore();
  auto got = Get(*store, UniqueService("never-stored"), "nobody");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Text(), "secret not found");
  auto deleted = Delete(*store, UniqueService("never-stored"), "nobody");
  ASSERT_FALSE(deleted.has_value());
  EXPECT_EQ(deleted.error().Text(), "secret not found");
}

TEST(SecretStoreLive, ServiceAndUserPairsAreKeptApart) {
  REQUIRE_MODE("live");
  auto store = NewSystemSecretStore();
  const std::string a = UniqueService("pairs-a");
  const std::string b = UniqueService("pairs-b");
  // Pairs that would collide under naive concatenation are distinct too.
  const std::vector<std::pair<std::pair<std::string, std::string>, std::string>> entries = {
      {{a, "u1"}, "a-u1"},           {{a, "u2"}, "a-u2"},     {{b, "u1"}, "b-u1"},
      {{a + " (u", "1)"}, "tricky"}, {{a, ""}, "empty user"},
  };
  for (const auto& [key, secret] : entries) {
    ASSERT_TRUE(Set(*store, key.first, key.second, secret).has_value());
  }
  for (const auto& [key, secret] : entries) {
    auto got = Get(*store, key.first, key.second);
    ASSERT_TRUE(got.has_value()) << got.error().Text();
    EXPECT_EQ(*got, secret);
  }
  ASSERT_TRUE(Delete(*store, a, "u1").has_value());
  EXPECT_FALSE(Get(*store, a, "u1").has_value());
  auto other = Get(*store, a, "u2");
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(*other, "a-u2");
  auto same_user = Get(*store, b, "u1");
  ASSERT_TRUE(same_user.has_value());
  EXPECT_EQ(*same_user, "b-u1");
  for (const auto& [key, secret] : entries) {
    if (key != std::pair<std::string, std::string>{a, "u1"}) {
      EXPECT_TRUE(Delete(*store, key.first, key.second).has_value());
    }
  }
}

TEST(SecretStoreLive, ConcurrentCallsFromTwoThreads) {
  REQUIRE_MODE("live");
  auto store = NewSystemSecretStore();
  const std::string service = UniqueService("threads");
  auto worker = [&](const std::string& user) {
    std::vector<std::string> failures;
    for (int i = 0; i < 15; ++i) {
      const std::string secret = user + " secret " + std::to_string(i);
      if (auto r = Set(*store, service, user, secret); !r) failures.push_back(r.error().Text());
      auto got = Get(*store, service, user);
      if (!got) {
        failures.push_back(got.error().Text());
      } else if (*got != secret) {
        failures.push_back("got '" + *got + "' for '" + secret + "'");
      }
    }
    if (auto r = Delete(*store, service, user); !r) failures.push_back(r.error().Text());
    return failures;
  };
  auto first = std::async(std::launch::async, worker, "t1");
  auto second = std::async(std::launch::async, worker, "t2");
  auto both = first.get();
  auto more = second.get();
  both.insert(both.end(), more.begin(), more.end());
  EXPECT_TRUE(both.empty()) << both.front();
}

TEST(SecretStoreLive, RejectsKeysThatCannotBeSentOverDBus) {
  REQUIRE_MODE("live");
  auto store = NewSystemSecretStore();
  auto bad_utf8 = Set(*store, UniqueService("bad") + "\xff", "u", "x");
  ASSERT_FALSE(bad_utf8.has_value());
  EXPECT_TRUE(StartsWith(bad_utf8.error().Text(), "secret store:")) << bad_utf8.error().Text();
  auto with_nul = Get(*store, UniqueService("bad"), std::string("u\0v", 3));
  ASSERT_FALSE(with_nul.has_value());
  EXPECT_TRUE(StartsWith(with_nul.error().Text(), "secret store:")) << with_nul.error().Text();
}

// --- unavailable ------------------------------------------------------------

// Every operation fails with the unavailable text, and `detail` in it.
void ExpectAllUnavailable(const std::string& detail) {
  auto store = NewSystemSecretStore();
  const std::string service = UniqueService("unavailable");
  auto got = Get(*store, service, "u");
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(StartsWith(got.error().Text(), "secret store unavailable")) << got.error().Text();
  EXPECT_NE(got.error().Text().find(detail), std::string::npos) << got.error().Text();
  auto set = Set(*store, service, "u", "secret");
  ASSERT_FALSE(set.has_value());
  EXPECT_TRUE(StartsWith(set.error().Text(), "secret store unavailable")) << set.error().Text();
  EXPECT_NE(set.error().Text().find(detail), std::string::npos) << set.error().Text();
  auto deleted = Delete(*store, service, "u");
  ASSERT_FALSE(deleted.has_value());
  EXPECT_TRUE(StartsWith(deleted.error().Text(), "secret store unavailable"))
      << deleted.error().Text();
  EXPECT_NE(deleted.error().Text().find(detail), std::string::npos) << deleted.error().Text();
}

bool IsLoaded(const char* library) {
  void* handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

TEST(SecretStoreAbsent, FailsWithoutLoadingLibsecret) {
  REQUIRE_MODE("absent");
  ASSERT_EQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);
  ExpectAllUnavailable("no D-Bus session");
  EXPECT_FALSE(IsLoaded("libsecret-1.so.0"));
  EXPECT_FALSE(IsLoaded("libgio-2.0.so.0"));
}

TEST(SecretStoreLocked, FailsWithoutPrompting) {
  REQUIRE_MODE("locked");
  ExpectAllUnavailable("keyring is locked");
}

TEST(SecretStoreStalled, GivesUpOnAServiceThatNeverAnswers) {
  REQUIRE_MODE("stalled");
  auto store = NewSystemSecretStore();
  auto got = Get(*store, UniqueService("stalled"), "u");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Text(), "secret store unavailable: timed out");
  auto set = Set(*store, UniqueService("stalled"), "u", "secret");
  ASSERT_FALSE(set.has_value());
  EXPECT_EQ(set.error().Text(), "secret store unavailable: timed out");
}

TEST(SecretStoreNoService, FailsWhenNothingProvidesTheService) {
  REQUIRE_MODE("noservice");
  // Any reason will do, but it must come from the bus, not from the deadline.
  auto store = NewSystemSecretStore();
  auto got = Get(*store, UniqueService("noservice"), "u");
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(StartsWith(got.error().Text(), "secret store unavailable: ")) << got.error().Text();
  EXPECT_EQ(got.error().Text().find("timed out"), std::string::npos) << got.error().Text();
  ExpectAllUnavailable("secret store unavailable");
}

TEST(SecretStoreDeafBus, GivesUpOnABusThatNeverAnswers) {
  REQUIRE_MODE("deafbus");
  // A listening socket nobody accepts on: connecting succeeds, the D-Bus
  // handshake then waits for a reply that never comes.
  testing::TempDir dir;
  const std::string path = dir.path() + "/bus";
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof(addr.sun_path));
  path.copy(addr.sun_path, path.size());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ASSERT_EQ(listen(fd, 8), 0);
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + path).c_str(), 1);

  auto store = NewSystemSecretStore();
  auto got = Get(*store, UniqueService("deafbus"), "u");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Text(), "secret store unavailable: timed out");

  close(fd);
}

}  // namespace
}  // namespace kelvra::platform
