// What a failed connection's system error code means, in words.
#pragma once

#include <string>

namespace kelvra::platform {

// The reason for socket error `code` (errno on POSIX, a Winsock code on
// Windows) in lower case and the same words on every system, e.g.
// "connection refused".
std::string SocketErrorText(long code);

}  // namespace kelvra::platform
