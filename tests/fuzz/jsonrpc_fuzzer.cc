// A server's answer to a tool call, as JSON or as an event stream, through the
// session (JSON-RPC matching, server requests, error bodies) to the result
// envelope and the allowance. The first byte picks the answer's form and how
// it is cut into reads; the rest is the body.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "mcpclient/session.h"
#include "mcpclient/tools.h"

namespace {

using namespace kelvra;

constexpr char kInitialized[] =
    R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":"2025-06-18","capabilities":{},)"
    R"("serverInfo":{"name":"fuzz","version":"1"},"instructions":"hi"}})";

// A body handed out in pieces; at its end the exchange's context is cancelled,
// so that a stream the session would resume ends at once instead of waiting.
class PiecewiseBody final : public net::Body {
 public:
  PiecewiseBody(std::string bytes, size_t piece, Context done)
      : bytes_(std::move(bytes)), piece_(piece), done_(std::move(done)) {}
  Result<std::string> Read(size_t max) override {
    size_t n = std::min({max, piece_, bytes_.size() - at_});
    if (n == 0) done_.Cancel();
    std::string chunk = bytes_.substr(at_, n);
    at_ += n;
    return chunk;
  }

 private:
  std::string bytes_;
  size_t piece_;
  size_t at_ = 0;
  Context done_;
};

struct Answer {
  int status;
  const char* type;
};

class FuzzedServer final : public net::Transport {
 public:
  FuzzedServer(Answer answer, std::string body, size_t piece, Context call)
      : answer_(answer), body_(std::move(body)), piece_(piece), call_(std::move(call)) {}

  Result<net::Response> RoundTrip(const net::Request& request) override {
    if (request.method == "GET") return Fail("resumption refused");
    if (request.body.find(R"("method":"initialize")") != std::string::npos)
      return Make(200, "application/json", kInitialized);
    bool asks = request.body.find(R"("id":)") != std::string::npos &&
                request.body.find(R"("method":)") != std::string::npos;
    if (!asks || request.method != "POST") return Make(202, "", "");
    return Make(answer_.status, answer_.type, body_, piece_);
  }

 private:
  Result<net::Response> Make(int status, const char* type, std::string body, size_t piece = 4096) {
    net::Response response;
    response.status = status;
    response.statusText = std::to_string(status);
    response.headers.Set("Content-Type", type);
    response.headers.Set("Mcp-Session-Id", "fuzz");
    response.body = std::make_unique<PiecewiseBody>(std::move(body), piece, call_);
    return response;
  }

  Answer answer_;
  std::string body_;
  size_t piece_;
  Context call_;
};

constexpr Answer kAnswers[] = {
    {200, "application/json"},
    {200, "text/event-stream"},
    {200, "text/event-stream; charset=utf-8"},
    {401, "application/json"},
    {500, "text/html"},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const Answer answer = kAnswers[data[0] % std::size(kAnswers)];
  const size_t piece = data[1] % 16 == 0 ? 65536 : data[1] % 16;
  const bool listTools = data[0] & 0x80;
  std::string body(reinterpret_cast<const char*>(data) + 2, size - 2);

  Context call = Context::Background().WithCancel();
  auto server = std::make_shared<FuzzedServer>(answer, std::move(body), piece, call);
  auto session = mcpclient::Session::Open(Context::Background(), "http://fuzz/mcp", server);
  if (!session) std::abort();  // the handshake is not fuzzed
  if (listTools) {
    (void)(*session)->ListTools(call);
  } else {
    auto [envelope, usage] =
        mcpclient::CallWithUsage(call, **session, "get_mould_risk_index", Json{{"latitude", 1.0}});
    if (envelope) (void)WriteJson(*envelope, JsonStyle::Indented);
  }
  (void)(*session)->Close();
  return 0;
}
