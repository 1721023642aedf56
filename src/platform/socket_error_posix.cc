/*
 * POSIX socket errors are errno values, so ErrnoText words them directly.
 */
#include "base/quote.h"
#include "platform/socket_error.h"

namespace kelvra::platform {

std::string SocketErrorText(long code) {
  return ErrnoText(static_cast<int>(code));
}

}  // namespace kelvra::platform
