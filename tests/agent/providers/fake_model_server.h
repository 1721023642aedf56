// A loopback model server for adapter tests: it records every request and
// answers each path from a script. A scripted path nobody asked for fails the
// test, so stale stubs cannot hide.
#pragma once

#include <httplib.h>

#include <gtest/gtest.h>

#include <strings.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "agent/conversation.h"

namespace kelvra::agent::providers::testing {

struct SeenRequest {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;  // names as sent on the wire
  std::string body;

  // The value of the header named exactly `name` (case-sensitive), or "".
  std::string Header(const std::string& name) const {
    for (const auto& [n, v] : headers)
      if (n == name) return v;
    return "";
  }
  bool HasHeaderAnyCase(const std::string& name) const {
    for (const auto& [n, v] : headers)
      if (strcasecmp(n.c_str(), name.c_str()) == 0) return true;
    return false;
  }
};

class FakeModelServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  FakeModelServer() {
    server_.Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
      Handler handler;
      {
        std::scoped_lock lock(mu_);
        SeenRequest seen{req.method, req.path, {}, req.body};
        for (const auto& [name, value] : req.headers) seen.headers.emplace_back(name, value);
        seen_.push_back(std::move(seen));
        auto it = handlers_.find(req.path);
        if (it != handlers_.end()) {
          handler = it->second;
          used_[req.path] = true;
        }
      }
      if (handler) {
        handler(req, res);
      } else {
        res.status = 404;
        res.set_content("404 page not found", "text/plain");
      }
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }

  ~FakeModelServer() {
    server_.stop();
    thread_.join();
    for (const auto& [path, used] : used_)
      if (!used) ADD_FAILURE() << "scripted path never requested: " << path;
  }

  FakeModelServer(const FakeModelServer&) = delete;
  FakeModelServer& operator=(const FakeModelServer&) = delete;

  // Every POST to `path` gets `status` with `body` as JSON.
  void Answer(const std::string& path, int status, std::string body) {
    On(path, [status, body = std::move(body)](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      if (!body.empty()) res.set_content(body, "application/json");
    });
  }

  void On(const std::string& path, Handler handler) {
    std::scoped_lock lock(mu_);
    handlers_[path] = std::move(handler);
    used_.emplace(path, false);
  }

  std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  std::vector<SeenRequest> Requests() {
    std::scoped_lock lock(mu_);
    return seen_;
  }
  std::vector<SeenRequest> RequestsTo(const std::string& path) {
    std::vector<SeenRequest> out;
    for (auto& r : Requests())
      if (r.path == path) out.push_back(r);
    return out;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::map<std::string, Handler> handlers_;
  std::map<std::string, bool> used_;
  std::vector<SeenRequest> seen_;
};

// A loopback port nothing listens on: bound, read back, then released.
int UnusedPort();

// The conversation every golden request body is built from: a question, an
// assistant turn with text and two tool calls (the second without arguments),
// and a results turn whose second result failed.
std::vector<Message> SampleHistory();
inline constexpr char kSystem[] = "You help with mould risk.";

// The question loop's history after an empty reply: a question, one tool call
// and its result, an assistant turn with nothing in it and the loop's nudge.
std::vector<Message> NudgedHistory();

// One tool whose schema needs cleaning and whose description needs escaping.
std::vector<Tool> SampleTools();

// A reply in one line, for table comparisons:
// text|stop|raw|tokens|id name args;id name args, with " #signature" after
// a signed text or call and "|note" after all when the stop has a note.
std::string Summary(const Message& m);

}  // namespace kelvra::agent::providers::testing
