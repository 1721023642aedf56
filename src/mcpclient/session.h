// An MCP client session over streamable HTTP.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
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

// What a session renewed after the server forgot it listed, and how many
// renewals there have been.
struct Renewal {
  std::uint64_t count = 0;
  std::optional<Json> tools;  // the latest renewal's tools/list, when kept
};

// One session with a server. Calls may come from several threads at once:
// each request is an exchange of its own on shared, kept-alive connections.
// A server that answers 404 to a request of this session has forgotten it
// (a restart, an expiry): the session starts anew with the same handshake and
// sends that request once more; a second 404 is the request's error.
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
  // server that does not allow that (405), keeps no session or has forgotten
  // it (404) counts as closed. Calls after it are not renewed.
  Result<void> Close(const Context& ctx = Context::Background());

  // For callers that keep the tool list: a renewal lists the tools again
  // before the forgotten request is resent.
  void KeepToolList();
  Renewal Renewed() const;

  // The server's instructions from the first handshake.
  const std::string& Instructions() const { return instructions_; }
  std::string ProtocolVersion() const { return identity().protocolVersion; }
  std::string SessionId() const { return identity().sessionId; }

  Session(std::string endpoint, std::shared_ptr<net::Transport> transport, SessionOptions options);

 private:
  struct Exchange;
  // The headers that tie a request to the session.
  struct Identity {
    std::string sessionId;
    std::string protocolVersion;
  };
  struct Handshake {
    Identity identity;
    std::string instructions;
  };

  Identity identity() const;
  Result<Json> Call(const Context& ctx, const std::string& method,
                    const std::optional<Json>& params);
  Result<Json> CallOnce(const Context& ctx, const std::string& method,
                        const std::optional<Json>& params, const Identity& identity,
                        std::string* assignedId = nullptr);
  Result<void> Renew(const Context& ctx, const Identity& forgotten);
  Result<Handshake> Initialize(const Context& ctx);
  Result<void> Notify(const Context& ctx, const std::string& method, const Json& params,
                      const Identity& identity);
  Result<net::Response> Post(const Context& ctx, const Json& message, const Identity& identity);
  net::Request NewRequest(const std::string& method, const Context& ctx,
                          const Identity& identity) const;
  Result<Json> AwaitResponse(Exchange& exchange, net::Response response);
  Result<std::optional<Json>> ReadStream(Exchange& exchange, net::Response& response);
  Result<net::Response> Resume(Exchange& exchange);
  void Answer(const Exchange& exchange, const Json& request);
  void SendCancelled(const Exchange& exchange, const std::string& reason);
  Error HttpError(const std::string& method, const net::Response& response,
                  const std::string& body) const;

  std::string endpoint_;
  net::Client client_;
  SessionOptions options_;
  std::atomic<std::int64_t> nextId_{1};
  std::string clientVersion_;
  std::string instructions_;

  mutable std::mutex mu_;  // guards the members below
  Identity identity_;
  bool keepToolList_ = false;
  bool closed_ = false;  // by Close: a 404 after it is no reason to start anew
  Renewal renewal_;
  std::mutex renewing_;  // one renewal at a time
};

// Connects to the data service at `endpoint`: a bearer transport with `token`
// over the platform transport, 60 seconds per exchange, client "kelvra-net".
Result<std::shared_ptr<Session>> Connect(const Context& ctx, const std::string& endpoint,
                                         TokenFunc token);

}  // namespace kelvra::mcpclient
