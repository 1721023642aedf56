/*
 * Puts the key and the client's name on each outgoing request; the key is fetched anew per
 * request, so a refreshed one applies at once.
 */
#include "mcpclient/bearer.h"

#include "mcpclient/client_version.h"

namespace kelvra::mcpclient {

TokenFunc StaticToken(std::string key) {
  return [key = std::move(key)]() -> Result<std::string> { return key; };
}

Result<net::Response> bearer::RoundTrip(const net::Request& request) {
  auto key = token();
  if (!key) return Fail(key.error());
  net::Request signed_ = request;
  if (!key->empty()) signed_.headers.Set("Authorization", "Bearer " + *key);
  signed_.headers.Set("User-Agent", "kelvra-net/" + clientVersion);
  return base->RoundTrip(signed_);
}

}  // namespace kelvra::mcpclient
