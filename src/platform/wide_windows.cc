/*
 * Both conversions ask the system for the length first, then fill a string of exactly that size;
 * error texts are fetched as UTF-16 and go through Narrow.
 */
#include "platform/wide_windows.h"

#include <io.h>

namespace kelvra::platform {

std::wstring Widen(std::string_view text) {
  // The conversion call treats a zero length as an error, so empty text returns early.
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), n);
  return out;
}

std::string Narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), n, nullptr, nullptr);
  return out;
}

HANDLE HandleOf(int fd) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

std::string WindowsErrorText(DWORD code) {
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // If the system has no text for the code, n is 0 and the result is just "error N".
  std::wstring message(text != nullptr ? text : L"", n);
  LocalFree(text);
  // System messages end in a full stop and a line break: code 5 gives "error 5: Access is denied".
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L'.' || message.back() == L' '))
    message.pop_back();
  std::string out = "error " + std::to_string(code);
  return message.empty() ? out : out + ": " + Narrow(message);
}

}  // namespace kelvra::platform
