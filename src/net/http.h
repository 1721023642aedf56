// HTTP exchanges bound to a Context, over a pluggable transport.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "net/proxy.h"

namespace kelvra::net {

// Header fields in order; names compare case-insensitively.
class Headers {
 public:
  // Replaces every field named `name` with one holding `value`.
  void Set(const std::string& name, const std::string& value);
  void Add(const std::string& name, const std::string& value);
  void Del(const std::string& name);
  // The first value of `name`, or "".
  std::string Get(const std::string& name) const;
  bool Has(const std::string& name) const;
  const std::vector<std::pair<std::string, std::string>>& List() const { return fields_; }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::string body;
  // Cancelling it, or its deadline, ends the exchange, body reading included.
  Context ctx = Context::Background();
};

// A response body that arrives while it is read.
class Body {
 public:
  virtual ~Body() = default;
  // Up to `max` bytes, waiting until at least one is there; "" at the end.
  virtual Result<std::string> Read(size_t max) = 0;
};

struct Response {
  int status = 0;
  std::string statusText;  // "404 Not Found"
  Headers headers;
  std::unique_ptr<Body> body;

  // The whole body; fails once it grows past `limit` bytes.
  Result<std::string> ReadAll(size_t limit);
};

class Transport {
 public:
  virtual ~Transport() = default;
  // Sends `request` and returns once the response's header has arrived.
  virtual Result<Response> RoundTrip(const Request& request) = 0;
  // Opens a connection to the origin of `url` for a later request to find
  // ready, sending no request over it; returns when it is open, has failed or
  // `ctx` ends. Best effort, and nothing where it cannot pay.
  virtual void Preconnect(const std::string& url, const Context& ctx) {
    (void)url;
    (void)ctx;
  }
};

// The payload of a transport error for a request that never left: the
// exchange ended before the request was written to a connection.
struct Unsent {};

struct TransportOptions {
  std::chrono::milliseconds connectTimeout{30000};
  std::chrono::seconds keepAlive{30};
  std::chrono::seconds idleConnectionLimit{90};
  // Absent: UserProxySettings(), read when the transport is made.
  std::optional<ProxySettings> proxies;
  // A PEM file of certificates to trust instead of the system's; "" for the system's.
  std::string trustedCertificates;
};

// The platform transport on libcurl: TLS verified, each request's proxy chosen
// by ProxyFor, HTTP/2 when the server offers it, and connections kept alive
// and shared by every request it sends, from any thread. Redirects are never
// followed: a 3xx answer is returned as it is, for the caller to report as
// the failure it is, so no header a request carries (keys among them) ever
// reaches another address. Preconnect opens https origins only (TCP and
// TLS): libcurl keeps such a connection for reuse where the server
// multiplexes (HTTP/2, as the model vendors do); an HTTP/1.1 server's is
// closed again unused.
std::shared_ptr<Transport> NewTransport(TransportOptions options = {});

// A transport plus a time limit on each whole exchange, body included.
class Client {
 public:
  Client(std::shared_ptr<Transport> transport, std::chrono::milliseconds timeout)
      : transport_(std::move(transport)), timeout_(timeout) {}
  Result<Response> Do(Request request) const;
  void Preconnect(const std::string& url, const Context& ctx) const;

 private:
  std::shared_ptr<Transport> transport_;
  std::chrono::milliseconds timeout_;  // 0: none
};

// "Post", "Get", "Delete": how error texts name a method.
std::string MethodWord(const std::string& method);

// The standard reason phrase of `status` ("Unauthorized"), or "".
std::string StatusPhrase(int status);

}  // namespace kelvra::net
