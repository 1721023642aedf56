// Which proxy, if any, a request goes through.
#pragma once

#include <string>
#include <string_view>

namespace kelvra::net {

// The standard proxy variables, each "" when unset or empty.
struct ProxySettings {
  std::string http;     // http_proxy, else HTTP_PROXY
  std::string https;    // https_proxy, else HTTPS_PROXY
  std::string all;      // all_proxy, else ALL_PROXY: for either scheme without its own
  std::string noProxy;  // no_proxy, else NO_PROXY
};

// The settings of this process's environment, lower-case names first as curl
// reads them.
ProxySettings ProxySettingsFromEnvironment();

// The proxy URL a request to `url` is sent through, or "" to connect
// directly. Loopback hosts (localhost, 127.0.0.0/8, ::1) are always reached
// directly; `noProxy` lists more: "*" for every host, else comma- or
// blank-separated names (matching the name and its subdomains, a leading dot
// allowed), IPv4 addresses or IPv4 CIDR ranges, and bracket-less IPv6 addresses.
std::string ProxyFor(std::string_view url, const ProxySettings& settings);

}  // namespace kelvra::net
