#include "net/ca_env.h"

#include "platform/environment.h"

namespace kelvra::net {
namespace {

std::string Variable(const char* name) {
  return platform::GetEnv(name).value_or("");
}

}  // namespace

CaLocations UserCaLocations() {
  CaLocations ca{.file = Variable("CURL_CA_BUNDLE"), .dir = Variable("SSL_CERT_DIR")};
  if (ca.file.empty()) ca.file = Variable("SSL_CERT_FILE");
  return ca;
}

}  // namespace kelvra::net
