// Files the program reads and writes on the user's behalf: small private
// files in its configuration folder, and size-capped reads of files named to
// it or found there.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"

namespace kelvra::platform {

// Which kinds of file a read accepts.
enum class FileKinds {
  // Regular files only. The file is opened without waiting, so a FIFO or a
  // device in its place can neither hold up the open nor be read endlessly.
  RegularOnly,
  // Also pipes and devices such as /dev/stdin, but not a terminal, whose
  // reads would take the user's keys; opening a FIFO waits for its writer as
  // usual.
  Any,
};

// The content of `path`, read up to `limit` + 1 bytes: a result longer than
// `limit` tells the caller the file is over it, without more of it in memory.
// Errors carry the operating system's reason in lower case: "open PATH:
// REASON" and "read PATH: REASON"; a refused kind gives "open PATH: not a
// regular file", and a terminal "open PATH: is a terminal".
Result<std::string> ReadFileCapped(const std::string& path, std::size_t limit, FileKinds kinds);

// Replaces the file at `path` with `content`, readable and writable by the
// owner only. The content goes to a fresh file beside it that is then renamed
// over `path`, so the file is never half written and never keeps an earlier
// file's looser permissions. Missing folders on the way are created for the
// owner only; when that fails, the write's error says why. Errors: "open
// PATH: REASON" when the file cannot be created, "write PATH: REASON" after.
Result<void> WritePrivateFile(const std::string& path, std::string_view content);

// Removes the file at `path`; a file that does not exist counts as removed.
// Error: "remove PATH: REASON".
Result<void> RemoveFile(const std::string& path);

}  // namespace kelvra::platform
