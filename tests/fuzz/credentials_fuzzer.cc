// The credentials file as the program reads the developer key from it (the
// credential store empty, no KELVRA_KEY), and the key as it then goes into a
// request header.
#include <stdlib.h>

#include <cstdlib>
#include <memory>
#include <string>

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

// A credential store holding nothing, so the file is where the key comes from.
class EmptyStore final : public kelvra::platform::SecretStore {
 public:
  kelvra::Result<std::string> Get(const std::string&, const std::string&) override {
    return kelvra::Fail("no key");
  }
  kelvra::Result<void> Set(const std::string&, const std::string&, const std::string&) override {
    return kelvra::Fail("read only");
  }
  kelvra::Result<void> Delete(const std::string&, const std::string&) override { return {}; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool noEnvironmentKey = unsetenv("KELVRA_KEY") == 0;
  (void)noEnvironmentKey;
  kelvra::fuzz::WriteConfigFile("credentials", data, size);
  auto key = kelvra::cli::keychain(std::make_shared<EmptyStore>()).Get();
  if (!key) return 0;
  kelvra::mcpclient::bearer signer(kelvra::mcpclient::StaticToken(*key),
                                   std::make_shared<HeaderCheck>());
  (void)signer.RoundTrip(kelvra::net::Request{});
  return 0;
}
