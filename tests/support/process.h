// Runs a program as a child process and collects what it wrote.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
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
  // When set, standard input is this file (say, /dev/null) instead of a pipe
  // carrying stdinText.
  std::string stdinPath;
  // When above 0, standard output is a pseudo-terminal of this many columns
  // and rows (line feeds not translated) instead of a pipe.
  int terminalColumns = 0;
  int terminalRows = 0;
  // When set, standard output goes to this file or device (such as
  // /dev/full) instead of being collected.
  std::string stdoutPath;
  std::string workDir;  // the child's working directory; empty: the test's
  // Standard input stays open, and unwritten, until Wait, so a child that
  // reads it waits there (stdinText is not used).
  bool holdInput = false;
  // A bound against hanging: past it RunProcess kills the child.
  std::chrono::milliseconds deadline = std::chrono::seconds(120);
};

// Runs `program` to its end. A child still running at the deadline is killed
// and the call throws, naming the program and quoting what it printed.
ProcessResult RunProcess(const std::string& program, const ProcessOptions& options);

// A child process that runs while the test goes on: its output is collected
// as it comes, and it can be sent signals.
class ChildProcess {
 public:
  // Starts `program`; throws when it cannot be started.
  ChildProcess(const std::string& program, const ProcessOptions& options);
  // Kills the child if it still runs.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  int pid() const { return pid_; }
  void Signal(int signal) const;
  // Wait until standard error (or output) holds `text`; false when the
  // child closed its streams first.
  bool WaitForErr(const std::string& text) { return WaitFor(&ProcessResult::err, text); }
  bool WaitForOut(const std::string& text) { return WaitFor(&ProcessResult::out, text); }
  // What it has written to standard output so far.
  std::string OutSoFar() const;
  // Waits for it to end: all it wrote, and its status.
  ProcessResult Wait();
  // The same within `deadline`; past it the child is killed and the call
  // throws, naming the program and quoting what it printed.
  ProcessResult WaitWithin(std::chrono::milliseconds deadline);

 private:
  bool WaitFor(std::string ProcessResult::*stream, const std::string& text);

  std::string program_;
  int pid_ = -1;
  int heldInput_ = -1;
  bool ended_ = false;
  bool streamsClosed_ = false;
  std::thread pump_;
  mutable std::mutex mu_;
  std::condition_variable outputGrew_;
  ProcessResult result_;
};

// A loopback port where connections are refused. The port stays bound (but
// never listens) for the life of the test process, so no other server started
// meanwhile can take it.
int UnusedLoopbackPort();
// The same for a chosen loopback address and port (e.g. "127.0.0.11", 11434);
// false when that port is already taken there.
bool HoldLoopbackPort(const std::string& address, int port);

// The kelvra binary under test (set by the build).
std::string KelvraBinary();

using Env = std::map<std::string, std::optional<std::string>>;

// Variables of the person running the tests that would change what kelvra
// does: config folder, session bus (and so the desktop keyring), colour,
// service and model settings, keys and proxies.
const std::vector<std::string>& OutsideVariables();

// The environment for running the binary: HOME set to `home` (configuration
// under its .config), every outside variable removed, then `set` applied
// (where nullopt removes a variable, as elsewhere).
Env IsolatedEnv(const std::string& home, const Env& set = {});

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
