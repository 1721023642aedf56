#include "net/curl_api.h"

#include <dlfcn.h>

#include <mutex>

namespace kelvra::net {
namespace {

template <class F>
bool Bind(void* lib, const char* name, F& fn) {
  fn = reinterpret_cast<F>(dlsym(lib, name));
  return fn != nullptr;
}

Result<const CurlApi*> Load() {
  static CurlApi api;
  void* lib = dlopen("libcurl.so.4", RTLD_LAZY | RTLD_LOCAL);
  if (lib == nullptr) return Fail(std::string("load libcurl: ") + dlerror());
  bool ok = Bind(lib, "curl_global_init", api.global_init) &&
            Bind(lib, "curl_easy_init", api.easy_init) &&
            Bind(lib, "curl_easy_setopt", api.easy_setopt) &&
            Bind(lib, "curl_easy_getinfo", api.easy_getinfo) &&
            Bind(lib, "curl_easy_cleanup", api.easy_cleanup) &&
            Bind(lib, "curl_easy_strerror", api.easy_strerror) &&
            Bind(lib, "curl_slist_append", api.slist_append) &&
            Bind(lib, "curl_slist_free_all", api.slist_free_all) &&
            Bind(lib, "curl_multi_init", api.multi_init) &&
            Bind(lib, "curl_multi_add_handle", api.multi_add_handle) &&
            Bind(lib, "curl_multi_remove_handle", api.multi_remove_handle) &&
            Bind(lib, "curl_multi_perform", api.multi_perform) &&
            Bind(lib, "curl_multi_poll", api.multi_poll) &&
            Bind(lib, "curl_multi_wakeup", api.multi_wakeup) &&
            Bind(lib, "curl_multi_info_read", api.multi_info_read) &&
            Bind(lib, "curl_multi_cleanup", api.multi_cleanup) &&
            Bind(lib, "curl_share_init", api.share_init) &&
            Bind(lib, "curl_share_setopt", api.share_setopt) &&
            Bind(lib, "curl_share_cleanup", api.share_cleanup);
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
