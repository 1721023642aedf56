#include <cstdlib>

#include "platform/config_dir.h"

namespace kelvra::platform {

namespace {
std::string EnvOr(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}
}  // namespace

std::optional<std::string> UserConfigDir() {
  // A relative XDG_CONFIG_HOME is invalid by the base-directory rules.
  if (std::string xdg = EnvOr("XDG_CONFIG_HOME"); !xdg.empty() && xdg.front() == '/') return xdg;
  std::string home = EnvOr("HOME");
  if (home.empty()) return std::nullopt;
  return home + "/.config";
}

}  // namespace kelvra::platform
