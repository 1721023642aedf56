// What every model adapter shares: its configuration, the default HTTP
// client, the one JSON exchange, stop-reason mapping and tool-result text.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "agent/conversation.h"
#include "base/context.h"
#include "base/error.h"
#include "base/json_writer.h"
#include "net/http.h"

namespace kelvra::agent::providers {

// How one provider is set up.
struct Config {
  std::string Provider;     // "ollama", "anthropic", "openai", "google", "openai-compatible"
  std::string Model;        // empty: the provider's default
  std::string APIKey;       // may be empty; never logged
  std::string BaseURL;      // empty: the vendor's default
  std::int64_t NumCtx = 0;  // Ollama only; 0 or less: discover it
  std::shared_ptr<const net::Client> HTTP;  // null: NewHTTPClient()
};

// The client every adapter uses unless given one: no overall time limit,
// proxies from the environment, 10 s to connect (TLS handshake included),
// TCP keep-alive every 30 s, HTTP/2 when offered, idle connections kept 90 s.
std::shared_ptr<const net::Client> NewHTTPClient();

// The kinds of value an answer's members may hold, as a typed record would
// declare them. A member that is missing or null reads as its zero value; a
// member of another kind fails the decoding.
struct Shape {
  enum class Kind { Text, Integer, Object, Array, AnyObject };
  std::string name;  // member name inside the parent object
  Kind kind = Kind::AnyObject;
  std::vector<Shape> children;  // members of an Object; the one element shape of an Array

  static Shape Text(std::string name) { return {std::move(name), Kind::Text, {}}; }
  static Shape Integer(std::string name) { return {std::move(name), Kind::Integer, {}}; }
  // An object with arbitrary members (tool arguments, model facts).
  static Shape AnyObject(std::string name) { return {std::move(name), Kind::AnyObject, {}}; }
  static Shape Object(std::string name, std::vector<Shape> members) {
    return {std::move(name), Kind::Object, std::move(members)};
  }
  static Shape Array(std::string name, Shape element) {
    return {std::move(name), Kind::Array, {std::move(element)}};
  }
};

// Checks `value` against `shape` (whose name is ignored at the top); the error
// names the path, e.g. "invalid JSON: choices[0].finish_reason: expected a
// string, got a number".
Result<void> checkShape(const Json& value, const Shape& shape);

// Extra request headers: name to value; names are sent canonically capitalised.
using ExtraHeaders = std::map<std::string, std::string>;

// One JSON POST: `body` written compactly, Content-Type application/json plus
// `headers`, at most 8 MiB of the answer read. Success (status below 300)
// gives the answer decoded and checked against `answer`; what was read of an
// answer cut short is used when it decodes. Errors: the Ollama advice for a
// refused connection to port 11434, else the client's own error; "model API
// returned HTTP <status>: <trimmed body, at most 300 bytes, cut between
// characters>"; for an answer that does not decode, "model API answer cut
// short: <read error>" or "model API answer is larger than 8 MiB" when
// reading stopped early, else the decoder's error. No run of eight or
// more characters of a key in `headers` (in any case, escaped or not) and no
// password of a URL appears in an error text built from the answer.
// An error without any answer (the exchange failed or was cancelled before a
// status came) carries the payload NoAnswer.
Result<Json> post(const Context& ctx, const net::Client& client, const std::string& url,
                  const ExtraHeaders& headers, const Json& body, const Shape& answer);
struct NoAnswer {};

// The normalised stop reason for the vendor's `raw` reason (any case).
StopReason stopFrom(std::string_view raw, bool hasToolCalls);

// For a vendor reason `raw` (any case) that names why an answer was withheld
// or cut short: that cause in plain words, `raw` after it in brackets ("the
// model declined to answer (refusal)"); "" for any other reason.
std::string stopNote(std::string_view raw);

// Sets `reply`'s Stop from its StopRaw and tool calls and, for an "other"
// stop, its StopNote.
void settleStop(Message& reply);

// A tool result as the model sees it: "ERROR: " before the content of a failed one.
std::string resultText(const ToolResult& result);

// `name` as HTTP writes it canonically: "x-api-key" gives "X-Api-Key". Names
// holding characters outside an HTTP token are returned unchanged.
std::string canonicalHeaderKey(std::string_view name);

// `url` without its trailing "/" characters.
std::string trimSlashes(std::string url);

// `list`, or null when it holds nothing: the APIs get null, not [], for lists
// the program builds empty.
Json listOrNull(Json list);

// Appends to `turns` the turn {"role": role, member: items}. Anthropic and
// Google refuse a turn without content, so a turn with no items (an empty
// model reply) is left out, and a turn of the same role as the one before it
// (as the turns around a left-out one are) joins that one: the APIs would
// combine such turns anyway.
void appendTurn(Json& turns, const std::string& role, const char* member, Json items);

// Zero-value readers for decoded answers whose shape has been checked: a
// missing or null member gives "", 0, an empty list or an empty object.
std::string textOf(const Json& object, const char* key);
std::int64_t integerOf(const Json& object, const char* key);
const Json& itemsOf(const Json& object, const char* key);
const Json& objectOf(const Json& object, const char* key);
// True when `key` holds a value other than null.
bool has(const Json& object, const char* key);

}  // namespace kelvra::agent::providers
