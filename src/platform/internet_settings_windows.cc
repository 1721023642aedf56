// Read from the registry values themselves: WinHttpGetIEProxyConfigForCurrentUser
// reads only the binary DefaultConnectionSettings under Wine, so it misses
// values written by reg.exe or by policy scripts, and would cost another DLL.
#include "platform/internet_settings.h"
#include "platform/wide_windows.h"

namespace kelvra::platform {
namespace {

constexpr wchar_t kKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

DWORD DwordValue(const wchar_t* name) {
  DWORD value = 0;
  DWORD size = sizeof(value);
  if (RegGetValueW(HKEY_CURRENT_USER, kKey, name, RRF_RT_REG_DWORD, nullptr, &value, &size) !=
      ERROR_SUCCESS)
    return 0;
  return value;
}

// A string value, "" when it is missing or not a string.
std::string StringValue(const wchar_t* name) {
  DWORD size = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, kKey, name, RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
      ERROR_SUCCESS)
    return "";
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (RegGetValueW(HKEY_CURRENT_USER, kKey, name, RRF_RT_REG_SZ, nullptr, value.data(), &size) !=
      ERROR_SUCCESS)
    return "";
  value.resize(size / sizeof(wchar_t));
  while (!value.empty() && value.back() == L'\0') value.pop_back();
  return Narrow(value);
}

}  // namespace

std::optional<InternetProxy> UserInternetProxy() {
  if (DwordValue(L"ProxyEnable") == 0) return std::nullopt;
  return InternetProxy{.server = StringValue(L"ProxyServer"),
                       .bypass = StringValue(L"ProxyOverride")};
}

}  // namespace kelvra::platform
