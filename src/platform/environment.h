// What the process was started with: its arguments and environment
// variables, as UTF-8 text on every platform.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kelvra::platform {

// The value of environment variable `name`, or nothing when it is unset.
std::optional<std::string> GetEnv(const char* name);

// The command-line arguments after the program name. On Windows they are
// read from the UTF-16 command line, not from `argv`, whose text is in the
// ANSI code page and loses what it cannot show.
std::vector<std::string> Arguments(int argc, char** argv);

}  // namespace kelvra::platform
