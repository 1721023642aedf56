// UTF-8 and UTF-16 text, and the handles behind C runtime descriptors: the
// small helpers every Windows file of this folder shares.
#pragma once

#include <windows.h>
#include <winsock2.h>

#include <string>
#include <string_view>

namespace kelvra::platform {

// UTF-8 to UTF-16; a malformed byte becomes U+FFFD.
std::wstring Widen(std::string_view text);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Narrow(std::wstring_view text);

// The OS handle behind a C runtime descriptor, or INVALID_HANDLE_VALUE.
HANDLE HandleOf(int fd);

// "error N: TEXT" for a Windows error code, in the system's words.
std::string WindowsErrorText(DWORD code);

}  // namespace kelvra::platform
