/*
 * Joins the arguments into the single command line Windows takes, quoted so that the C runtime's
 * splitting rules give them back unchanged, then starts the program detached. The web-page opener
 * names its program by full path when it can, which skips the search.
 */
#include "platform/command_line_windows.h"
#include "platform/launch.h"
#include "platform/wide_windows.h"

namespace kelvra::platform {

std::wstring QuoteWindowsArgument(const std::wstring& arg) {
  // An empty argument must go on to be quoted, or it would vanish from the line.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    // Backslashes count only before a quote: doubled there, the quote escaped.
    out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    out += c;
  }
  out.append(slashes * 2, L'\\');
  return out + L"\"";
}

Result<void> StartDetached(const std::vector<std::string>& argv) {
  if (argv.empty()) return Fail("start: no program");
  std::wstring line;
  for (const auto& arg : argv)
    line += (line.empty() ? L"" : L" ") + QuoteWindowsArgument(Widen(arg));
  // A full path is started as it is, never looked up (the working folder
  // comes first in that search).
  const std::wstring program = Widen(argv[0]);
  const bool fullPath = program.size() > 2 && program[1] == L':' && program[2] == L'\\';
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into the command line, so it gets the string's own buffer.
  if (!CreateProcessW(fullPath ? program.c_str() : nullptr, line.data(), nullptr, nullptr, FALSE,
                      DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &si, &pi)) {
    return Fail("start " + argv[0] + ": " + WindowsErrorText(GetLastError()));
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return {};
}

std::vector<std::string> UrlOpenerCommand() {
  wchar_t system[MAX_PATH];
  UINT n = GetSystemDirectoryW(system, MAX_PATH);
  // With too small a buffer, n is the size needed and the buffer holds no path.
  std::string folder = n > 0 && n < MAX_PATH ? Narrow(std::wstring_view(system, n)) : "";
  std::string program = folder.empty() ? "rundll32" : folder + "\\rundll32.exe";
  return {program, "url.dll,FileProtocolHandler"};
}

}  // namespace kelvra::platform
