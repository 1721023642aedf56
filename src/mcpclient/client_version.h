#pragma once

#include <string>

namespace kelvra::mcpclient {

// The version this client announces to the service; "dev" until the command
// tree sets it to the program's version.
extern std::string clientVersion;

}  // namespace kelvra::mcpclient
