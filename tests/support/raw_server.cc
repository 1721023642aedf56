/*
 * Sends canned bytes to loopback clients from a single thread. The constructor listens before that
 * thread starts, so a client can connect as soon as it returns. Serve takes one connection at a
 * time and passes it to Answer, or parks it in held_ when deaf_ is set. A byte in the stop_ pipe
 * ends the loop, and the destructor joins the thread before touching held_ or closing descriptors.
 */
#include "support/raw_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace kelvra::testing {
namespace {

constexpr auto kPause = std::chrono::milliseconds(300);

// Reads the request's header and its Content-Length worth of body.
void ReadRequest(int fd) {
  std::string got;
  char buf[4096];
  for (;;) {
    auto end = got.find("\r\n\r\n");
    if (end != std::string::npos) {
      auto at = got.find("Content-Length: ");
      size_t length = at == std::string::npos || at > end ? 0 : std::atoi(got.c_str() + at + 16);
      // With the blank line found at 100 and "Content-Length: 5", the request is whole at 100 + 4
      // + 5 = 109 bytes; without that header the length is 0.
      if (got.size() >= end + 4 + length) return;
    }
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return;
    got.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace

RawServer::RawServer(std::vector<std::string> parts) : parts_(std::move(parts)) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener_, 8) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      pipe2(stop_, O_CLOEXEC) != 0) {
    throw std::runtime_error("raw server: cannot listen");
  }
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

std::unique_ptr<RawServer> RawServer::Deaf() {
  // Set before anyone knows the port, so before any connection.
  auto server = std::make_unique<RawServer>(std::vector<std::string>{});
  server->deaf_ = true;
  return server;
}

RawServer::~RawServer() {
  (void)!write(stop_[1], "x", 1);
  thread_.join();
  for (int fd : held_) close(fd);
  close(listener_);
  close(stop_[0]);
  close(stop_[1]);
}

void RawServer::Serve() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    // The stop pipe is looked at only between connections, so an answer under way is finished
    // first.
    if (poll(fds, 2, -1) < 0 || fds[1].revents != 0) return;
    int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++connections_;
    if (deaf_) {
      held_.push_back(fd);
      continue;
    }
    Answer(fd);
    close(fd);
  }
}

void RawServer::Answer(int fd) const {
  ReadRequest(fd);
  for (size_t i = 0; i < parts_.size(); ++i) {
    if (i > 0) std::this_thread::sleep_for(kPause);
    if (write(fd, parts_[i].data(), parts_[i].size()) < 0) return;
  }
  // Signals end of stream after the last part, even when a Content-Length promised more.
  shutdown(fd, SHUT_WR);
}

}  // namespace kelvra::testing
