// libcurl's functions as a table. Where libcurl is a shared library of the
// system it is loaded on first use, so commands that never talk HTTP do not
// pay for loading it and the thirty-odd libraries it pulls in; where it is
// linked into the program the table points at the linked functions.
#pragma once

#include <curl/curl.h>

#include "base/error.h"

namespace kelvra::net {

// Every libcurl function the client uses, by its name without "curl_".
#define KELVRA_CURL_FUNCTIONS(X) \
  X(global_init)                 \
  X(easy_init)                   \
  X(easy_setopt)                 \
  X(easy_getinfo)                \
  X(easy_cleanup)                \
  X(easy_strerror)               \
  X(slist_append)                \
  X(slist_free_all)              \
  X(multi_init)                  \
  X(multi_add_handle)            \
  X(multi_remove_handle)         \
  X(multi_perform)               \
  X(multi_poll)                  \
  X(multi_wakeup)                \
  X(multi_info_read)             \
  X(multi_cleanup)               \
  X(share_init)                  \
  X(share_setopt)                \
  X(share_cleanup)

struct CurlApi {
#define KELVRA_CURL_FIELD(name) decltype(&::curl_##name) name = nullptr;
  KELVRA_CURL_FUNCTIONS(KELVRA_CURL_FIELD)
#undef KELVRA_CURL_FIELD
};

// The library, initialised once; an error when it cannot be loaded.
Result<const CurlApi*> Curl();

// Fills the table from the library, loaded or linked (one definition per
// build); an error when it cannot.
Result<void> BindCurl(CurlApi& api);

}  // namespace kelvra::net
