/*
 * Looks up the user's certificate locations in the environment, anew on each call.
 */
#include "net/ca_env.h"

#include <cstdlib>

namespace kelvra::net {
namespace {

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  // getenv returns null for an unset name, and a std::string must not be built from null.
  return value != nullptr ? value : "";
}

}  // namespace

CaLocations UserCaLocations() {
  CaLocations ca{.file = Variable("CURL_CA_BUNDLE"), .dir = Variable("SSL_CERT_DIR")};
  if (ca.file.empty()) ca.file = Variable("SSL_CERT_FILE");
  return ca;
}

}  // namespace kelvra::net
