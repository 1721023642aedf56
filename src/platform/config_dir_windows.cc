/*
 * Takes the folder from APPDATA, an empty value counting the same as an unset one.
 */
#include "platform/config_dir.h"
#include "platform/environment.h"

namespace kelvra::platform {

std::optional<std::string> UserConfigDir() {
  std::string dir = GetEnv("APPDATA").value_or("");
  if (dir.empty()) return std::nullopt;
  return dir;
}

}  // namespace kelvra::platform
