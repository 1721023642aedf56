// A loopback server that answers with exact bytes, for answers no server
// library would send (a body shorter than its Content-Length, say).
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kelvra::testing {

class RawServer {
 public:
  // Answers each connection, once its request has arrived whole, with
  // `parts` written one after another with a pause between them (so they
  // reach the client as separate reads), then closes it.
  explicit RawServer(std::vector<std::string> parts);
  // A server that takes every connection and never answers, holding it open
  // until the server goes away.
  static std::unique_ptr<RawServer> Deaf();
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  // "http://127.0.0.1:PORT"
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The connections taken so far.
  int Connections() const { return connections_; }

 private:
  void Serve();
  void Answer(int fd) const;

  std::atomic<bool> deaf_ = false;
  std::atomic<int> connections_ = 0;
  std::vector<int> held_;  // the deaf server's open connections
  std::vector<std::string> parts_;
  int listener_ = -1;
  int stop_[2] = {-1, -1};
  int port_ = 0;
  std::thread thread_;
};

}  // namespace kelvra::testing
