/*
 * Reads the request record and posts the reset, with a fresh HTTP exchange per call.
 */
#include "support/model_server.h"

namespace kelvra::testing {

nlohmann::json ModelServer::Requests() const {
  return nlohmann::json::parse(HttpExchange(base(), "GET", "/debug/requests"));
}

void ModelServer::Reset() const {
  HttpExchange(base(), "POST", "/debug/reset");
}

}  // namespace kelvra::testing
