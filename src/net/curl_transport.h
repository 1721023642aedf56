// The libcurl transport over a table of libcurl's functions chosen by the
// caller, so tests can watch what each transfer asks of libcurl.
#pragma once

#include <memory>

#include "net/curl_api.h"
#include "net/http.h"

namespace kelvra::net {

// What NewTransport makes, over `api`, which must outlive the transport.
std::shared_ptr<Transport> NewCurlTransport(const CurlApi* api, TransportOptions options);

}  // namespace kelvra::net
