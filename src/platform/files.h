// Whole small files: reading one with a size limit, and replacing one that
// holds private data (keys, settings) so it is never seen half-written.
// Paths are UTF-8.
#pragma once

#include <string>

#include "base/error.h"

namespace kelvra::platform {

// The bytes of the file at `path`, unchanged (no line-end translation).
// Errors read "open PATH: REASON" or "read PATH: REASON", the reason in the
// system's words in lower case ("no such file or directory"); more than
// `limit` bytes gives "read PATH: file is too large".
Result<std::string> ReadWholeFile(const std::string& path, size_t limit);

// Creates folder `dir` and its missing parents, each readable by the owner
// only where the system has such modes (0700). Failures are left for the
// write into the folder to report.
void MakePrivateDirs(const std::string& dir);

// Replaces the file at `path` with `content`: written to a fresh owner-only
// file (0600) beside it, then renamed over it, so a failed write leaves the
// earlier content. Errors read "open PATH: REASON" or "write PATH: REASON".
Result<void> WritePrivateFile(const std::string& path, const std::string& content);

// Removes the file at `path`; one that does not exist counts as removed.
// Errors read "remove PATH: REASON".
Result<void> RemoveFile(const std::string& path);

}  // namespace kelvra::platform
