/*
 * Launches a Node script and takes its address from the first line it prints; a small socket
 * client then talks to such servers. Start serves both the constructor, which passes port 0, and
 * KillAndRestart, which passes the port cut out of url_. HttpExchange shares no state with the
 * class and opens one connection per call.
 */
#include "support/node_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <iostream>
#include <stdexcept>

namespace kelvra::testing {

NodeServer::NodeServer(const std::string& script, std::vector<std::string> flags)
    : script_(script), flags_(std::move(flags)) {
  Start("0");
}

void NodeServer::Start(const std::string& port) {
  ProcessOptions options;
  options.args = {"node", KELVRA_SOURCE_DIR "/localservice/" + script_, "--port", port};
  options.args.insert(options.args.end(), flags_.begin(), flags_.end());
  // posix_spawn does not search PATH, so env is started by its full path and finds node.
  node_ = std::make_unique<ChildProcess>("/usr/bin/env", options);
  const std::string announced = "listening on ";
  if (!node_->WaitForOut("\n")) {
    ProcessResult ended = node_->Wait();
    throw std::runtime_error(script_ + " did not start: " + ended.out + ended.err);
  }
  // More than one line may have arrived by now, so the text is cut at the first newline.
  const std::string out = node_->OutSoFar();
  const std::string line = out.substr(0, out.find('\n'));
  if (!line.starts_with(announced)) throw std::runtime_error(script_ + " did not start: " + line);
  url_ = line.substr(announced.size());
}

void NodeServer::KillAndRestart() {
  node_->Signal(SIGKILL);
  (void)node_->Wait();
  std::string hostPort = url_.substr(url_.find("//") + 2);
  hostPort = hostPort.substr(0, hostPort.find('/'));
  // A copy, because Start overwrites url_.
  const std::string before = url_;
  Start(hostPort.substr(hostPort.rfind(':') + 1));
  if (url_ != before) throw std::runtime_error(script_ + " came back at " + url_);
}

NodeServer::~NodeServer() {
  node_->Signal(SIGTERM);
  const std::string err = node_->Wait().err;
  if (!err.empty()) std::cerr << script_ << ": " << err;
}

std::string HttpExchange(const std::string& base, const std::string& method,
                         const std::string& path) {
  std::string hostPort = base.substr(base.find("//") + 2);
  hostPort = hostPort.substr(0, hostPort.find('/'));
  const int port = std::stoi(hostPort.substr(hostPort.rfind(':') + 1));
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    throw std::runtime_error("cannot reach " + base);
  }
  // Connection: close makes the server end the stream, so reading until end of file below collects
  // the whole response.
  std::string request = method + " " + path + " HTTP/1.0\r\nHost: " + hostPort +
                        "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  if (write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
    close(fd);
    throw std::runtime_error("short write");
  }
  std::string response;
  char buf[65536];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
    response.append(buf, static_cast<size_t>(n));
  close(fd);
  auto body = response.find("\r\n\r\n");
  // The status line goes away with the headers, so an error answer returns its body like any
  // other.
  return body == std::string::npos ? "" : response.substr(body + 4);
}

}  // namespace kelvra::testing
