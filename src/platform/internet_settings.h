// The proxy a Windows user chose for the system's own programs, in the
// Internet Settings of the current user.
#pragma once

#include <optional>
#include <string>

namespace kelvra::platform {

struct InternetProxy {
  std::string server;  // ProxyServer: "host:port", or "http=host:port;https=host:port;..."
  std::string bypass;  // ProxyOverride: ";"-separated hosts reached directly
};

// The proxy when the settings turn one on (ProxyEnable), else nothing. A
// proxy found by a configuration script or by detection is not looked for.
// Nothing on POSIX systems, which keep no such settings.
std::optional<InternetProxy> UserInternetProxy();

}  // namespace kelvra::platform
