// Runs a program as a child process and collects what it wrote.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kelvra::testing {

struct ProcessResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 128 + signal number
};

struct ProcessOptions {
  std::vector<std::string> args;                          // without the program
  std::map<std::string, std::optional<std::string>> env;  // nullopt removes a variable
  std::string stdinText;
  bool clearEnv = false;  // start from an empty environment (PATH kept)
  // A bound against hanging: past it the child is killed.
  std::chrono::milliseconds deadline = std::chrono::seconds(120);
};

// Runs `program` to its end. A child still running at the deadline is killed
// and the call throws, naming the program and quoting what it printed.
ProcessResult RunProcess(const std::string& program, const ProcessOptions& options);

// A loopback port where connections are refused. The port stays bound (but
// never listens) for the life of the test process, so no other server started
// meanwhile can take it.
int UnusedLoopbackPort();
// The same for a chosen loopback address and port (e.g. "127.0.0.11", 11434);
// false when that port is already taken there.
bool HoldLoopbackPort(const std::string& address, int port);

// The kelvra binary under test (set by the build).
std::string KelvraBinary();

// A fresh temporary directory, removed when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace kelvra::testing
