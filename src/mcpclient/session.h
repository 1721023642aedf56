// An MCP client session over streamable HTTP.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "base/context.h"
#include "base/json_writer.h"
#include "mcpclient/bearer.h"
#include "net/http.h"

namespace kelvra::mcpclient {

// What a tools/call answered.
struct CallToolResult {
  Json content = Json::array();           // the content items
  std::optional<Json> structuredContent;  // absent when not sent (or null)
  bool isError = false;
  std::optional<Json> meta;  // the result's _meta object
};

struct SessionOptions {
  std::string clientName = "kelvra-net";
  std::string clientVersion;  // empty: the module's clientVersion
  std::chrono::milliseconds exchangeTimeout{60000};
  // Bound on the whole of the handshake, and of a tool listing, resumed
  // streams included: the caller's context may have none.
  std::chrono::milliseconds setupTimeout{30000};
  // Bound on the best-effort notice sent when a call is cancelled.
  std::chrono::milliseconds cancelNoticeTimeout{500};
  // Bound on ending the session: the work is done by then, and a server that
  // does not answer must not hold the program.
  std::chrono::milliseconds closeTimeout{1500};
};

// The longest wait before resuming a dropped event stream, whatever delay
// the server asks for.
inline constexpr std::chrono::milliseconds kMaxRetryDelay{3000};

// The payload of an error the server answered with: its HTTP status (0 for
// a JSON-RPC error inside a successful answer) and its own message, if any.
struct ServerError {
  int status = 0;
  std::string message;
};

// Protocol versions this client speaks, newest first; the first is offered.
inline constexpr const char* kProtocolVersions[] = {"2025-11-25", "2025-06-18", "2025-03-26",
                                                    "2024-11-05"};

// One session with a server. Calls may come from several threads at once:
// each request is an exchange of its own on shared, kept-alive connections.
class Session {
 public:
  // Runs the initialize handshake over `transport` (which signs requests),
  // then announces notifications/initialized.
  static Result<std::shared_ptr<Session>> Open(const Context& ctx, const std::string& endpoint,
                                               std::shared_ptr<net::Transport> transport,
                                               SessionOptions options = {});

  Result<CallToolResult> CallTool(const Context& ctx, const std::string& name,
                                  const Json& arguments);
  // The "tools" array of one tools/list page, as the server sent it.
  Result<Json> ListTools(const Context& ctx);
  // Ends the session on the server (HTTP DELETE), within closeTimeout; a
  // server that does not allow that (405) or keeps no session counts as closed.
  Result<void> Close(const Context& ctx = Context::Background());

  const std::string& Instructions() const { return instructions_; }
  const std::string& ProtocolVersion() const { return protocolVersion_; }
  const std::string& SessionId() const { return sessionId_; }

  Session(std::string endpoint, std::shared_ptr<net::Transport> transport, SessionOptions options);

 private:
  struct Exchange;
  Result<Json> Call(const Context& ctx, const std::string& method,
                    const std::optional<Json>& params);
  Result<void> Initialize(const Context& ctx, const Json& params);
  Result<void> Notify(const Context& ctx, const std::string& method, const Json& params);
  Result<net::Response> Post(const Context& ctx, const Json& message);
  net::Request NewRequest(const std::string& method, const Context& ctx) const;
  Result<Json> AwaitResponse(Exchange& exchange, net::Response response);
  Result<std::optional<Json>> ReadStream(Exchange& exchange, net::Response& response);
  Result<net::Response> Resume(Exchange& exchange);
  void Answer(const Context& ctx, const Json& request);
  void SendCancelled(std::int64_t id, const std::string& reason);
  Error HttpError(const std::string& method, const net::Response& response,
                  const std::string& body) const;

  std::string endpoint_;
  net::Client client_;
  SessionOptions options_;
  std::atomic<std::int64_t> nextId_{1};
  std::string sessionId_;
  std::string protocolVersion_;
  std::string instructions_;
};

// Connects to the data service at `endpoint`: a bearer transport with `token`
// over the platform transport, 60 seconds per exchange, client "kelvra-net".
Result<std::shared_ptr<Session>> Connect(const Context& ctx, const std::string& endpoint,
                                         TokenFunc token);

}  // namespace kelvra::mcpclient
