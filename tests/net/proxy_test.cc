// Proxies from the user's Windows Internet Settings: the ProxyServer forms and
// the hosts ProxyOverride sends directly.
#include <gtest/gtest.h>

#include "net/proxy.h"

namespace kelvra::net {
namespace {

TEST(ProxySettingsFromInternetSettings, ReadsBothFormsOfProxyServer) {
  struct Case {
    const char* server;
    const char* http;
    const char* https;
    const char* all;
  } cases[] = {
      {"", "", "", ""},
      {"127.0.0.1:3128", "", "", "http://127.0.0.1:3128"},
      {"proxy.corp.example:8080", "", "", "http://proxy.corp.example:8080"},
      {"http://proxy:80", "", "", "http://proxy:80"},
      {"http=p:1;https=ps:2", "http://p:1", "http://ps:2", ""},
      {"https=ps:2;socks=s:1080;ftp=f:21", "", "http://ps:2", ""},
      {" HTTP=p:1 ; HTTPS=ps:2 ;", "http://p:1", "http://ps:2", ""},
      {"socks=s:1080", "", "", ""},
      {"http=http://p:1", "http://p:1", "", ""},
  };
  for (const Case& c : cases) {
    ProxySettings got = ProxySettingsFromInternetSettings(c.server, "<local>");
    EXPECT_EQ(got.http, c.http) << c.server;
    EXPECT_EQ(got.https, c.https) << c.server;
    EXPECT_EQ(got.all, c.all) << c.server;
    EXPECT_EQ(got.noProxy, "") << c.server;
    // The override is kept as it was written, even when there is no proxy, and apart from noProxy,
    // whose entries match by other rules.
    EXPECT_EQ(got.bypass, "<local>") << c.server;
  }
}

TEST(ProxySettingsFromInternetSettings, ASchemeLessAddressServesBothSchemes) {
  const ProxySettings settings = ProxySettingsFromInternetSettings("127.0.0.1:3128", "");
  EXPECT_EQ(ProxyFor("http://example.org/", settings), "http://127.0.0.1:3128");
  EXPECT_EQ(ProxyFor("https://example.org/", settings), "http://127.0.0.1:3128");
  // A list that names only https leaves `all` empty, so plain http has nothing to fall back on and
  // goes direct.
  const ProxySettings onlyHttps = ProxySettingsFromInternetSettings("https=ps:2", "");
  EXPECT_EQ(ProxyFor("http://example.org/", onlyHttps), "");
  EXPECT_EQ(ProxyFor("https://example.org/", onlyHttps), "http://ps:2");
}

TEST(ProxyFor, ProxyOverrideSendsItsHostsDirectly) {
  struct Case {
    const char* bypass;
    const char* url;
    bool direct;
  } cases[] = {
      {"", "http://intranet/", false},
      {"<local>", "http://intranet/", true},
      {"<LOCAL>", "http://intranet:8080/x", true},
      {"<local>", "http://intranet.corp.example/", false},
      {"<local>", "http://[fe80::1]/", false},
      {"*.corp.example", "https://git.corp.example/", true},
      {"*.corp.example", "https://GIT.Corp.Example./", true},
      {"*.corp.example", "https://corp.example/", false},
      {"*.corp.example", "https://corp.example.evil.test/", false},
      {"10.*", "http://10.1.2.3/", true},
      {"10.*", "http://110.1.2.3/", false},
      {"192.168.*.7", "http://192.168.40.7/", true},
      {"*corp*", "http://mycorp.net/", true},
      {"a.example; *.b.example;<local>", "http://a.example/", true},
      {"a.example; *.b.example;<local>", "http://x.b.example/", true},
      {"a.example; *.b.example;<local>", "http://x.a.example/", false},
      {"*", "https://anything.example/", true},
      {"**.example", "https://a.example/", true},
  };
  for (const Case& c : cases) {
    // "p:1" lands in `all`, so the one proxy serves the http and the https rows.
    const ProxySettings settings = ProxySettingsFromInternetSettings("p:1", c.bypass);
    EXPECT_EQ(ProxyFor(c.url, settings), c.direct ? "" : "http://p:1") << c.bypass << " " << c.url;
  }
}

TEST(ProxyFor, LoopbackAndNoProxyStayDirectUnderInternetSettings) {
  ProxySettings settings = ProxySettingsFromInternetSettings("http=p:1;https=ps:2", "");
  settings.noProxy = "example.org";
  for (const char* url : {"http://127.0.0.1:8080/mcp", "https://localhost/", "http://[::1]:1/",
                          "https://www.example.org/"})
    EXPECT_EQ(ProxyFor(url, settings), "") << url;
  EXPECT_EQ(ProxyFor("https://example.com/", settings), "http://ps:2");
}

}  // namespace
}  // namespace kelvra::net
