// The user's skill files found and read under a configuration folder whose
// name is not ASCII, as for a Windows user called Zoë.
#include <windows.h>

#include <gtest/gtest.h>

#include "cli/agentcmd/agentcmd.h"
#include "platform/files.h"

namespace kelvra::cli {
namespace {

std::wstring TempPath() {
  wchar_t base[MAX_PATH];
  GetTempPathW(MAX_PATH, base);
  // GetTempPathW returns a path ending in a backslash, so the name is appended directly; the
  // process id keeps concurrent runs apart.
  return std::wstring(base) + L"kelvra-Zoë-中-" + std::to_wstring(GetCurrentProcessId());
}

TEST(Skills, FoundUnderANonAsciiConfigurationFolder) {
  const std::wstring root = TempPath();
  const std::string skills = [&] {
    // Given length -1, the first call returns the byte count including the terminating NUL, which
    // sizes the buffer for the second.
    std::string utf8(static_cast<size_t>(WideCharToMultiByte(CP_UTF8, 0, root.c_str(), -1, nullptr,
                                                             0, nullptr, nullptr)),
                     '\0');
    WideCharToMultiByte(CP_UTF8, 0, root.c_str(), -1, utf8.data(), static_cast<int>(utf8.size()),
                        nullptr, nullptr);
    utf8.pop_back();  // the terminating NUL
    return utf8 + "\\kelvra\\skills\\";
  }();
  // b is written before a, yet "first" is expected first, so creation order would not pass.
  ASSERT_TRUE(platform::WritePrivateFile(skills + "b-ß.md", "second"));
  ASSERT_TRUE(platform::WritePrivateFile(skills + "a-中.md", "first"));
  ASSERT_TRUE(platform::WritePrivateFile(skills + "notes.txt", "not a skill"));

  wchar_t saved[4096];
  const DWORD n = GetEnvironmentVariableW(L"APPDATA", saved, 4096);
  SetEnvironmentVariableW(L"APPDATA", root.c_str());
  const auto found = loadSkills();
  // n is 0 when nothing was read and at least 4096 when the value did not fit; nullptr then
  // removes the variable.
  SetEnvironmentVariableW(L"APPDATA", n > 0 && n < 4096 ? saved : nullptr);

  EXPECT_EQ(found, (std::vector<std::string>{"first", "second"}));
  for (const char* name : {"b-ß.md", "a-中.md", "notes.txt"})
    (void)platform::RemoveFile(skills + name);
  // RemoveDirectoryW only removes empty folders, so the files go first, then the folders from the
  // innermost out to root itself.
  for (const wchar_t* dir : {L"\\kelvra\\skills", L"\\kelvra", L""})
    RemoveDirectoryW((root + dir).c_str());
}

}  // namespace
}  // namespace kelvra::cli
