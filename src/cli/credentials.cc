#include "cli/credentials.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/quote.h"
#include "base/strings.h"
#include "platform/config_dir.h"
#include "platform/environment.h"

namespace kelvra::cli {
namespace {

constexpr char kService[] = "kelvra-net";
constexpr char kUser[] = "default";
constexpr size_t kMaxFileBytes = 1 << 20;  // far beyond any key

std::string ConfigFolder() {
  auto dir = platform::UserConfigDir();
  return dir && !dir->empty() ? *dir + "/kelvra" : "kelvra";
}

Result<std::string> ReadWholeFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail("open " + path + ": " + ErrnoText(errno));
  std::string content;
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int err = n < 0 ? errno : 0;
      close(fd);
      if (err != 0) return Fail("read " + path + ": " + ErrnoText(err));
      return content;
    }
    content.append(buf, static_cast<size_t>(n));
    if (content.size() > kMaxFileBytes) {
      close(fd);
      return Fail("read " + path + ": file is too large");
    }
  }
}

// Writes `content` to a fresh owner-only file beside `path` and renames it
// over `path`, so a failed write never leaves a half-written key behind.
Result<void> WritePrivateFile(const std::string& path, const std::string& content) {
  std::string temp = path + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return Fail("open " + path + ": " + ErrnoText(errno));
  bool ok = fchmod(fd, 0600) == 0;
  for (size_t done = 0; ok && done < content.size();) {
    ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  int err = ok ? 0 : errno;
  if (close(fd) != 0 && ok) err = errno, ok = false;
  if (ok && rename(temp.c_str(), path.c_str()) != 0) err = errno, ok = false;
  if (!ok) {
    unlink(temp.c_str());
    return Fail("write " + path + ": " + ErrnoText(err));
  }
  return {};
}

}  // namespace

const char* NotSignedInText() {
  return "not signed in: run `kelvra login`";
}

std::string credFile() {
  return ConfigFolder() + "/credentials";
}

Result<std::string> fileCreds::Get() {
  auto content = ReadWholeFile(credFile());
  if (!content) return Fail(NotSignedInText());
  return std::string(TrimSpace(*content));
}

Result<void> fileCreds::Set(const std::string& key) {
  const std::string folder = ConfigFolder();
  // Parents are created as needed; failures show up in the write below.
  for (size_t at = folder.find('/', 1); at != std::string::npos; at = folder.find('/', at + 1)) {
    mkdir(folder.substr(0, at).c_str(), 0700);
  }
  mkdir(folder.c_str(), 0700);
  return WritePrivateFile(credFile(), key + "\n");
}

Result<void> fileCreds::Delete() {
  const std::string path = credFile();
  if (unlink(path.c_str()) != 0 && errno != ENOENT) {
    return Fail("remove " + path + ": " + ErrnoText(errno));
  }
  return {};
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
