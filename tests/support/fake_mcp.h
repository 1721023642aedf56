// A scripted MCP server on loopback for cases the real service cannot show.
#pragma once

#include <httplib.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/json_writer.h"

namespace kelvra::testing {

// A loopback HTTP server whose /mcp answers come from `onPost` (by JSON-RPC
// method), `onGet` and `onDelete`; it records every request body and
// Last-Event-ID, and each DELETE.
class FakeServer {
 public:
  using Handler = std::function<void(const Json& message, httplib::Response& res)>;
  // Runs on a server thread after Record has released mu_, so a handler can call Seen() without
  // deadlocking.
  Handler onPost;
  std::function<void(const httplib::Request&, httplib::Response&)> onGet;
  std::function<void(const httplib::Request&, httplib::Response&)> onDelete;
  // Sent with the answer to initialize when not empty.
  std::string sessionId;

  FakeServer() {
    server_.Post("/mcp", [this](const httplib::Request& req, httplib::Response& res) {
      // With exceptions off, a malformed body parses to a discarded value. Its contains() calls
      // are false, so both branches below are passed over and onPost receives it.
      Json message = Json::parse(req.body, nullptr, false);
      Record(req.body);
      // Setting initializeAnswer to null turns off the built-in answer, and an initialize request
      // with an id then goes to onPost.
      if (message.contains("method") && message["method"] == "initialize" &&
          !initializeAnswer.is_null()) {
        Reply(res, message, initializeAnswer);
        if (!sessionId.empty()) res.set_header("Mcp-Session-Id", sessionId);
      } else if (message.contains("method") && !message.contains("id")) {
        // A message with a method but no id is a notification: it is acknowledged with 202 and no
        // body, and onPost does not see it, though Seen() does.
        res.status = 202;
      } else if (onPost) {
        onPost(message, res);
      }
    });
    server_.Get("/mcp", [this](const httplib::Request& req, httplib::Response& res) {
      Record("GET Last-Event-ID: " + req.get_header_value("Last-Event-ID"));
      if (onGet) onGet(req, res);
    });
    server_.Delete("/mcp", [this](const httplib::Request& req, httplib::Response& res) {
      Record("DELETE");
      if (onDelete) onDelete(req, res);
    });
    // Binding happens before the thread starts, so port_ is final and endpoint() is usable as soon
    // as the constructor returns.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~FakeServer() {
    // The stop has to come before the join, which waits for listen_after_bind to return.
    server_.stop();
    thread_.join();
  }

  std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(port_) + "/mcp"; }
  // Returns a copy taken under the lock, since server threads may append while the caller reads.
  std::vector<std::string> Seen() {
    std::scoped_lock lock(mu_);
    return seen_;
  }

  static void Reply(httplib::Response& res, const Json& request, const Json& result) {
    // Echoes the request's id so the client can match the answer; the request must have one, as a
    // const lookup cannot add a missing key.
    res.set_content(Json{{"jsonrpc", "2.0"}, {"id", request["id"]}, {"result", result}}.dump(),
                    "application/json");
  }
  // Only builds the text; the handler puts it in a response. dump() without indentation escapes
  // newlines, so the JSON fits one data line, and the blank line ends the event.
  static std::string Event(const Json& request, const Json& result) {
    return "event: message\ndata: " +
           Json{{"jsonrpc", "2.0"}, {"id", request["id"]}, {"result", result}}.dump() + "\n\n";
  }

  Json initializeAnswer = {{"protocolVersion", "2025-06-18"},
                           {"capabilities", Json::object()},
                           {"serverInfo", {{"name", "fake"}, {"version", "1"}}}};

 private:
  void Record(std::string what) {
    std::scoped_lock lock(mu_);
    seen_.push_back(std::move(what));
  }
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::vector<std::string> seen_;
};

}  // namespace kelvra::testing
