#include "cli/credentials.h"

#include "base/strings.h"
#include "platform/config_dir.h"
#include "platform/environment.h"
#include "platform/files.h"

namespace kelvra::cli {
namespace {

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
  auto content = platform::ReadWholeFile(credFile(), kMaxFileBytes);
  if (!content) return Fail(NotSignedInText());
  return std::string(TrimSpace(*content));
}

Result<void> fileCreds::Set(const std::string& key) {
  platform::MakePrivateDirs(ConfigFolder());  // failures show up in the write
  return platform::WritePrivateFile(credFile(), key + "\n");
}

Result<void> fileCreds::Delete() {
  return platform::RemoveFile(credFile());
}

Result<std::string> keychain::Get() {
  if (auto env = platform::GetEnv("KELVRA_KEY"); env && !env->empty()) return *env;
  if (auto stored = store_->Get(kService, kUser)) return stored;
  return file_.Get();
}

Result<void> keychain::Set(const std::string& key) {
  if (store_->Set(kService, kUser, key)) return {};
  return file_.Set(key);
}

Result<void> keychain::Delete() {
  (void)store_->Delete(kService, kUser);
  return file_.Delete();
}

}  // namespace kelvra::cli
