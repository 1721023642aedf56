/*
 * Runs the JSON exchange for the adapters and supplies the small helpers around it. The request is
 * written and sent, the answer is read under a size cap, decoded and checked against a Shape;
 * after that the zero-value readers at the end can pick members out of it. Error texts that quote
 * an answer's body pass through redact, which takes the keys from the same headers that were sent.
 * Nothing here keeps state between calls; the static values are constants.
 */
#include "agent/providers/config.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <optional>

#include "base/redact.h"
#include "base/strings.h"

namespace kelvra::agent::providers {
namespace {

using namespace std::chrono_literals;

constexpr size_t kReadCap = 8 << 20;
constexpr size_t kErrorBodyCap = 300;
// How much of an error body is searched for keys before it is cut: enough for
// the shown part even where an escaped key makes the body longer.
constexpr size_t kRedactWindow = 8 * kErrorBodyCap;
constexpr char kOllamaNotRunning[] =
    "Ollama is not running: start it with `ollama serve` (or choose another provider)";

// Whether `url` names Ollama's port explicitly; a path or query that merely
// holds the digits does not count.
bool namesOllamaPort(std::string_view url) {
  auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return false;
  std::string_view authority = url.substr(scheme + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos)
    authority = authority.substr(at + 1);
  auto colon = authority.rfind(':');
  // In "[::1]" the last colon has a bracket after it, so there is no port; in "[::1]:11434" it has
  // none, and the port is compared.
  if (colon == std::string_view::npos || authority.find(']', colon) != std::string_view::npos)
    return false;  // no port, or the colon belongs to an IPv6 address
  return authority.substr(colon + 1) == "11434";
}

std::string lower(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which bytes above 127 may be as plain char.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

const char* kindName(const Json& value) {
  switch (value.type()) {
    case Json::value_t::boolean:
      return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return "a number";
    case Json::value_t::string:
      return "a string";
    case Json::value_t::array:
      return "an array";
    case Json::value_t::object:
      return "an object";
    default:
      return "null";
  }
}

// A non-negative number may be held as unsigned and reach past the signed range:
// 9223372036854775807 fits, 9223372036854775808 does not and would wrap if read as int64. A float
// such as 5.0 is refused too.
bool fitsInteger(const Json& value) {
  if (value.is_number_unsigned())
    return value.get<std::uint64_t>() <=
           static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return value.is_number_integer();
}

// Walks value and shape together and stops at the first mismatch. `path` grows on the way down, so
// {"usage": {"input_tokens": "7"}} fails with "invalid JSON: usage.input_tokens: expected an
// integer, got a string".
Result<void> check(const Json& value, const Shape& shape, const std::string& path) {
  // Null passes at every level, array elements included, so code reading a checked answer must
  // still cope with null.
  if (value.is_null()) return {};
  auto wrong = [&](const char* want) {
    return Fail("invalid JSON: " + (path.empty() ? "" : path + ": ") + "expected " + want +
                ", got " + kindName(value));
  };
  switch (shape.kind) {
    case Shape::Kind::Text:
      return value.is_string() ? Result<void>() : wrong("a string");
    case Shape::Kind::Integer:
      return fitsInteger(value) ? Result<void>() : wrong("an integer");
    case Shape::Kind::AnyObject:
      return value.is_object() ? Result<void>() : wrong("an object");
    case Shape::Kind::Object:
      if (!value.is_object()) return wrong("an object");
      // Goes by the shape's members, not the value's, so members the shape does not list are
      // ignored.
      for (const Shape& member : shape.children) {
        auto it = value.find(member.name);
        if (it == value.end()) continue;
        auto ok = check(*it, member, path.empty() ? member.name : path + "." + member.name);
        if (!ok) return ok;
      }
      return {};
    case Shape::Kind::Array:
      if (!value.is_array()) return wrong("an array");
      for (size_t i = 0; i < value.size(); ++i) {
        // front() relies on an Array shape having its element shape, as Shape::Array gives it.
        auto ok = check(value[i], shape.children.front(), path + "[" + std::to_string(i) + "]");
        if (!ok) return ok;
      }
      return {};
  }
  return {};
}

// The key values among `headers`, so that an answer echoing one cannot carry
// it into an error text.
std::vector<std::string> secretsIn(const ExtraHeaders& headers) {
  std::vector<std::string> secrets;
  for (const auto& [name, value] : headers) {
    std::string key = lower(name);
    std::string secret = value;
    // Drops the seven characters of "Bearer ", so that the bare key is searched for and is found
    // even where an answer repeats it without the scheme.
    if (key == "authorization" && secret.starts_with("Bearer ")) secret.erase(0, 7);
    if (key == "authorization" || key.ends_with("-key")) secrets.push_back(secret);
  }
  return secrets;
}

std::string redact(std::string text, const ExtraHeaders& headers) {
  for (const std::string& secret : secretsIn(headers)) text = RedactSecret(text, secret);
  return RedactURLPasswords(text);
}

// At most kReadCap bytes of an answer, and why reading ended early, if it
// did: a read error (the connection dropped mid-body) or more than the cap.
struct CappedBody {
  std::string data;
  std::optional<std::string> cut;
};

CappedBody readCapped(net::Response& response) {
  CappedBody body;
  // Room for the announced length at once, so a long answer is not copied
  // on every doubling.
  const std::string announced = response.headers.Get("Content-Length");
  // A missing, malformed or overflowing length makes from_chars fail and nothing is reserved. The
  // min keeps a huge announced length from reserving more than the cap plus one byte.
  size_t length = 0;
  if (std::from_chars(announced.data(), announced.data() + announced.size(), length).ec ==
      std::errc())
    body.data.reserve(std::min(length, kReadCap + 1));
  while (response.body) {
    // Asks for up to one byte beyond the cap, which tells an answer of exactly 8 MiB (complete)
    // from a longer one (cut). The size is at most kReadCap here, so at least one byte is
    // requested.
    auto chunk = response.body->Read(std::min<size_t>(64 * 1024, kReadCap + 1 - body.data.size()));
    if (!chunk) {
      // What arrived before the error stays in data, since post still tries to decode it.
      body.cut = "model API answer cut short: " + chunk.error().Text();
      break;
    }
    // An empty chunk marks the end of the body, so `cut` stays unset.
    if (chunk->empty()) break;
    body.data += *chunk;
    if (body.data.size() > kReadCap) {
      body.data.resize(kReadCap);
      body.cut = "model API answer is larger than 8 MiB";
      break;
    }
  }
  response.body.reset();
  return body;
}

bool isTokenChar(unsigned char c) {
  return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").contains(static_cast<char>(c));
}

}  // namespace

std::shared_ptr<const net::Client> NewHTTPClient() {
  net::TransportOptions options;
  options.connectTimeout = 10s;
  options.keepAlive = 30s;
  options.idleConnectionLimit = 90s;
  return std::make_shared<const net::Client>(net::NewTransport(options), 0ms);
}

Result<void> checkShape(const Json& value, const Shape& shape) {
  return check(value, shape, "");
}

Result<Json> post(const Context& ctx, const net::Client& client, const std::string& url,
                  const ExtraHeaders& headers, const Json& body, const Shape& answer) {
  auto text = WriteJson(body, JsonStyle::Compact);
  if (!text) return Fail(text.error());
  net::Request request;
  request.method = "POST";
  request.url = url;
  request.ctx = ctx;
  request.body = std::move(*text);
  request.headers.Set("Content-Type", "application/json");
  for (const auto& [name, value] : headers) request.headers.Set(canonicalHeaderKey(name), value);

  auto response = client.Do(std::move(request));
  if (!response) {
    bool refused = response.error().Text().contains("connection refused");
    // The advice replaces the client's error only when both signs agree: the connection was
    // refused and the URL names the port. A timeout on that port keeps its own text.
    Error failed = refused && namesOllamaPort(url) ? Error(kOllamaNotRunning) : response.error();
    return Fail(Error::WithPayload(failed.Text(), NoAnswer{}, failed));
  }
  auto [data, cut] = readCapped(*response);
  if (response->status < 300) {
    // The body is consumed: a long answer is not held twice from here on.
    auto decoded = ParseJsonConsuming(std::move(data));
    // What was read is used when it decodes; when it does not, why reading
    // stopped says more than where the decoder gave up.
    if (!decoded) return Fail(redact(cut.value_or(decoded.error().Text()), headers));
    // A shape error is built from the shape's own member names, indexes and kind names, not from
    // the answer's values, so it needs no redaction.
    if (auto ok = checkShape(*decoded, answer); !ok) return Fail(ok.error());
    return decoded;
  }
  // The order matters: redacting comes before the cut to 300 bytes, because cutting first could
  // split a key at the edge and leave a piece that no longer matches.
  std::string shown = redact(std::string(CutUtf8(TrimSpace(data), kRedactWindow)), headers);
  return Fail("model API returned HTTP " + std::to_string(response->status) + ": " +
              std::string(CutUtf8(shown, kErrorBodyCap)));
}

// Tool calls outweigh an ordinary stop: "stop" with calls gives Tool, without them End. A missing
// reason counts as ordinary.
StopReason stopFrom(std::string_view raw, bool hasToolCalls) {
  std::string reason = lower(raw);
  if (reason.empty() || reason == "stop" || reason == "end_turn" || reason == "stop_sequence" ||
      reason == "finish_reason_unspecified")
    return hasToolCalls ? StopReason::Tool : StopReason::End;
  // Decided without looking at the calls, so "max_tokens" gives Length even when the answer holds
  // some.
  if (reason == "length" || reason == "max_tokens" || reason == "max_output_tokens")
    return StopReason::Length;
  if (reason == "tool_use" || reason == "tool_calls" || reason == "function_call")
    return StopReason::Tool;
  // An unknown reason still counts as Tool when there are calls to run; "refusal" without calls
  // gives Other.
  return hasToolCalls ? StopReason::Tool : StopReason::Other;
}

std::string resultText(const ToolResult& result) {
  return result.IsError ? "ERROR: " + result.Content : result.Content;
}

std::string canonicalHeaderKey(std::string_view name) {
  std::string out(name);
  if (!std::all_of(out.begin(), out.end(),
                   [](char c) { return isTokenChar(static_cast<unsigned char>(c)); }))
    return out;
  bool upper = true;
  for (char& c : out) {
    auto u = static_cast<unsigned char>(c);
    // Letters inside a word are lowered as well, so "X-API-KEY" becomes "X-Api-Key".
    c = static_cast<char>(upper ? std::toupper(u) : std::tolower(u));
    upper = c == '-';
  }
  return out;
}

std::string trimSlashes(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

Json listOrNull(Json list) {
  return list.empty() ? Json(nullptr) : std::move(list);
}

void appendTurn(Json& turns, const std::string& role, const char* member, Json items) {
  if (items.empty()) return;
  // With user, empty assistant, user, the middle turn was dropped above, so the second user turn
  // meets the first here and its items are added to it. All calls on one `turns` must use the same
  // `member`, or a merged turn would hold two lists.
  if (!turns.empty() && turns.back()["role"] == role) {
    for (Json& item : items) turns.back()[member].push_back(std::move(item));
    return;
  }
  turns.push_back({{"role", role}, {member, std::move(items)}});
}

std::string textOf(const Json& object, const char* key) {
  // The has test must come first: operator[] on a const object is undefined for a missing key.
  if (!has(object, key)) return "";
  const Json& value = object[key];
  return value.is_string() ? value.get<std::string>() : "";
}

std::int64_t integerOf(const Json& object, const char* key) {
  if (!has(object, key)) return 0;
  const Json& value = object[key];
  // Tests the range again, so a number too large for int64 reads as 0 instead of wrapping
  // negative.
  return fitsInteger(value) ? value.get<std::int64_t>() : 0;
}

const Json& itemsOf(const Json& object, const char* key) {
  // A static empty list lets the function return a reference in every case. Otherwise the result
  // points into `object` and is valid only as long as that is.
  static const Json empty = Json::array();
  if (!has(object, key) || !object[key].is_array()) return empty;
  return object[key];
}

const Json& objectOf(const Json& object, const char* key) {
  static const Json empty = Json::object();
  if (!has(object, key) || !object[key].is_object()) return empty;
  return object[key];
}

bool has(const Json& object, const char* key) {
  // The readers above all start here, so a null array element reads as if it had no members.
  if (!object.is_object()) return false;
  auto it = object.find(key);
  return it != object.end() && !it->is_null();
}

}  // namespace kelvra::agent::providers
