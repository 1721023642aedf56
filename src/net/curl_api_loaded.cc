/*
 * Opens the shared libcurl and fills the table by looking up each function under its full name.
 */
#include "net/curl_api.h"
#include "platform/dynamic_library.h"

namespace kelvra::net {

Result<void> BindCurl(CurlApi& api) {
  auto lib = platform::OpenLibrary("libcurl.so.4");
  if (!lib) return Fail("load libcurl: " + lib.error().Text());
  bool ok = true;
// One missing symbol leaves ok false for good, though the names after it are still looked up.
#define KELVRA_CURL_BIND(name)                                                                   \
  api.name = reinterpret_cast<decltype(api.name)>(platform::LibrarySymbol(*lib, "curl_" #name)); \
  ok = ok && api.name != nullptr;
  KELVRA_CURL_FUNCTIONS(KELVRA_CURL_BIND)
#undef KELVRA_CURL_BIND
  if (!ok)
    return Fail("load libcurl: a needed function is missing (libcurl 7.68 or later is required)");
  return {};
}

}  // namespace kelvra::net
