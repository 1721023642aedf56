#include <mutex>

#include "net/curl_api.h"
#include "platform/dynamic_library.h"

namespace kelvra::net {
namespace {

Result<const CurlApi*> Load() {
  static CurlApi api;
  auto lib = platform::OpenLibrary("libcurl.so.4");
  if (!lib) return Fail("load libcurl: " + lib.error().Text());
  bool ok = true;
#define KELVRA_CURL_BIND(name)                                                                   \
  api.name = reinterpret_cast<decltype(api.name)>(platform::LibrarySymbol(*lib, "curl_" #name)); \
  ok = ok && api.name != nullptr;
  KELVRA_CURL_FUNCTIONS(KELVRA_CURL_BIND)
#undef KELVRA_CURL_BIND
  if (!ok)
    return Fail("load libcurl: a needed function is missing (libcurl 7.68 or later is required)");
  if (api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
    return Fail("load libcurl: initialisation failed");
  return &api;
}

}  // namespace

Result<const CurlApi*> Curl() {
  static std::once_flag once;
  static Result<const CurlApi*> loaded = Fail("load libcurl: not attempted");
  std::call_once(once, [] { loaded = Load(); });
  return loaded;
}

}  // namespace kelvra::net
