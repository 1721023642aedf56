// Which proxy, if any, a request goes through.
#pragma once

#include <string>
#include <string_view>

namespace kelvra::net {

// The proxies to use, each "" when none is set: from the standard proxy
// variables, or from the user's Windows Internet Settings.
struct ProxySettings {
  std::string http;     // http_proxy, else HTTP_PROXY
  std::string https;    // https_proxy, else HTTPS_PROXY
  std::string all;      // all_proxy, else ALL_PROXY: for either scheme without its own
  std::string noProxy;  // no_proxy, else NO_PROXY
  // ProxyOverride of the Internet Settings: ";"-separated host patterns where
  // "*" stands for any run of characters and "<local>" for every host name
  // without a dot.
  std::string bypass;
};

// The settings of this process's environment, lower-case names first as curl
// reads them.
ProxySettings ProxySettingsFromEnvironment();

// The settings the Internet Settings strings give. `server` is ProxyServer:
// one "host:port" for both schemes, or ";"-separated "scheme=host:port"
// entries, of which those for schemes other than http and https (socks, ftp)
// are left out. `bypass` is ProxyOverride, kept as it is.
ProxySettings ProxySettingsFromInternetSettings(std::string_view server, std::string_view bypass);

// The settings the process goes by: its environment's when a variable there
// names a proxy, else the user's Internet Settings where the system keeps
// them (Windows), the environment's no_proxy still excepting its hosts.
ProxySettings UserProxySettings();

// The proxy URL a request to `url` is sent through, or "" to connect
// directly. Loopback hosts (localhost, 127.0.0.0/8, ::1) are always reached
// directly; `noProxy` lists more: "*" for every host, else comma- or
// blank-separated names (matching the name and its subdomains, a leading dot
// allowed), IPv4 addresses or IPv4 CIDR ranges, and bracket-less IPv6
// addresses; so does `bypass`, in its own form.
std::string ProxyFor(std::string_view url, const ProxySettings& settings);

}  // namespace kelvra::net
