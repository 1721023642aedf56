#include "platform/socket_error.h"
#include "platform/wide_windows.h"

namespace kelvra::platform {

std::string SocketErrorText(long code) {
  // The POSIX words for the failures a connection meets, so messages (and
  // what callers look for in them) read alike everywhere.
  switch (code) {
    case WSAECONNREFUSED:
      return "connection refused";
    case WSAECONNRESET:
      return "connection reset by peer";
    case WSAETIMEDOUT:
      return "connection timed out";
    case WSAENETUNREACH:
      return "network is unreachable";
    case WSAEHOSTUNREACH:
      return "no route to host";
    case WSAENETDOWN:
      return "network is down";
    case WSAEADDRNOTAVAIL:
      return "cannot assign requested address";
    case WSAEACCES:
      return "permission denied";
    default:
      return WindowsErrorText(static_cast<DWORD>(code));
  }
}

}  // namespace kelvra::platform
