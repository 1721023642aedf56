/*
 * Finds, saves and forgets the developer key. A read stops at the first place that yields one, a
 * save falls back to the file only when the system store fails, and a delete goes to both. The
 * environment variable is never changed here, so it survives a delete and still wins over a saved
 * key.
 */
#include "cli/credentials.h"

#include <cstdlib>

#include "base/strings.h"
#include "platform/config_dir.h"
#include "platform/files.h"

namespace kelvra::cli {
namespace {

// Together with kUser this is the entry's name in the system store; with either changed, keys
// saved earlier would no longer be found.
constexpr char kService[] = "kelvra-net";
constexpr char kUser[] = "default";
constexpr size_t kMaxFileBytes = 1 << 20;  // far beyond any key

std::string ConfigFolder() {
  auto dir = platform::UserConfigDir();
  return dir && !dir->empty() ? *dir + "/kelvra" : "kelvra";
}

}  // namespace

const char* NotSignedInText() {
  return "not signed in: run `kelvra login`";
}

std::string credFile() {
  return ConfigFolder() + "/credentials";
}

Result<std::string> fileCreds::Get() {
  auto content =
      platform::ReadFileCapped(credFile(), kMaxFileBytes, platform::FileKinds::RegularOnly);
  // A missing, unreadable or oversized file gives the same answer, as signing in again is the
  // remedy for each.
  if (!content || content->size() > kMaxFileBytes) return Fail(NotSignedInText());
  return std::string(TrimSpace(*content));
}

Result<void> fileCreds::Set(const std::string& key) {
  // Get trims the line feed added here.
  return platform::WritePrivateFile(credFile(), key + "\n");
}

Result<void> fileCreds::Delete() {
  return platform::RemoveFile(credFile());
}

// A key goes into a request header as it is: a line break in it would end
// that header and start another of the key holder's choosing.
Result<std::string> keychain::Get() {
  if (const char* env = std::getenv("KELVRA_KEY"); env != nullptr && *env != '\0') {
    // The variable is checked but not trimmed, so a trailing line break is refused rather than
    // dropped.
    if (HasControlCharacter(env)) {
      return Fail(
          "the key in KELVRA_KEY holds a control character (such as a line break): set the "
          "variable to the key alone");
    }
    return std::string(env);
  }
  auto key = store_->Get(kService, kUser);
  // Replaces the store's error with the file's result, so a user with no key anywhere sees the
  // "not signed in" text.
  if (!key) key = file_.Get();
  if (key && HasControlCharacter(*key)) {
    return Fail(
        "the saved key holds a control character (such as a line break): run `kelvra login` to "
        "save it again");
  }
  return key;
}

Result<void> keychain::Set(const std::string& key) {
  if (store_->Set(kService, kUser, key)) return {};
  return file_.Set(key);
}

Result<void> keychain::Delete() {
  (void)store_->Delete(kService, kUser);
  // Runs whatever the store answered, and its result alone is reported.
  return file_.Delete();
}

}  // namespace kelvra::cli
