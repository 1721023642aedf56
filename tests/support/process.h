// Runs a program as a child process and collects what it wrote.
#pragma once

#include <sys/types.h>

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
  // When set, standard output goes to this file or device (such as
  // /dev/full) instead of being collected.
  std::string stdoutPath;
  std::string workDir;  // the child's working directory; empty: the test's
};

ProcessResult RunProcess(const std::string& program, const ProcessOptions& options);

// A child left running while a test looks at it. Its standard input stays
// open, and unwritten, until Finish, so a child that reads it waits there.
class StartedProcess {
 public:
  StartedProcess(const std::string& program, const ProcessOptions& options);
  // Kills and reaps a child that was not finished.
  ~StartedProcess();
  StartedProcess(const StartedProcess&) = delete;
  StartedProcess& operator=(const StartedProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Collects standard error until it holds `text`; false when the child
  // closed it first. Meant for children that write little to standard output
  // meanwhile.
  bool WaitForErr(const std::string& text);
  // Writes the options' stdinText, closes the input, collects the rest of
  // both outputs and waits for the child to end.
  ProcessResult Finish();

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::string input_;
  ProcessResult result_;
};

// A loopback port where connections are refused. The port stays bound (but
// never listens) for the life of the test process, so no other server started
// meanwhile can take it.
int UnusedLoopbackPort();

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
