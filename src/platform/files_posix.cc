/*
 * Reads and replaces files through plain descriptors, turning each failed call's errno into an
 * error that names the action and the path. Reads check the opened descriptor rather than the
 * path, so the file checked is the file read. Writes go through a temporary file in the target's
 * folder, in the order write, flush, close, rename.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "base/quote.h"
#include "platform/files.h"

namespace kelvra::platform {
namespace {

// Closes a descriptor on every way out of a function.
class FdCloser {
 public:
  explicit FdCloser(int fd) : fd_(fd) {}
  ~FdCloser() { ::close(fd_); }
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;

 private:
  int fd_;
};

std::unexpected<Error> OsFailure(const char* action, const std::string& path, int err) {
  return Fail(std::string(action) + " " + path + ": " + ErrnoText(err));
}

// A C path would end at a NUL, naming some other file.
bool HoldsNul(const std::string& path) {
  return path.contains('\0');
}

// Like `mkdir -p` for the folders above `path`; existing ones stay as they are.
void MakeParentFolders(const std::string& path) {
  // The search starts at 1 to skip the root slash: "/a/b/f" makes "/a", then "/a/b". Failures are
  // ignored here because creating the file afterwards reports them.
  for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
    (void)::mkdir(path.substr(0, at).c_str(), 0700);
}

// Writes all of `content`, then flushes it to the disk; 0 or the errno.
int WriteAll(int fd, std::string_view content) {
  while (!content.empty()) {
    ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // A write may take only part of the content; the rest goes in the next round.
    content.remove_prefix(static_cast<size_t>(n));
  }
  // Flushing before the caller's rename keeps the new name from pointing at content that has not
  // reached the disk.
  return ::fsync(fd) == 0 ? 0 : errno;
}

}  // namespace

Result<std::string> ReadFileCapped(const std::string& path, std::size_t limit, FileKinds kinds) {
  if (HoldsNul(path)) return OsFailure("open", path, EINVAL);
  const bool regularOnly = kinds == FileKinds::RegularOnly;
  // O_NOCTTY keeps a terminal opened here from becoming the process's controlling one.
  int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | (regularOnly ? O_NONBLOCK : 0);
  int fd = -1;
  do {
    fd = ::open(path.c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return OsFailure("open", path, errno);
  FdCloser closer(fd);
  struct stat st {};
  const bool known = ::fstat(fd, &st) == 0;
  if (regularOnly && !(known && S_ISREG(st.st_mode)))
    return Fail("open " + path + ": not a regular file");
  if (::isatty(fd)) return Fail("open " + path + ": is a terminal");

  std::string content;
  // The reported size only sets the first allocation, capped at `limit` + 1; the loop below
  // decides how much is read.
  if (known && S_ISREG(st.st_mode) && st.st_size > 0)
    content.reserve(std::min(static_cast<size_t>(st.st_size), limit) + 1);
  char buf[1 << 16];
  while (content.size() <= limit) {
    // With a limit of 10 and 8 bytes held, at most 3 more are asked for, so the result stops at
    // 11.
    size_t want = std::min(sizeof buf, limit + 1 - content.size());
    ssize_t n = ::read(fd, buf, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return OsFailure("read", path, errno);
    if (n == 0) break;
    content.append(buf, static_cast<size_t>(n));
  }
  return content;
}

Result<void> WritePrivateFile(const std::string& path, std::string_view content) {
  if (HoldsNul(path)) return OsFailure("open", path, EINVAL);
  MakeParentFolders(path);
  std::string temp = path + ".XXXXXX";
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return OsFailure("open", path, errno);
  // mkostemp's 0600 is still cut by the umask.
  int err = ::fchmod(fd, 0600) == 0 ? WriteAll(fd, content) : errno;
  // A close can report a late write error, but an earlier error is kept as the cause.
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && std::rename(temp.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    return OsFailure("write", path, err);
  }
  return {};
}

Result<void> RemoveFile(const std::string& path) {
  if (HoldsNul(path)) return OsFailure("remove", path, EINVAL);
  // ENOENT also covers a missing parent folder, which counts as removed too.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return OsFailure("remove", path, errno);
  return {};
}

}  // namespace kelvra::platform
