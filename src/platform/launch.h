// Starting other programs.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace kelvra::platform {

// Starts the program argv[0] (looked up in PATH) with the other elements as
// its arguments, without a shell and without waiting for it to finish. Its
// standard streams are the null device, so it neither reads the caller's
// input nor writes over the caller's screen. Fails only when the program
// cannot be started.
Result<void> StartDetached(const std::vector<std::string>& argv);

// The platform's web-page opener: the program and the arguments that go
// before the address.
std::vector<std::string> UrlOpenerCommand();

}  // namespace kelvra::platform
