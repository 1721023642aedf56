/*
 * Turns each MCP method call into a JSON-RPC request sent by HTTP POST and waits for the answer,
 * which comes as plain JSON or as an event stream that can be resumed with GET. Call takes a
 * snapshot of the session's identity, CallOnce runs the exchange, and AwaitResponse and ReadStream
 * look for the message with the matching id. When the server has forgotten the session, Renew
 * repeats the handshake and Call sends the request once more. The mutex mu_ is held for short
 * reads and writes of shared state, not across network traffic, while renewing_ is held through a
 * whole renewal.
 */
#include "mcpclient/session.h"

#include <algorithm>

#include "base/quote.h"
#include "base/strings.h"
#include "base/terminal_safe.h"
#include "mcpclient/client_version.h"
#include "mcpclient/sse.h"

namespace kelvra::mcpclient {
namespace {

constexpr size_t kMaxJsonBody = 64 << 20;
constexpr size_t kMaxErrorBody = 64 << 10;
constexpr int kMaxResumes = 10;
constexpr std::chrono::milliseconds kDefaultRetry{1000};

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Ids go out as integers, so an answer whose id is the string "7" does not match request 7.
bool HasId(const Json& message, std::int64_t id) {
  auto it = message.find("id");
  if (it == message.end() || !it->is_number_integer()) return false;
  return it->get<std::int64_t>() == id;
}

// Printable text from a server's error body: cut between characters, line
// breaks and tabs become blanks, other control characters visible escapes, so
// a hostile body can neither flood nor take over a terminal.
std::string Printable(std::string_view text, size_t max = kQuotedTextLimit) {
  std::string out = TerminalSafe(CutUtf8(text, max));
  std::replace_if(
      out.begin(), out.end(), [](char c) { return c == '\n' || c == '\t'; }, ' ');
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The most telling message in an error body, if it has one.
std::string ErrorDetail(const std::string& body) {
  Json parsed = ParseJson(body).value_or(Json());
  if (parsed.is_object()) {
    if (auto e = parsed.find("error"); e != parsed.end()) {
      if (e->is_object() && e->contains("message") && (*e)["message"].is_string()) {
        return Printable((*e)["message"].get<std::string>());
      }
      // The description is preferred to the bare code:
      // {"error":"invalid_token","error_description":"expired"} gives "expired".
      if (auto d = parsed.find("error_description"); d != parsed.end() && d->is_string()) {
        return Printable(d->get<std::string>());
      }
      if (e->is_string()) return Printable(e->get<std::string>());
    }
    // A JSON object without a known message gives no detail, so raw JSON does not end up in the
    // error text.
    return "";
  }
  bool html = body.contains('<');
  return html ? "" : Printable(body);
}

// The payload of the error for a request whose session the server has
// forgotten: it answered 404 without running the request.
struct SessionForgotten {};

}  // namespace

// What one request carries from its first POST through the streams that resume it. The identity is
// a copy, so resumed streams, replies and a cancel notice name the session the request was sent
// in, even if another thread renews the session meanwhile.
struct Session::Exchange {
  std::string method;
  std::int64_t id;
  Context ctx;
  Identity identity;
  std::string lastEventId;
  std::chrono::milliseconds retry = kDefaultRetry;
  int resumes = 0;
};

// Members are initialised in the order the class declares them: client_ reads
// options.exchangeTimeout before options is moved into options_, and clientVersion_ reads options_
// after that. Reordering the declarations would break this.
Session::Session(std::string endpoint, std::shared_ptr<net::Transport> transport,
                 SessionOptions options)
    : endpoint_(std::move(endpoint)),
      client_(std::move(transport), options.exchangeTimeout),
      options_(std::move(options)),
      clientVersion_(options_.clientVersion.empty() ? clientVersion : options_.clientVersion) {}

Session::Identity Session::identity() const {
  std::scoped_lock lock(mu_);
  return identity_;
}

void Session::KeepToolList() {
  std::scoped_lock lock(mu_);
  keepToolList_ = true;
}

Renewal Session::Renewed() const {
  std::scoped_lock lock(mu_);
  return renewal_;
}

// An empty identity adds no session headers, which is how the initialize request goes out before
// there is a session.
net::Request Session::NewRequest(const std::string& method, const Context& ctx,
                                 const Identity& identity) const {
  net::Request request;
  request.method = method;
  request.url = endpoint_;
  request.ctx = ctx;
  if (!identity.sessionId.empty()) request.headers.Set("Mcp-Session-Id", identity.sessionId);
  if (!identity.protocolVersion.empty())
    request.headers.Set("MCP-Protocol-Version", identity.protocolVersion);
  return request;
}

Error Session::HttpError(const std::string& method, const net::Response& response,
                         const std::string& body) const {
  std::string text = net::MethodWord(method) + " " + Quote(endpoint_) + ": " + response.statusText;
  std::string detail = ErrorDetail(body);
  if (!detail.empty()) text += ": " + detail;
  return Error::WithPayload(std::move(text), ServerError{response.status, std::move(detail)});
}

Result<net::Response> Session::Post(const Context& ctx, const Json& message,
                                    const Identity& identity) {
  auto body = WriteJson(message, JsonStyle::Compact);
  if (!body) return Fail(body.error());
  net::Request request = NewRequest("POST", ctx, identity);
  request.headers.Set("Content-Type", "application/json");
  request.headers.Set("Accept", "application/json, text/event-stream");
  request.body = std::move(*body);
  return client_.Do(std::move(request));
}

Result<void> Session::Notify(const Context& ctx, const std::string& method, const Json& params,
                             const Identity& identity) {
  Json message = {{"jsonrpc", "2.0"}, {"method", method}};
  if (!params.is_null()) message["params"] = params;
  auto response = Post(ctx, message, identity);
  if (!response) return Fail(response.error());
  auto body = response->ReadAll(kMaxErrorBody);
  if (response->status < 200 || response->status > 299)
    return Fail(HttpError("POST", *response, body.value_or("")));
  return {};
}

void Session::SendCancelled(const Exchange& exchange, const std::string& reason) {
  // Built on the background context, as the call's own context is already over and would stop this
  // notice too.
  Context bounded = Context::Background().WithTimeout(options_.cancelNoticeTimeout);
  // Best effort: a session the server has forgotten meanwhile (404) has
  // nothing to cancel either.
  (void)Notify(bounded, "notifications/cancelled",
               Json{{"requestId", exchange.id}, {"reason", reason}}, exchange.identity);
}

// Serves requests the server makes in the middle of a stream. ReadStream has checked that method
// and id are present, which the const lookups here rely on. A failure to deliver the reply is
// dropped, since the call being awaited may still succeed.
void Session::Answer(const Exchange& exchange, const Json& request) {
  Json reply = {{"jsonrpc", "2.0"}, {"id", request["id"]}};
  if (request["method"] == "ping") {
    reply["result"] = Json::object();
  } else {
    reply["error"] = {{"code", -32601}, {"message", "Method not found"}};
  }
  if (auto response = Post(exchange.ctx, reply, exchange.identity))
    (void)response->ReadAll(kMaxErrorBody);
}

Result<net::Response> Session::Resume(Exchange& exchange) {
  // Without an event id the server could not tell where to go on, so no attempt is made and none
  // is counted. Otherwise the counter goes up first and covers the whole exchange: 10 passes, 11
  // fails.
  if (exchange.lastEventId.empty() || ++exchange.resumes > kMaxResumes) {
    return Fail(net::MethodWord("POST") + " " + Quote(endpoint_) +
                ": event stream ended before the answer to " + Quote(exchange.method));
  }
  if (exchange.ctx.WaitFor(exchange.retry)) return Fail(*exchange.ctx.Err());
  net::Request request = NewRequest("GET", exchange.ctx, exchange.identity);
  request.headers.Set("Accept", "text/event-stream");
  request.headers.Set("Last-Event-ID", exchange.lastEventId);
  auto response = client_.Do(std::move(request));
  if (!response) return response;
  if (response->status != 200) {
    auto body = response->ReadAll(kMaxErrorBody);
    return Fail(HttpError("GET", *response, body.value_or("")));
  }
  return response;
}

// Reads one stream until the answer turns up. An empty optional means the stream ended or dropped
// without it, and the caller goes on to Resume; an error is final.
Result<std::optional<Json>> Session::ReadStream(Exchange& exchange, net::Response& response) {
  SseParser parser;
  std::optional<Json> found;
  std::optional<Error> bad;
  auto onMessage = [&](const Json& message) {
    if (!message.is_object()) return;
    if (message.contains("method")) {
      if (message.contains("id")) Answer(exchange, message);
    } else if (HasId(message, exchange.id) &&
               (message.contains("result") || message.contains("error"))) {
      found = message;
    }
  };
  auto onEvent = [&](const SseEvent& event) {
    // The handler cannot stop the parser, so after the answer or a bad message the remaining
    // events of the chunk are ignored here.
    if (event.type != "message" || found || bad) return;
    auto parsed = ParseJson(event.data);
    if (!parsed) {
      bad = Error(net::MethodWord("POST") + " " + Quote(endpoint_) +
                  ": malformed message in the event stream");
    } else if (parsed->is_array()) {
      for (const auto& m : *parsed) onMessage(m);
    } else {
      onMessage(*parsed);
    }
  };
  for (;;) {
    auto chunk = response.body->Read(64 * 1024);
    if (!chunk) {
      // A dropped stream can be resumed; a cancelled or expired one cannot.
      if (exchange.ctx.Done() || exchange.lastEventId.empty()) return Fail(chunk.error());
      return std::optional<Json>();
    }
    if (chunk->empty()) return std::optional<Json>();
    if (!parser.Feed(*chunk, onEvent)) {
      return Fail(net::MethodWord("POST") + " " + Quote(endpoint_) +
                  ": event too large in the event stream");
    }
    // The parser is local to this stream, so id and delay are kept in the exchange for Resume. A
    // retry of 10000 ms is cut to 3000.
    if (!parser.LastEventId().empty()) exchange.lastEventId = parser.LastEventId();
    if (auto retry = parser.Retry())
      exchange.retry = std::min(std::chrono::milliseconds(*retry), kMaxRetryDelay);
    if (bad) return Fail(*bad);
    if (found) return found;
  }
}

Result<Json> Session::AwaitResponse(Exchange& exchange, net::Response response) {
  if (response.status != 200) {
    auto body = response.ReadAll(kMaxErrorBody);
    return Fail(HttpError("POST", response, body.value_or("")));
  }
  // Media types ignore case and may carry parameters: "Application/JSON; charset=utf-8" passes as
  // JSON.
  std::string type = Lower(response.headers.Get("Content-Type"));
  std::optional<Json> message;
  if (type.starts_with("application/json")) {
    auto body = response.ReadAll(kMaxJsonBody);
    if (!body) return Fail(body.error());
    auto parsed = ParseJson(*body);
    if (!parsed) {
      return Fail(net::MethodWord("POST") + " " + Quote(endpoint_) +
                  ": malformed JSON in the answer to " + Quote(exchange.method));
    }
    // A lone message is wrapped in an array so that single answers and batches take the same path.
    for (const Json& m : parsed->is_array() ? *parsed : Json::array({*parsed})) {
      if (m.is_object() && HasId(m, exchange.id)) message = m;
    }
  } else if (type.starts_with("text/event-stream")) {
    for (;;) {
      auto got = ReadStream(exchange, response);
      if (!got) return Fail(got.error());
      if (*got) {
        message = std::move(*got);
        break;
      }
      // Resume waits, then opens a GET stream from the last event id, and the loop reads on. Its
      // limit on attempts ends the loop when a server keeps dropping streams.
      auto resumed = Resume(exchange);
      if (!resumed) return Fail(resumed.error());
      response = std::move(*resumed);
    }
  } else {
    return Fail(net::MethodWord("POST") + " " + Quote(endpoint_) + ": unexpected content type " +
                Quote(type));
  }
  if (!message) {
    return Fail(net::MethodWord("POST") + " " + Quote(endpoint_) + ": no answer to " +
                Quote(exchange.method));
  }
  if (auto error = message->find("error"); error != message->end()) {
    std::string text =
        error->is_object() && error->contains("message") && (*error)["message"].is_string()
            ? Printable((*error)["message"].get<std::string>(), kServerMessageLimit)
            : "malformed error";
    return Fail(Error::WithPayload("calling " + Quote(exchange.method) + ": " + text,
                                   ServerError{0, text}));
  }
  // An answer with neither error nor result yields null here; the callers check the type before
  // using it.
  return (*message)["result"];
}

Result<Json> Session::CallOnce(const Context& ctx, const std::string& method,
                               const std::optional<Json>& params, const Identity& identity,
                               std::string* assignedId) {
  // The id comes from an atomic counter, so calls from several threads do not share one; a request
  // sent again gets a new id.
  Exchange exchange{
      .method = method, .id = nextId_++, .ctx = ctx, .identity = identity, .lastEventId = {}};
  Json message = {{"jsonrpc", "2.0"}, {"id", exchange.id}, {"method", method}};
  if (params) message["params"] = *params;
  auto response = Post(ctx, message, identity);
  // A response, or an error not marked Unsent, means the server may have seen the request and may
  // be working on it.
  const bool sent = response || response.error().Payload<net::Unsent>() == nullptr;
  Result<Json> result = response ? Result<Json>() : Fail(response.error());
  // A 404 counts as a forgotten session just when the request named one; otherwise, as with
  // initialize, it becomes an ordinary HTTP error in AwaitResponse.
  if (response && response->status == 404 && !identity.sessionId.empty()) {
    auto body = response->ReadAll(kMaxErrorBody);
    Error forgotten = HttpError("POST", *response, body.value_or(""));
    return Fail(Error::WithPayload(forgotten.Text(), SessionForgotten{}, forgotten));
  }
  if (response) {
    if (assignedId != nullptr) *assignedId = response->headers.Get("Mcp-Session-Id");
    result = AwaitResponse(exchange, std::move(*response));
  }
  // The server is told, but will not answer the abandoned request: its
  // connection is dropped along with the response. A request that never
  // left has nothing to cancel.
  if (!result && sent && ctx.Done() && method != "initialize")
    SendCancelled(exchange, ctx.Err()->Text());
  return result;
}

Result<Json> Session::Call(const Context& ctx, const std::string& method,
                           const std::optional<Json>& params) {
  // Kept to tell Renew which session was forgotten; by then identity_ may already hold a newer
  // one.
  const Identity used = identity();
  auto result = CallOnce(ctx, method, params, used);
  if (result || result.error().Payload<SessionForgotten>() == nullptr) return result;
  // The lock lasts to the end of this if statement, so Renew below can lock mu_ again; std::mutex
  // is not recursive.
  if (std::scoped_lock lock(mu_); closed_) return result;  // ended by us, not forgotten
  if (auto renewed = Renew(ctx, used); !renewed) return Fail(renewed.error());
  return CallOnce(ctx, method, params, identity());
}

Result<void> Session::Renew(const Context& ctx, const Identity& forgotten) {
  std::scoped_lock renewing(renewing_);
  // With two calls refused in session A, the first renews it to B; the second waits for the lock
  // above, finds B instead of A and returns without another handshake.
  if (identity().sessionId != forgotten.sessionId) return {};  // renewed by another call
  Context setup = ctx.WithTimeout(options_.setupTimeout);
  auto handshake = Initialize(setup);
  std::optional<Json> tools;
  const bool relist = [&] {
    std::scoped_lock lock(mu_);
    return keepToolList_;
  }();
  if (handshake && relist) {
    // CallOnce rather than Call: a 404 here would lead Call into Renew again, which would wait for
    // renewing_, held by this very thread. The new identity is passed along because identity_ is
    // not updated yet. A failed listing leaves tools empty and does not fail the renewal.
    auto listed = CallOnce(setup, "tools/list", std::nullopt, handshake->identity);
    if (listed && listed->is_object() && listed->value("tools", Json()).is_array())
      tools = (*listed)["tools"];
  }
  setup.Cancel();  // releases the limit
  if (!handshake) return Fail(handshake.error());
  std::scoped_lock lock(mu_);
  // Identity, count and tools change under one lock, so a reader of Renewed sees the count and the
  // list of the same renewal.
  identity_ = handshake->identity;
  ++renewal_.count;
  renewal_.tools = std::move(tools);
  return {};
}

Result<Session::Handshake> Session::Initialize(const Context& ctx) {
  Json params = {{"protocolVersion", kProtocolVersions[0]},
                 {"capabilities", Json::object()},
                 {"clientInfo", {{"name", options_.clientName}, {"version", clientVersion_}}}};
  Handshake handshake;
  auto result = CallOnce(ctx, "initialize", params, Identity{}, &handshake.identity.sessionId);
  if (!result) return Fail(result.error());
  // A result that is not an object gives null, which matches no version, so past the check below
  // the result is known to be an object.
  auto negotiated = result->is_object() ? result->value("protocolVersion", Json()) : Json();
  const auto* known = std::find_if(std::begin(kProtocolVersions), std::end(kProtocolVersions),
                                   [&](const char* v) { return negotiated == v; });
  if (known == std::end(kProtocolVersions)) {
    return Fail("unsupported protocol version " +
                Quote(negotiated.is_string() ? negotiated.get<std::string>() : negotiated.dump()));
  }
  handshake.identity.protocolVersion = *known;
  if (auto it = result->find("instructions"); it != result->end() && it->is_string()) {
    handshake.instructions = it->get<std::string>();
  }
  auto announced = Notify(ctx, "notifications/initialized", Json(), handshake.identity);
  if (!announced) return Fail(announced.error());
  return handshake;
}

Result<std::shared_ptr<Session>> Session::Open(const Context& ctx, const std::string& endpoint,
                                               std::shared_ptr<net::Transport> transport,
                                               SessionOptions options) {
  // The timeout is read before options is moved into the session.
  Context setup = ctx.WithTimeout(options.setupTimeout);
  auto session = std::make_shared<Session>(endpoint, std::move(transport), std::move(options));
  auto handshake = session->Initialize(setup);
  setup.Cancel();  // releases the limit
  if (!handshake) return Fail(handshake.error());
  // No lock is needed: the session has not been handed to anyone yet.
  session->identity_ = std::move(handshake->identity);
  session->instructions_ = std::move(handshake->instructions);
  return session;
}

Result<CallToolResult> Session::CallTool(const Context& ctx, const std::string& name,
                                         const Json& arguments) {
  auto result = Call(ctx, "tools/call", Json{{"name", name}, {"arguments", arguments}});
  if (!result) return Fail(result.error());
  if (!result->is_object()) return Fail("calling \"tools/call\": malformed result");
  CallToolResult out;
  // Members that are missing or of the wrong type keep their defaults instead of failing the call.
  if (auto it = result->find("content"); it != result->end() && it->is_array()) out.content = *it;
  if (auto it = result->find("structuredContent"); it != result->end() && !it->is_null())
    out.structuredContent = *it;
  if (auto it = result->find("isError"); it != result->end() && it->is_boolean())
    out.isError = it->get<bool>();
  if (auto it = result->find("_meta"); it != result->end() && it->is_object()) out.meta = *it;
  return out;
}

Result<Json> Session::ListTools(const Context& ctx) {
  Context limited = ctx.WithTimeout(options_.setupTimeout);
  auto result = Call(limited, "tools/list", std::nullopt);
  limited.Cancel();  // releases the limit
  if (!result) return Fail(result.error());
  auto tools = result->is_object() ? result->find("tools") : result->end();
  if (!result->is_object() || tools == result->end() || !tools->is_array()) {
    return Fail("calling \"tools/list\": malformed result");
  }
  return *tools;
}

Result<void> Session::Close(const Context& ctx) {
  // closed_ is set before the DELETE is sent, so a call that gets a 404 from then on does not
  // start a new session.
  const Identity current = [this] {
    std::scoped_lock lock(mu_);
    closed_ = true;
    return identity_;
  }();
  if (current.sessionId.empty()) return {};
  Context limited = ctx.WithTimeout(options_.closeTimeout);
  auto response = client_.Do(NewRequest("DELETE", limited, current));
  // The body is read before Cancel, while the request's context is still live; a failed read just
  // leaves the error without detail.
  Result<std::string> body = response ? response->ReadAll(kMaxErrorBody) : Result<std::string>();
  limited.Cancel();  // releases the limit
  if (!response) return Fail(response.error());
  int status = response->status;
  if ((status >= 200 && status < 300) || status == 405 || status == 404) return {};
  return Fail(HttpError("DELETE", *response, body.value_or("")));
}

Result<std::shared_ptr<Session>> Connect(const Context& ctx, const std::string& endpoint,
                                         TokenFunc token) {
  auto transport = std::make_shared<bearer>(std::move(token), net::NewTransport());
  return Session::Open(ctx, endpoint, std::move(transport));
}

}  // namespace kelvra::mcpclient
