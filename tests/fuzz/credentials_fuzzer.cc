// The credentials file as the program reads the developer key from it, and
// the key as it then goes into a request header.
#include <cstdlib>

#include "cli/credentials.h"
#include "config_file.h"
#include "mcpclient/bearer.h"

namespace {

// Stands in for the network: a header value that could end its line early
// would let the file's text add header fields of its own.
class HeaderCheck final : public kelvra::net::Transport {
 public:
  kelvra::Result<kelvra::net::Response> RoundTrip(const kelvra::net::Request& request) override {
    for (const auto& [name, value] : request.headers.List()) {
      if (value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) std::abort();
    }
    return kelvra::Fail("not sent");
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kelvra::fuzz::WriteConfigFile("credentials", data, size);
  auto key = kelvra::cli::fileCreds().Get();
  if (!key) return 0;
  kelvra::mcpclient::bearer signer(kelvra::mcpclient::StaticToken(*key),
                                   std::make_shared<HeaderCheck>());
  (void)signer.RoundTrip(kelvra::net::Request{});
  return 0;
}
