#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/quote.h"
#include "platform/files.h"

namespace kelvra::platform {

Result<std::string> ReadWholeFile(const std::string& path, size_t limit) {
  // A NUL cannot be part of a file name; the system call would cut the name short.
  if (path.find('\0') != std::string::npos) return Fail("open " + path + ": " + ErrnoText(EINVAL));
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail("open " + path + ": " + ErrnoText(errno));
  std::string content;
  char buf[1 << 16];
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
    if (content.size() > limit) {
      close(fd);
      return Fail("read " + path + ": file is too large");
    }
  }
}

void MakePrivateDirs(const std::string& dir) {
  for (size_t at = dir.find('/', 1); at != std::string::npos; at = dir.find('/', at + 1)) {
    (void)mkdir(dir.substr(0, at).c_str(), 0700);
  }
  (void)mkdir(dir.c_str(), 0700);
}

Result<void> WritePrivateFile(const std::string& path, const std::string& content) {
  std::string temp = path + ".XXXXXX";
  int fd = mkostemp(temp.data(), O_CLOEXEC);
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

Result<void> RemoveFile(const std::string& path) {
  if (unlink(path.c_str()) != 0 && errno != ENOENT)
    return Fail("remove " + path + ": " + ErrnoText(errno));
  return {};
}

}  // namespace kelvra::platform
