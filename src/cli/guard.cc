/*
 * Puts a NUL before arguments such as -5 or -.5, so they no longer start with a dash; -x stays
 * unchanged.
 */
#include "cli/app.h"

namespace kelvra::cli {

std::vector<std::string> GuardNegativeNumbers(std::vector<std::string> args) {
  for (auto& arg : args) {
    bool negativeNumber =
        arg.size() > 1 && arg[0] == '-' && ((arg[1] >= '0' && arg[1] <= '9') || arg[1] == '.');
    if (negativeNumber) arg.insert(arg.begin(), '\0');
  }
  return args;
}

}  // namespace kelvra::cli
