/*
 * Spawns a child with its standard streams on pipes, a file or a pseudo-terminal, and collects
 * what it writes. The constructor hands the parent's ends to a pump thread, which appends to
 * result_ under mu_ and signals outputGrew_; the waiting methods sleep on that condition or join
 * the thread, and Wait reaps the child. heldInput_ and ended_ are used without the lock, so one
 * thread must drive each object. The other functions prepare a child's surroundings: its
 * environment, a temporary folder, and loopback ports that stay bound.
 */
#include "support/process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <utility>

extern char** environ;

namespace kelvra::testing {
namespace {

// Begins with the test's own variables, or just PATH under clearEnv, and applies options.env last,
// so an override or removal there wins even for PATH.
std::vector<std::string> BuildEnv(const ProcessOptions& options) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    auto eq = entry.find('=');
    std::string name = entry.substr(0, eq);
    if (!options.clearEnv || name == "PATH") vars[name] = entry.substr(eq + 1);
  }
  for (const auto& [name, value] : options.env) {
    if (value)
      vars[name] = *value;
    else
      vars.erase(name);
  }
  std::vector<std::string> out;
  for (const auto& [name, value] : vars) out.push_back(name + "=" + value);
  return out;
}

// The pointers reach into `strings`, which must stay alive and unchanged while they are used; the
// final nullptr marks the end of the array for the spawn call.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Feeds stdin and drains stdout and stderr together so no pipe fills up;
// `sink` gets each piece of output (0 for stdout, 1 for stderr).
void Pump(int in, int out, int err, const std::string& input,
          const std::function<void(int, std::string_view)>& sink) {
  size_t written = 0;
  // With nothing to feed, the input is closed at once, so a child that reads it gets end of file
  // instead of waiting.
  if (input.empty()) close(in), in = -1;
  char buf[65536];
  while (out >= 0 || err >= 0) {
    // poll skips negative descriptors, so a finished stream can keep its place and the indexes
    // stay fixed.
    pollfd fds[3] = {{out, POLLIN, 0}, {err, POLLIN, 0}, {in, POLLOUT, 0}};
    if (poll(fds, 3, -1) < 0 && errno != EINTR) break;
    for (int k = 0; k < 2; ++k) {
      // Any event leads to a read, not just POLLIN: a closed pipe may report only POLLHUP, and the
      // read that then returns 0 is what closes this end and lets the loop finish.
      if (fds[k].fd < 0 || fds[k].revents == 0) continue;
      ssize_t n = read(fds[k].fd, buf, sizeof buf);
      if (n > 0)
        sink(k, std::string_view(buf, static_cast<size_t>(n)));
      else
        close(fds[k].fd), (k == 0 ? out : err) = -1;
    }
    if (in >= 0 && fds[2].revents != 0) {
      ssize_t n = write(in, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      if (n <= 0 || written == input.size()) close(in), in = -1;
    }
  }
  if (in >= 0) close(in);
}

// A pseudo-terminal of the given size whose output is passed on unchanged:
// the master end for the test to read, the other end for the child.
std::pair<int, int> OpenTerminal(int columns, int rows) {
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
    throw std::runtime_error("no pseudo-terminal");
  int child = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (child < 0) throw std::runtime_error("cannot open the pseudo-terminal");
  termios mode{};
  tcgetattr(child, &mode);
  // With OPOST off, "a\n" reaches the master as those two bytes and not as "a\r\n".
  mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  tcsetattr(child, TCSANOW, &mode);
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  ioctl(child, TIOCSWINSZ, &size);
  return {master, child};
}

}  // namespace

ProcessResult RunProcess(const std::string& program, const ProcessOptions& options) {
  return ChildProcess(program, options).WaitWithin(options.deadline);
}

ChildProcess::ChildProcess(const std::string& program, const ProcessOptions& options)
    : program_(program) {
  int inPipe[2], outPipe[2], errPipe[2];
  // O_CLOEXEC keeps these ends from leaking into other children, where a stray write end would
  // hold off end of file. The copies that dup2 makes for this child do not carry the flag.
  if (pipe2(inPipe, O_CLOEXEC) || pipe2(outPipe, O_CLOEXEC) || pipe2(errPipe, O_CLOEXEC)) {
    throw std::runtime_error("pipe failed");
  }
  // A child may exit without reading its input; the write in Pump must then fail with EPIPE
  // instead of killing the test process.
  signal(SIGPIPE, SIG_IGN);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.stdinPath.empty()) {
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, options.stdinPath.c_str(), O_RDONLY, 0);
  }
  if (options.terminalColumns > 0) {
    // The terminal's two ends take over the pipe's slots, so the redirection, closing and pumping
    // below work the same for both.
    close(outPipe[0]), close(outPipe[1]);
    std::tie(outPipe[0], outPipe[1]) = OpenTerminal(options.terminalColumns, options.terminalRows);
  }
  if (options.stdoutPath.empty())
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, options.stdoutPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  if (!options.workDir.empty())
    posix_spawn_file_actions_addchdir_np(&actions, options.workDir.c_str());
  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), options.args.begin(), options.args.end());
  std::vector<std::string> envStrings = BuildEnv(options);
  auto argv = Pointers(argStrings);
  auto envp = Pointers(envStrings);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its copies of the child's ends: with a write end still open here, the
  // pump would never see end of file.
  close(inPipe[0]), close(outPipe[1]), close(errPipe[1]);
  // posix_spawn returns the error number itself, so strerror gets rc and not errno.
  if (rc != 0) {
    close(inPipe[1]), close(outPipe[0]), close(errPipe[0]);
    throw std::runtime_error("spawn " + program + ": " + std::strerror(rc));
  }
  pid_ = pid;
  int in = inPipe[1];
  // Pump receives -1 and leaves the input alone; heldInput_ now owns the descriptor until Wait or
  // WaitWithin closes it.
  if (options.holdInput) heldInput_ = std::exchange(in, -1);
  pump_ = std::thread([this, in, out = outPipe[0], err = errPipe[0], input = options.stdinText] {
    Pump(in, out, err, input, [this](int k, std::string_view bytes) {
      std::scoped_lock lock(mu_);
      (k == 0 ? result_.out : result_.err).append(bytes);
      outputGrew_.notify_all();
    });
    // Set only after Pump has returned, so whoever sees streamsClosed_ also finds the complete
    // output in result_.
    std::scoped_lock lock(mu_);
    streamsClosed_ = true;
    outputGrew_.notify_all();
  });
}

ChildProcess::~ChildProcess() {
  // Destroying a joinable std::thread ends the process, so even a child that has already exited
  // must pass through Wait, which joins pump_.
  if (!ended_) {
    kill(pid_, SIGKILL);
    Wait();
  }
}

void ChildProcess::Signal(int signal) const {
  // Meant for a child that Wait has not yet reaped; afterwards its pid may belong to another
  // process.
  kill(pid_, signal);
}

std::string ChildProcess::OutSoFar() const {
  std::scoped_lock lock(mu_);
  return result_.out;
}

// Text that arrived before the call counts too. Both streams share one condition, so output on the
// other one also wakes this wait and the search simply runs again.
bool ChildProcess::WaitFor(std::string ProcessResult::*stream, const std::string& text) {
  std::unique_lock lock(mu_);
  auto holds = [&] { return (result_.*stream).find(text) != std::string::npos; };
  outputGrew_.wait(lock, [&] { return streamsClosed_ || holds(); });
  // Searched once more because the wait also ends when the streams close, and the last piece may
  // have brought the text.
  return holds();
}

ProcessResult ChildProcess::Wait() {
  // The join and waitpid can be done only once; later calls skip them and return the stored
  // result.
  if (!ended_) {
    if (heldInput_ >= 0) close(std::exchange(heldInput_, -1));
    // The join comes first so that all output is in; the child may still run after closing its
    // streams, and waitpid waits for that.
    pump_.join();
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // "exit 3" gives 3, while death by SIGKILL, signal 9, gives 128 + 9 = 137.
    result_.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    ended_ = true;
  }
  std::scoped_lock lock(mu_);
  return result_;
}

ProcessResult ChildProcess::WaitWithin(std::chrono::milliseconds deadline) {
  // Closed before the clock starts, or a child reading its held input would sit there until the
  // deadline.
  if (heldInput_ >= 0) close(std::exchange(heldInput_, -1));
  bool inTime = false;
  {
    std::unique_lock lock(mu_);
    inTime = outputGrew_.wait_for(lock, deadline, [&] { return streamsClosed_; });
  }
  if (inTime) return Wait();
  kill(pid_, SIGKILL);
  ProcessResult printed = Wait();
  throw std::runtime_error(program_ + " still ran after " + std::to_string(deadline.count()) +
                           " ms and was killed; it printed:\n--- stdout\n" + printed.out +
                           "\n--- stderr\n" + printed.err);
}

namespace {

// Binds without listening, so connections there are refused; the socket is
// deliberately left open for the life of the process.
int BoundSocket(sockaddr_in& addr) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  // When `addr` asks for port 0 the kernel picks one, and getsockname writes the chosen number
  // back for the caller.
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return fd;
}

}  // namespace

int UnusedLoopbackPort() {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (BoundSocket(addr) < 0) throw std::runtime_error("no loopback port to hold");
  return ntohs(addr.sin_port);
}

bool HoldLoopbackPort(const std::string& address, int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  // An address that is not dotted IPv4 also gives false, like a taken port.
  if (inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) return false;
  return BoundSocket(addr) >= 0;
}

std::string KelvraBinary() {
  const char* path = std::getenv("KELVRA_BINARY");
  return path ? path : KELVRA_DEFAULT_BINARY;
}

const std::vector<std::string>& OutsideVariables() {
  static const std::vector<std::string> names = {"XDG_CONFIG_HOME",
                                                 "DBUS_SESSION_BUS_ADDRESS",
                                                 "NO_COLOR",
                                                 "KELVRA_KEY",
                                                 "KELVRA_ENDPOINT",
                                                 "KELVRA_BROWSER",
                                                 "KELVRA_AI_BASE_URL",
                                                 "KELVRA_PROVIDER",
                                                 "KELVRA_OLLAMA_NUM_CTX",
                                                 "KELVRA_AI_KEY",
                                                 "ANTHROPIC_API_KEY",
                                                 "OPENAI_API_KEY",
                                                 "GEMINI_API_KEY",
                                                 "GOOGLE_API_KEY",
                                                 "http_proxy",
                                                 "HTTP_PROXY",
                                                 "https_proxy",
                                                 "HTTPS_PROXY",
                                                 "all_proxy",
                                                 "ALL_PROXY",
                                                 "no_proxy",
                                                 "NO_PROXY",
                                                 "SSL_CERT_FILE",
                                                 "SSL_CERT_DIR",
                                                 "CURL_CA_BUNDLE"};
  return names;
}

Env IsolatedEnv(const std::string& home, const Env& set) {
  Env env = {{"HOME", home}};
  // The names stay in the map as nullopt because BuildEnv would otherwise let the test's own
  // values through. `set` comes last, so a test can bring back KELVRA_KEY or replace HOME.
  for (const auto& name : OutsideVariables()) env[name] = std::nullopt;
  for (const auto& [name, value] : set) env[name] = value;
  return env;
}

TempDir::TempDir() {
  // mkdtemp replaces the X's in place, hence the writable string, whose final text becomes path_.
  std::string tmpl = (std::filesystem::temp_directory_path() / "kelvra-test-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace kelvra::testing
