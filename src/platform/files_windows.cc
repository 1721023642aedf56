// Files by their UTF-16 names, in binary mode: the C runtime's text mode
// would turn CR LF into LF and stop reading at Ctrl-Z. Owner-only modes do
// not exist here; the files live in the user's own profile folder, whose
// access list already admits only the user (and the system's administrators).

#include <cerrno>

#include "base/quote.h"
#include "platform/files.h"
#include "platform/wide_windows.h"

namespace kelvra::platform {
namespace {

// The C runtime's error number for a Windows error code, so reasons read as
// on other systems ("no such file or directory").
int ErrnoOf(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_INVALID_NAME:
      return EINVAL;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    default:
      return EIO;
  }
}

std::string Reason(DWORD code) {
  return ErrnoText(ErrnoOf(code));
}

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  bool Close() {
    bool ok = CloseHandle(h_) != 0;
    h_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE h_;
};

}  // namespace

Result<std::string> ReadWholeFile(const std::string& path, size_t limit) {
  if (path.find('\0') != std::string::npos) return Fail("open " + path + ": " + ErrnoText(EINVAL));
  Handle file(CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE)
    return Fail("open " + path + ": " + Reason(GetLastError()));
  std::string content;
  char buf[1 << 16];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file.get(), buf, sizeof buf, &n, nullptr))
      return Fail("read " + path + ": " + Reason(GetLastError()));
    if (n == 0) return content;
    content.append(buf, n);
    if (content.size() > limit) return Fail("read " + path + ": file is too large");
  }
}

void MakePrivateDirs(const std::string& dir) {
  for (size_t at = dir.find_first_of("/\\", 1); at != std::string::npos;
       at = dir.find_first_of("/\\", at + 1)) {
    CreateDirectoryW(Widen(dir.substr(0, at)).c_str(), nullptr);
  }
  CreateDirectoryW(Widen(dir).c_str(), nullptr);
}

Result<void> WritePrivateFile(const std::string& path, const std::string& content) {
  const std::wstring target = Widen(path);
  const std::wstring temp = target + L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
  Handle file(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE)
    return Fail("open " + path + ": " + Reason(GetLastError()));
  DWORD err = 0;
  for (size_t done = 0; err == 0 && done < content.size();) {
    DWORD n = 0;
    const auto chunk = static_cast<DWORD>(std::min<size_t>(content.size() - done, 1 << 20));
    if (!WriteFile(file.get(), content.data() + done, chunk, &n, nullptr)) err = GetLastError();
    done += n;
  }
  if (!file.Close() && err == 0) err = GetLastError();
  if (err == 0 && !MoveFileExW(temp.c_str(), target.c_str(),
                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    err = GetLastError();
  if (err != 0) {
    DeleteFileW(temp.c_str());
    return Fail("write " + path + ": " + Reason(err));
  }
  return {};
}

Result<void> RemoveFile(const std::string& path) {
  if (!DeleteFileW(Widen(path).c_str())) {
    DWORD err = GetLastError();
    if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND)
      return Fail("remove " + path + ": " + Reason(err));
  }
  return {};
}

}  // namespace kelvra::platform
