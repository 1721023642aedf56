#include "support/local_service.h"

#include "build_settings.h"

namespace kelvra::testing {
namespace {

std::vector<std::string> WithFixedDay(std::vector<std::string> flags) {
  flags.insert(flags.begin(), {"--today", "2026-12-15"});
  return flags;
}

}  // namespace

std::string LocalService::GoodKey() {
  return std::string(build::kKeyPrefix) + "testkey0123456789abcd";
}

LocalService::LocalService(std::vector<std::string> flags)
    : server_("server.mjs", WithFixedDay(std::move(flags))) {}

}  // namespace kelvra::testing
