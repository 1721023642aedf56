/*
 * Copies the C runtime's environment values and arguments into strings unchanged.
 */
#include <cstdlib>

#include "platform/environment.h"

namespace kelvra::platform {

std::optional<std::string> GetEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::vector<std::string> Arguments(int argc, char** argv) {
  // With argc 0, argv + 1 would lie past the range's end.
  if (argc < 1) return {};
  return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace kelvra::platform
