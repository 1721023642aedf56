/*
 * Binds and initialises libcurl at the first call of Curl and gives every caller that one outcome.
 */
#include <mutex>

#include "net/curl_api.h"

namespace kelvra::net {
namespace {

Result<const CurlApi*> Init() {
  static CurlApi api;
  if (auto bound = BindCurl(api); !bound) return Fail(bound.error());
  if (api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
    return Fail("load libcurl: initialisation failed");
  return &api;
}

}  // namespace

Result<const CurlApi*> Curl() {
  static std::once_flag once;
  static Result<const CurlApi*> initialised = Fail("load libcurl: not attempted");
  // A failure is kept too: later calls return it without a second attempt.
  std::call_once(once, [] { initialised = Init(); });
  return initialised;
}

}  // namespace kelvra::net
