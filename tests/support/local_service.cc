/*
 * Runs the Node service as a child and learns its state over HTTP: each query is a fresh GET of a
 * /debug path whose JSON body is parsed here, so an answer is a snapshot and nothing is cached.
 */
#include "support/local_service.h"

#include <algorithm>

#include "build_settings.h"

namespace kelvra::testing {
namespace {

// The fixed day keeps reports comparable with the golden files; the settings
// are the ones this build was made with.
std::vector<std::string> WithBuildFlags(std::vector<std::string> flags) {
  // Put in front, so the caller's own flags come after these on the command line.
  flags.insert(flags.begin(), {"--today", "2026-12-15", "--settings", KELVRA_SETTINGS_FILE});
  return flags;
}

}  // namespace

std::string LocalService::GoodKey() {
  return std::string(build::kKeyPrefix) + "testkey0123456789abcd";
}

nlohmann::json LocalService::RequestLog() const {
  return nlohmann::json::parse(HttpExchange(base(), "GET", "/debug/requests"));
}

long LocalService::RequestCount() const {
  return nlohmann::json::parse(HttpExchange(base(), "GET", "/debug/stats"))
      .at("requests")
      .get<long>();
}

bool LocalService::InFlight(const std::string& method) const {
  for (const auto& entry : RequestLog()) {
    // One request can carry several methods, so the list is searched, not compared.
    const auto& methods = entry.at("rpc_methods");
    if (entry.at("status").is_null() &&
        std::find(methods.begin(), methods.end(), method) != methods.end())
      return true;
  }
  return false;
}

// Sees just the entries the log still keeps, so an old DELETE drops out.
bool LocalService::SessionClosed() const {
  for (const auto& entry : RequestLog())
    if (entry.at("method") == "DELETE" && entry.at("status") == 200) return true;
  return false;
}

void LocalService::ForgetSessions() const {
  (void)HttpExchange(base(), "POST", "/debug/forget-sessions");
}

LocalService::LocalService(std::vector<std::string> flags)
    : server_("server.mjs", WithBuildFlags(std::move(flags))) {}

}  // namespace kelvra::testing
