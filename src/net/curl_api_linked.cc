/*
 * Points each entry of the table at the function linked into the program.
 */
#include "net/curl_api.h"

namespace kelvra::net {

Result<void> BindCurl(CurlApi& api) {
#define KELVRA_CURL_LINK(name) api.name = &::curl_##name;
  KELVRA_CURL_FUNCTIONS(KELVRA_CURL_LINK)
#undef KELVRA_CURL_LINK
  return {};
}

}  // namespace kelvra::net
