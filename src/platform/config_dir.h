// Where per-user configuration lives.
#pragma once

#include <optional>
#include <string>

namespace kelvra::platform {

// The user's configuration directory: $XDG_CONFIG_HOME when it is set to an
// absolute path, else $HOME/.config (on Windows the roaming application-data
// folder). Nothing when it cannot be determined.
std::optional<std::string> UserConfigDir();

}  // namespace kelvra::platform
