// A cpp-httplib server on a loopback port, serving from a thread of its own.
#pragma once

#include <httplib.h>

#include <functional>
#include <string>
#include <thread>

namespace kelvra::testing {

class HttpServer {
 public:
  // `routes` registers the handlers before the server starts listening.
  explicit HttpServer(const std::function<void(httplib::Server&)>& routes) {
    routes(server_);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~HttpServer() {
    server_.stop();
    thread_.join();
  }
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // "http://127.0.0.1:PORT"
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace kelvra::testing
