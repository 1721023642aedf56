/*
 * Runs the Windows program under Wine and the Linux program in one shared environment, so that
 * tests can compare what they print and how they end. The two servers are started once per suite
 * and BaseEnv reads their addresses, so SetUpTestSuite must come before any run. RunExe and
 * RunLinux lay the caller's variables over that base, and ExpectSameAsLinux calls both.
 */
#include "windows/exe_fixture.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace kelvra::testing {
namespace {

std::string ExePath() {
  const char* exe = std::getenv("KELVRA_WINDOWS_EXE");
  if (exe == nullptr || *exe == '\0') throw std::runtime_error("KELVRA_WINDOWS_EXE is not set");
  // Without it Wine would make a prefix in the test's temporary HOME.
  const char* prefix = std::getenv("WINEPREFIX");
  if (prefix == nullptr || *prefix == '\0') throw std::runtime_error("WINEPREFIX is not set");
  return exe;
}

}  // namespace

std::string WineProgram() {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin";
  // The <= lets an empty last entry have its turn; the loop still ends, since start then becomes
  // size + 1. For "/a:/b" it takes the values 0, 3 and 6.
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/wine";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  throw std::runtime_error("wine is not installed");
}

std::string OnDriveZ(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  // Expects an absolute path: "/tmp/a.jpg" becomes "Z:\tmp\a.jpg".
  return "Z:" + path;
}

std::string WineAppData() {
  const char* prefix = std::getenv("WINEPREFIX");
  const passwd* user = getpwuid(getuid());
  if (prefix == nullptr || user == nullptr) throw std::runtime_error("no WINEPREFIX or user");
  return std::string(prefix) + "/drive_c/users/" + user->pw_name + "/AppData/Roaming";
}

LocalService* WindowsExe::service_ = nullptr;
ModelServer* WindowsExe::model_ = nullptr;

void WindowsExe::SetUpTestSuite() {
  service_ = new LocalService();
  model_ = new ModelServer();
}

void WindowsExe::TearDownTestSuite() {
  delete model_;
  delete service_;
}

// home_ belongs to the fixture object, which GoogleTest makes anew for each test, while the
// servers are shared.
Env WindowsExe::BaseEnv() const {
  return IsolatedEnv(home_.path(), {{"KELVRA_ENDPOINT", service_->endpoint()},
                                    {"KELVRA_KEY", LocalService::GoodKey()},
                                    {"KELVRA_AI_BASE_URL", model_->base()},
                                    {"WINEDEBUG", "-all"}});
}

ProcessResult WindowsExe::RunExe(std::vector<std::string> args, Env extra, std::string input) {
  ProcessOptions options;
  // Wine is the program started, so the exe goes in as its first argument.
  options.args = {ExePath()};
  options.args.insert(options.args.end(), args.begin(), args.end());
  options.env = BaseEnv();
  // Assigned after the base, so a test's own KELVRA_KEY replaces the good one.
  for (const auto& [name, value] : extra) options.env[name] = value;
  options.stdinText = std::move(input);
  return RunProcess(WineProgram(), options);
}

ProcessResult WindowsExe::RunLinux(std::vector<std::string> args, Env extra) {
  ProcessOptions options;
  options.args = std::move(args);
  options.env = BaseEnv();
  for (const auto& [name, value] : extra) options.env[name] = value;
  return RunProcess(KelvraBinary(), options);
}

void WindowsExe::ExpectSameAsLinux(const std::vector<std::string>& args, const Env& extra) {
  SCOPED_TRACE(::testing::PrintToString(args));
  auto windows = RunExe(args, extra);
  auto linux = RunLinux(args, extra);
  EXPECT_EQ(windows.out, linux.out);
  EXPECT_EQ(windows.err, linux.err);
  EXPECT_EQ(windows.status, linux.status);
}

}  // namespace kelvra::testing
