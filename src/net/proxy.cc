/*
 * Decides which proxy, if any, a URL goes through. Settings are gathered first, from the
 * environment or else from the system's internet settings, and ProxyFor then judges each URL
 * against them. It takes the scheme and host out of the URL, tests the host against loopback and
 * two exclusion lists, and picks the proxy for the scheme. The lists follow different rules:
 * noProxy holds names that cover their subdomains, IPv4 ranges or "*", while bypass holds patterns
 * matched against the whole host. Nothing is kept between calls; the caller holds the settings.
 */
#include "net/proxy.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/environment.h"
#include "platform/internet_settings.h"

namespace kelvra::net {
namespace {

std::string FirstSet(const char* lower, const char* upper) {
  for (const char* name : {lower, upper}) {
    auto value = platform::GetEnv(name);
    // An empty variable counts as unset, so the upper-case name still gets its turn.
    if (value && !value->empty()) return *value;
  }
  return "";
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The non-empty fields of `list` between any of `separators`.
std::vector<std::string_view> Fields(std::string_view list, std::string_view separators) {
  // The views point into the text behind `list`, which must outlive them.
  std::vector<std::string_view> fields;
  while (!list.empty()) {
    size_t start = list.find_first_not_of(separators);
    if (start == std::string_view::npos) break;
    list.remove_prefix(start);
    fields.push_back(list.substr(0, list.find_first_of(separators)));
    list.remove_prefix(fields.back().size());
  }
  return fields;
}

struct Target {
  std::string scheme;
  std::string host;  // lower case, IPv6 without brackets, no trailing dot
};

Target TargetOf(std::string_view url) {
  Target target;
  auto sep = url.find("://");
  // The host stays empty here, which ProxyFor answers with a direct connection.
  if (sep == std::string_view::npos) return target;
  target.scheme = Lower(url.substr(0, sep));
  std::string_view authority = url.substr(sep + 3);
  // The path is cut off before the search for "@", so an "@" in a path or query is not taken for
  // the end of user information.
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  if (host.starts_with('[')) {
    auto close = host.find(']');
    // For "[::1]:8080" the bracket closes at 4, so three characters from 1 give "::1". Without a
    // closing bracket the rest is taken whole.
    host = host.substr(1, close == std::string_view::npos ? close : close - 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  if (host.ends_with('.')) host.remove_suffix(1);
  target.host = Lower(host);
  return target;
}

// A dotted-quad IPv4 address.
std::optional<uint32_t> Ipv4(std::string_view text) {
  uint32_t address = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (!text.starts_with('.')) return std::nullopt;
      text.remove_prefix(1);
    }
    size_t digits = 0;
    unsigned value = 0;
    // Stops after four digits: enough to refuse a part that is too long, and too few for `value`
    // to overflow.
    while (digits < text.size() && digits < 4 && text[digits] >= '0' && text[digits] <= '9')
      value = value * 10 + static_cast<unsigned>(text[digits++] - '0');
    if (digits == 0 || digits > 3 || value > 255) return std::nullopt;
    text.remove_prefix(digits);
    address = (address << 8) | value;
  }
  if (!text.empty()) return std::nullopt;
  return address;
}

bool IsLoopback(const std::string& host) {
  if (host == "localhost" || host == "::1") return true;
  auto v4 = Ipv4(host);
  return v4 && (*v4 >> 24) == 127;
}

// Whether an IPv4 `host` lies in `entry`, an address or an address/bits range.
bool InRange(uint32_t host, std::string_view entry) {
  int bits = 32;
  if (auto slash = entry.find('/'); slash != std::string_view::npos) {
    std::string_view width = entry.substr(slash + 1);
    if (width.empty() || width.size() > 2 ||
        width.find_first_not_of("0123456789") != std::string_view::npos)
      return false;
    // The checks above leave one or two digits, so the conversion cannot fail.
    std::from_chars(width.data(), width.data() + width.size(), bits);
    if (bits > 32) return false;
    entry = entry.substr(0, slash);
  }
  auto network = Ipv4(entry);
  if (!network) return false;
  uint32_t mask = bits == 0 ? 0 : ~uint32_t{0} << (32 - bits);
  return (host & mask) == (*network & mask);
}

bool Matches(const std::string& host, std::string_view entry) {
  // An IPv4 host is compared by number only; the name rules below never apply to it.
  if (auto v4 = Ipv4(host)) return InRange(*v4, entry);
  if (entry.starts_with('.')) entry.remove_prefix(1);
  if (entry.ends_with('.')) entry.remove_suffix(1);
  std::string name = Lower(entry);
  if (name.empty()) return false;
  // The dot before the suffix must be there: "example.com" covers "api.example.com" but not
  // "notexample.com".
  return host == name || (host.size() > name.size() && host.ends_with(name) &&
                          host[host.size() - name.size() - 1] == '.');
}

bool Excluded(const std::string& host, std::string_view list) {
  for (std::string_view entry : Fields(list, ", \t")) {
    if (entry == "*" || Matches(host, entry)) return true;
  }
  return false;
}

// Whether all of `text` matches `pattern`, where "*" stands for any run of
// characters.
bool Glob(std::string_view pattern, std::string_view text) {
  size_t p = 0, t = 0;
  size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    // Lets the star match nothing at first and notes where to come back to. Only the latest star
    // is remembered, as an earlier one never needs to be widened again.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // On a mismatch the latest star swallows one more character and matching resumes after it.
      // "*.com" against "a.com.com" matches the first ".com", finds text left over, and widens the
      // star until it covers "a.com".
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// Whether a ProxyOverride list sends `host` directly. An IPv6 address has no
// dot either, but it is no local name.
bool Bypassed(const std::string& host, std::string_view list) {
  for (std::string_view entry : Fields(list, "; \t")) {
    const std::string pattern = Lower(entry);
    // Glob must match the whole host, so "example.com" here does not cover "api.example.com" as it
    // would in noProxy.
    if (pattern == "<local>" ? host.find_first_of(".:") == std::string::npos : Glob(pattern, host))
      return true;
  }
  return false;
}

// A ProxyServer address as a proxy URL: the proxy is spoken to in plain HTTP
// unless the address names another scheme.
std::string ProxyUrl(std::string_view address) {
  if (address.empty() || address.contains("://")) return std::string(address);
  return "http://" + std::string(address);
}

}  // namespace

ProxySettings ProxySettingsFromEnvironment() {
  ProxySettings settings;
  settings.http = FirstSet("http_proxy", "HTTP_PROXY");
  settings.https = FirstSet("https_proxy", "HTTPS_PROXY");
  settings.all = FirstSet("all_proxy", "ALL_PROXY");
  settings.noProxy = FirstSet("no_proxy", "NO_PROXY");
  return settings;
}

ProxySettings ProxySettingsFromInternetSettings(std::string_view server, std::string_view bypass) {
  ProxySettings settings;
  settings.bypass = bypass;
  for (std::string_view entry : Fields(server, "; \t")) {
    const size_t equals = entry.find('=');
    if (equals == std::string_view::npos) {
      // An entry without "=" serves both schemes, through `all`; in "http=a:80;b:81", https goes
      // to b:81. A later entry of the same kind replaces an earlier one, and other schemes are
      // skipped.
      settings.all = ProxyUrl(entry);
      continue;
    }
    const std::string scheme = Lower(entry.substr(0, equals));
    if (scheme == "http") settings.http = ProxyUrl(entry.substr(equals + 1));
    if (scheme == "https") settings.https = ProxyUrl(entry.substr(equals + 1));
  }
  return settings;
}

ProxySettings UserProxySettings() {
  ProxySettings settings = ProxySettingsFromEnvironment();
  // One proxy variable is enough to leave the system's settings unread. noProxy alone is not, but
  // it is carried over to them below.
  if (!settings.http.empty() || !settings.https.empty() || !settings.all.empty()) return settings;
  auto system = platform::UserInternetProxy();
  if (!system) return settings;
  ProxySettings chosen = ProxySettingsFromInternetSettings(system->server, system->bypass);
  chosen.noProxy = settings.noProxy;
  return chosen;
}

std::string ProxyFor(std::string_view url, const ProxySettings& settings) {
  Target target = TargetOf(url);
  // These tests come before any proxy is chosen, so loopback hosts are reached directly whatever
  // the settings say.
  if (target.host.empty() || IsLoopback(target.host) || Excluded(target.host, settings.noProxy) ||
      Bypassed(target.host, settings.bypass))
    return "";
  const std::string* own = target.scheme == "http"    ? &settings.http
                           : target.scheme == "https" ? &settings.https
                                                      : nullptr;
  if (own == nullptr) return "";
  // The scheme's own proxy outranks `all`; when both are empty the result is "", a direct
  // connection.
  return own->empty() ? settings.all : *own;
}

}  // namespace kelvra::net
