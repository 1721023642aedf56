// What every transfer asks of libcurl, seen through a table of libcurl's
// functions whose easy_setopt records each option before passing it on.
#include <gtest/gtest.h>

#include <cstdarg>
#include <map>
#include <mutex>
#include <vector>

#include "net/curl_transport.h"

namespace kelvra::net {
namespace {

// The long options of each transfer, a transfer starting where its URL is set.
struct Recorded {
  std::mutex mu;
  std::map<CURL*, size_t> current;
  std::vector<std::map<CURLoption, long>> transfers;
};
Recorded recorded;
decltype(CurlApi::easy_setopt) passOn = nullptr;

void StartTransfer(CURL* easy) {
  std::scoped_lock lock(recorded.mu);
  recorded.current[easy] = recorded.transfers.size();
  recorded.transfers.emplace_back();
}

void Record(CURL* easy, CURLoption option, long value) {
  std::scoped_lock lock(recorded.mu);
  if (recorded.current.contains(easy)) recorded.transfers[recorded.current[easy]][option] = value;
}

// libcurl's own setopt has this signature, its enum last before the "...".
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wvarargs"
#endif
CURLcode RecordingSetopt(CURL* easy, CURLoption option, ...) {
  va_list args;
  va_start(args, option);
  CURLcode code;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    const long value = va_arg(args, long);
    Record(easy, option, value);
    code = passOn(easy, option, value);
  } else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB) {
    code = passOn(easy, option, va_arg(args, curl_off_t));
  } else {
    if (option == CURLOPT_URL) StartTransfer(easy);
    code = passOn(easy, option, va_arg(args, void*));
  }
  va_end(args);
  return code;
}

TEST(TransferOptions, EveryTransferTakesRevocationChecksAsBestEffort) {
  auto library = Curl();
  ASSERT_TRUE(library) << library.error().Text();
  CurlApi watched = **library;
  passOn = watched.easy_setopt;
  watched.easy_setopt = &RecordingSetopt;

  ProxySettings proxied;
  proxied.https = "http://127.0.0.1:1";
  proxied.http = "https://127.0.0.1:1";
  struct Case {
    ProxySettings proxies;
    const char* url;
  } cases[] = {
      {{}, "https://kelvra.invalid/mcp"},
      {{}, "http://127.0.0.1:1/api/chat"},
      {proxied, "https://kelvra.invalid/mcp"},
      {proxied, "http://kelvra.invalid/mcp"},
  };
  // Cancelled at once: the options are set, and nothing is sent anywhere.
  Request request;
  request.ctx = Context::Background().WithCancel();
  request.ctx.Cancel();
  for (const Case& c : cases) {
    TransportOptions options;
    options.proxies = c.proxies;
    auto transport = NewCurlTransport(&watched, options);
    for (int i = 0; i < 2; ++i) {
      request.url = c.url;
      EXPECT_FALSE(transport->RoundTrip(request));
    }
    // A connection opened ahead is a transfer too (https only).
    transport->Preconnect(c.url, request.ctx);
  }

  ASSERT_EQ(recorded.transfers.size(), std::size(cases) * 2 + 2);
  for (auto& options : recorded.transfers) {
    EXPECT_EQ(options[CURLOPT_SSL_OPTIONS] & CURLSSLOPT_REVOKE_BEST_EFFORT,
              CURLSSLOPT_REVOKE_BEST_EFFORT);
    EXPECT_EQ(options[CURLOPT_PROXY_SSL_OPTIONS] & CURLSSLOPT_REVOKE_BEST_EFFORT,
              CURLSSLOPT_REVOKE_BEST_EFFORT);
  }
}

}  // namespace
}  // namespace kelvra::net
