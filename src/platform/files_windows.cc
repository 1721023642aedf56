// Files by their UTF-16 names, in binary mode: the C runtime's text mode
// would turn CR LF into LF and stop reading at Ctrl-Z. Owner-only modes do
// not exist here; the files live in the user's own profile folder, whose
// access list already admits only the user (and the system's administrators).

#include <algorithm>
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

// A C path would end at a NUL, naming some other file.
bool HoldsNul(const std::string& path) {
  return path.find('\0') != std::string::npos;
}

std::unexpected<Error> OsFailure(const char* action, const std::string& path, DWORD code) {
  return Fail(std::string(action) + " " + path + ": " + Reason(code));
}

// Like `mkdir -p` for the folders above `path`; existing ones stay as they are.
void MakeParentFolders(const std::string& path) {
  for (size_t at = path.find_first_of("/\\", 1); at != std::string::npos;
       at = path.find_first_of("/\\", at + 1)) {
    CreateDirectoryW(Widen(path.substr(0, at)).c_str(), nullptr);
  }
}

// Writes all of `content`, then flushes it to the disk; the reason of a
// failure or ERROR_SUCCESS.
DWORD WriteAll(HANDLE file, std::string_view content) {
  while (!content.empty()) {
    DWORD n = 0;
    const auto chunk = static_cast<DWORD>(std::min<size_t>(content.size(), 1 << 20));
    if (!WriteFile(file, content.data(), chunk, &n, nullptr)) return GetLastError();
    if (n == 0) return ERROR_WRITE_FAULT;
    content.remove_prefix(n);
  }
  return FlushFileBuffers(file) ? ERROR_SUCCESS : GetLastError();
}

}  // namespace

Result<std::string> ReadFileCapped(const std::string& path, std::size_t limit, FileKinds kinds) {
  if (HoldsNul(path)) return Fail("open " + path + ": " + ErrnoText(EINVAL));
  Handle file(CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return OsFailure("open", path, GetLastError());
  // A pipe, the console or a device named as a file is refused before any
  // read could wait on it.
  if (kinds == FileKinds::RegularOnly && GetFileType(file.get()) != FILE_TYPE_DISK)
    return Fail("open " + path + ": not a regular file");
  if (DWORD mode = 0; GetConsoleMode(file.get(), &mode))
    return Fail("open " + path + ": is a terminal");
  std::string content;
  char buf[1 << 16];
  while (content.size() <= limit) {
    DWORD n = 0;
    const auto want = static_cast<DWORD>(std::min(sizeof buf, limit + 1 - content.size()));
    if (!ReadFile(file.get(), buf, want, &n, nullptr)) {
      // The writer closing its end of a pipe is the end of the file.
      if (GetLastError() == ERROR_BROKEN_PIPE) break;
      return OsFailure("read", path, GetLastError());
    }
    if (n == 0) break;
    content.append(buf, n);
  }
  return content;
}

Result<void> WritePrivateFile(const std::string& path, std::string_view content) {
  if (HoldsNul(path)) return Fail("open " + path + ": " + ErrnoText(EINVAL));
  MakeParentFolders(path);
  const std::wstring target = Widen(path);
  const std::wstring temp = target + L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
  Handle file(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return OsFailure("open", path, GetLastError());
  DWORD err = WriteAll(file.get(), content);
  if (!file.Close() && err == ERROR_SUCCESS) err = GetLastError();
  if (err == ERROR_SUCCESS && !MoveFileExW(temp.c_str(), target.c_str(),
                                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    err = GetLastError();
  if (err != ERROR_SUCCESS) {
    DeleteFileW(temp.c_str());
    return OsFailure("write", path, err);
  }
  return {};
}

Result<void> RemoveFile(const std::string& path) {
  if (HoldsNul(path)) return Fail("remove " + path + ": " + ErrnoText(EINVAL));
  if (!DeleteFileW(Widen(path).c_str())) {
    DWORD err = GetLastError();
    if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND)
      return OsFailure("remove", path, err);
  }
  return {};
}

}  // namespace kelvra::platform
