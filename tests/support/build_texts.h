// Texts that follow from the build settings, so a build made with other
// settings is checked against its own values.
#pragma once

#include <string>

#include "build_settings.h"

namespace kelvra::testing {

// The line under the wordmark, "powered by DOMAIN", ending under the
// wordmark's right edge (it is 35 cells wide).
inline std::string PoweredByLine() {
  const std::string text = std::string("powered by ") + build::kMakerDomain;
  return std::string(text.size() < 35 ? 35 - text.size() : 0, ' ') + text;
}

// The compact logo: the wordmark and its "powered by" line, indented by two.
inline std::string CompactLogo() {
  return "  █   █ █████ █     █   █ ████   ███ \n"
         "  █  █  █     █     █   █ █   █ █   █\n"
         "  ███   ████  █     █   █ ████  █████\n"
         "  █  █  █     █      █ █  █  █  █   █\n"
         "  █   █ █████ █████   █   █   █ █   █\n"
         "  " +
         PoweredByLine() + "\n";
}

}  // namespace kelvra::testing
