// Reading a line from a terminal without showing what is typed.
#pragma once

#include <string>

#include "base/error.h"

namespace kelvra::platform {

// Reads one line from the terminal behind `fd` with echo off and returns it
// without its line end. The terminal's mode is restored on every way out; a
// signal that ends the process and arrives meanwhile restores it first and
// then ends the process as it would have (a signal the process ignores stays
// ignored). End of input before anything was typed gives the error "EOF".
Result<std::string> ReadPassword(int fd);

}  // namespace kelvra::platform
