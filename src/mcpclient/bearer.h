// An HTTP transport that signs every request with the developer key.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "net/http.h"

namespace kelvra::mcpclient {

using TokenFunc = std::function<Result<std::string>()>;

// A token function that always returns `key`.
TokenFunc StaticToken(std::string key);

class bearer final : public net::Transport {
 public:
  bearer(TokenFunc tokenFunc, std::shared_ptr<net::Transport> wrapped)
      : token(std::move(tokenFunc)), base(std::move(wrapped)) {}

  // Sends a copy of `request` with Authorization "Bearer <key>" (only for a
  // non-empty key) and User-Agent "kelvra-net/<version>"; a token error is
  // returned and nothing is sent.
  Result<net::Response> RoundTrip(const net::Request& request) override;

  TokenFunc token;
  std::shared_ptr<net::Transport> base;
};

}  // namespace kelvra::mcpclient
