#include "platform/environment.h"
#include "platform/wide_windows.h"

namespace {

struct CrtStartupInfo {
  int newMode;
};

}  // namespace

// The C runtime's own parser of the wide command line, the one a wmain program
// gets its arguments from. Not in MinGW's headers; msvcrt exports it. Taking it
// rather than CommandLineToArgvW spares every start loading shell32.
extern "C" int __cdecl __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** env, int glob,
                                      CrtStartupInfo* info);

namespace kelvra::platform {

std::optional<std::string> GetEnv(const char* name) {
  const std::wstring wideName = Widen(name);
  SetLastError(ERROR_SUCCESS);  // an empty value also answers 0
  DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (size == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  // The value may change between the two calls: ask until it fits.
  for (;;) {
    std::wstring value(size, L'\0');
    DWORD n = GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
    if (n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    if (n < size) {
      value.resize(n);
      return Narrow(value);
    }
    size = n;
  }
}

std::vector<std::string> Arguments(int, char**) {
  int count = 0;
  wchar_t** wide = nullptr;
  wchar_t** environment = nullptr;
  CrtStartupInfo info{0};
  if (__wgetmainargs(&count, &wide, &environment, 0, &info) != 0 || wide == nullptr) return {};
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) args.push_back(Narrow(wide[i]));
  return args;
}

}  // namespace kelvra::platform
