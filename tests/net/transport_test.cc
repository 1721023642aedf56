// The platform transport against loopback servers: redirects, proxies and a
// body cut short.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

#include "net/http.h"
#include "net/proxy.h"
#include "support/http_server.h"
#include "support/node_server.h"
#include "support/process.h"
#include "support/raw_server.h"

namespace kelvra::net {
namespace {

using testing::HttpServer;

// The arguments run http, https, all, noProxy, so Proxies("", "", "C") sets only the fallback for
// both schemes. The bypass list of the Windows settings keeps its default.
ProxySettings Proxies(std::string http, std::string https = "", std::string all = "",
                      std::string noProxy = "") {
  ProxySettings settings;
  settings.http = std::move(http);
  settings.https = std::move(https);
  settings.all = std::move(all);
  settings.noProxy = std::move(noProxy);
  return settings;
}

// `trusted` is the path of a certificate file, not its contents; ThroughProxy passes the
// certificate it has generated.
std::shared_ptr<Transport> Through(ProxySettings proxies, std::string trusted = "") {
  TransportOptions options;
  options.proxies = std::move(proxies);
  options.trustedCertificates = std::move(trusted);
  return NewTransport(options);
}

std::shared_ptr<Transport> Direct() {
  return Through(ProxySettings());
}

// The method keeps its default, which goes out as a GET, as the error text expected in ShortBody
// shows.
Request Get(const std::string& url) {
  Request request;
  request.url = url;
  return request;
}

// The body as far as it came, and how reading it ended ("" at a clean end).
std::pair<std::string, std::string> ReadToEnd(Body& body) {
  std::string got;
  for (;;) {
    // Reads up to 64 KiB at a time. An empty chunk is the clean end, while an error means the body
    // broke off. The bytes gathered before an error are returned with it, which ShortBody relies
    // on.
    auto chunk = body.Read(1 << 16);
    if (!chunk) return {got, chunk.error().Text()};
    if (chunk->empty()) return {got, ""};
    got += *chunk;
  }
}

// --- choosing a proxy -----------------------------------------------------

TEST(ProxyFor, LoopbackIsAlwaysDirectAndNoProxyAddsToIt) {
  const ProxySettings both = Proxies("http://p:1", "http://ps:2");
  auto except = [&](const char* list) {
    ProxySettings s = both;
    s.noProxy = list;
    return s;
  };
  struct Case {
    const char* url;
    ProxySettings settings;
    const char* proxy;
  } cases[] = {
      {"http://example.com/x", both, "http://p:1"},
      {"https://example.com/x", both, "http://ps:2"},
      {"HTTPS://Example.COM:8443/x", both, "http://ps:2"},
      {"http://127.0.0.1:11434/api/chat", both, ""},
      {"http://127.9.8.7/", both, ""},
      {"https://localhost:8080/mcp", both, ""},
      {"http://LOCALHOST./", both, ""},
      {"http://[::1]:3000/mcp", both, ""},
      {"http://user:pw@127.0.0.1/", both, ""},
      {"http://128.0.0.1/", both, "http://p:1"},
      {"http://127.0.0.1.example.com/", both, "http://p:1"},
      {"http://localhost.example.com/", both, "http://p:1"},
      {"http://127.0.0.1@example.com/", both, "http://p:1"},
      {"http://api.example.com/", except("example.com"), ""},
      {"http://example.com/", except("example.com"), ""},
      {"http://notexample.com/", except("example.com"), "http://p:1"},
      {"http://api.example.com/", except(".Example.com"), ""},
      {"http://b.org/", except(" a.com , b.org"), ""},
      {"http://b.org/", except("a.com b.org"), ""},
      {"http://10.1.2.3/", except("10.0.0.0/8"), ""},
      {"http://11.0.0.1/", except("10.0.0.0/8"), "http://p:1"},
      {"http://10.1.2.3/", except("10.1.2.3"), ""},
      {"http://[fe80::1]/", except("fe80::1"), ""},
      {"https://anything.net/", except("*"), ""},
      {"http://a.net/", Proxies("", "", "socks5://s:3"), "socks5://s:3"},
      {"https://a.net/", Proxies("http://p:1", "", "socks5://s:3"), "socks5://s:3"},
      {"https://a.net/", Proxies("http://p:1"), ""},
      {"not a url", both, ""},
  };
  // A scheme's own proxy comes before `all`, and the http proxy never stands in for a missing
  // https one. Text that is not a URL gives no proxy instead of an error.
  for (const Case& c : cases) EXPECT_EQ(ProxyFor(c.url, c.settings), c.proxy) << c.url;
}

TEST(ProxySettingsFromEnvironment, TakesLowerCaseFirstAndUpperCaseToo) {
  const char* names[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                         "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
  // A lower-case name that is set but empty counts as unset, so the third row falls through to
  // HTTP_PROXY and yields "A".
  struct Case {
    std::map<std::string, std::string> env;
    ProxySettings want;
  } cases[] = {
      {{{"HTTP_PROXY", "A"}}, Proxies("A")},
      {{{"http_proxy", "a"}, {"HTTP_PROXY", "A"}}, Proxies("a")},
      {{{"http_proxy", ""}, {"HTTP_PROXY", "A"}}, Proxies("A")},
      {{{"HTTPS_PROXY", "B"}}, Proxies("", "B")},
      {{{"https_proxy", "b"}, {"HTTPS_PROXY", "B"}}, Proxies("", "b")},
      {{{"ALL_PROXY", "C"}}, Proxies("", "", "C")},
      {{{"NO_PROXY", "x"}}, Proxies("", "", "", "x")},
      {{{"no_proxy", "y"}, {"NO_PROXY", "x"}}, Proxies("", "", "", "y")},
  };
  for (const Case& c : cases) {
    // Every name is cleared before a row sets its own, so neither the shell that started the tests
    // nor the previous row can show through.
    for (const char* name : names) unsetenv(name);
    for (const auto& [name, value] : c.env) setenv(name.c_str(), value.c_str(), 1);
    ProxySettings got = ProxySettingsFromEnvironment();
    EXPECT_EQ(got.http, c.want.http);
    EXPECT_EQ(got.https, c.want.https);
    EXPECT_EQ(got.all, c.want.all);
    EXPECT_EQ(got.noProxy, c.want.noProxy);
  }
  // Leaves nothing of the last row behind for later tests in this process to pick up.
  for (const char* name : names) unsetenv(name);
}

TEST(Proxies, LoopbackIsReachedDirectlyWhateverTheSettings) {
  HttpServer server([](httplib::Server& s) {
    s.Get("/ok", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("direct", "text/plain");
    });
  });
  // Nothing is meant to listen on this port, so a request sent to the proxy would fail to connect
  // instead of coming back with "direct".
  const std::string dead = "http://127.0.0.1:" + std::to_string(testing::UnusedLoopbackPort());
  auto transport = Through(Proxies(dead, dead, dead));
  for (const std::string& url :
       {server.url() + "/ok", "http://localhost:" + server.url().substr(17) + "/ok"}) {
    auto response = transport->RoundTrip(Get(url));
    ASSERT_TRUE(response) << url << ": " << response.error().Text();
    EXPECT_EQ(response->ReadAll(100).value_or(""), "direct");
  }
}

// --- redirects ------------------------------------------------------------

// Every redirect comes back as the answer it is; the address it points to
// never hears of the request or of the keys it carried.
TEST(Redirects, AreNeverFollowed) {
  // The handlers run on the servers' own threads, so the counter is touched only under this mutex.
  std::mutex mu;
  int reached = 0;
  HttpServer elsewhere([&](httplib::Server& s) {
    // This hook runs before routes are matched, so it counts every request, even one for a path
    // without a handler. Returning Unhandled lets the usual routing go on.
    s.set_pre_routing_handler([&](const httplib::Request&, httplib::Response&) {
      std::scoped_lock lock(mu);
      ++reached;
      return httplib::Server::HandlerResponse::Unhandled;
    });
  });
  HttpServer origin([&](httplib::Server& s) {
    auto redirect = [&](const httplib::Request& req, httplib::Response& res) {
      // The path carries the status to answer with: "/302" becomes 302. The route pattern admits
      // digits only, so stoi always finds a number.
      res.status = std::stoi(req.path.substr(1));
      res.set_header("Location", elsewhere.url() + "/stolen");
    };
    s.Get(R"(/\d+)", redirect);
    s.Post(R"(/\d+)", redirect);
  });
  // Clients that follow redirects commonly turn a POST into a GET for 301, 302 and 303 but repeat
  // method and body for 307 and 308, so each status is tried with both methods.
  for (int status : {301, 302, 303, 307, 308}) {
    for (const char* method : {"GET", "POST"}) {
      Request request = Get(origin.url() + "/" + std::to_string(status));
      request.method = method;
      // `method` is a plain char pointer; comparing it with a std::string compares the text and
      // not the addresses.
      request.body = method == std::string("POST") ? "{}" : "";
      request.headers.Set("Authorization", "Bearer kvr_live_secret");
      request.headers.Set("X-Api-Key", "sk-secret");
      request.headers.Set("X-Goog-Api-Key", "g-secret");
      auto response = Direct()->RoundTrip(request);
      ASSERT_TRUE(response) << status << " " << method << ": " << response.error().Text();
      EXPECT_EQ(response->status, status) << method;
    }
  }
  std::scoped_lock lock(mu);
  EXPECT_EQ(reached, 0);
}

// --- a body shorter than announced ----------------------------------------

// The same bytes give the same outcome whether the header and the body come
// in one read or in two: the header, the bytes that came, then the failure.
TEST(ShortBody, SameOutcomeHoweverThePacketsFall) {
  const std::string head =
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 500\r\n\r\n";
  // These 62 bytes fall short of the 500 announced, yet they form a complete JSON document.
  // Parsing alone would not reveal the cut, so the transport has to report it.
  const std::string body = R"({"message":{"role":"assistant","content":"a complete answer"}})";
  for (bool split : {false, true}) {
    SCOPED_TRACE(split ? "header, pause, body" : "one write");
    // Each string is sent as a piece of its own, so one element puts header and body into a single
    // write and two elements separate them.
    testing::RawServer server(split ? std::vector<std::string>{head, body}
                                    : std::vector<std::string>{head + body});
    auto response = Direct()->RoundTrip(Get(server.url() + "/api/chat"));
    // The round trip succeeds even when the whole broken answer is there from the start. The
    // failure belongs to reading the body, after the bytes that did arrive.
    ASSERT_TRUE(response) << response.error().Text();
    EXPECT_EQ(response->status, 200);
    auto [got, ending] = ReadToEnd(*response->body);
    EXPECT_EQ(got, body);
    EXPECT_EQ(ending, "Get \"" + server.url() + "/api/chat\": unexpected EOF");
  }
}

// --- HTTPS through a proxy ------------------------------------------------

class ThroughProxy : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so all its tests share one certificate and one
  // proxy process.
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    cert_ = dir_->path() + "/cert.pem";
    const std::string key = dir_->path() + "/key.pem";
    testing::ProcessOptions openssl;
    // The certificate is self-signed, so the same file serves as the proxy's certificate and as
    // the authority that Proxied(true) names. -nodes leaves the key without a passphrase, and 2>&1
    // puts openssl's messages into the output shown if the command fails.
    openssl.args = {"-c",
                    "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
                    "-days 2 -subj /CN=kelvra.test -addext subjectAltName=DNS:kelvra.test "
                    "-keyout " +
                        key + " -out " + cert_ + " 2>&1"};
    auto made = testing::RunProcess("/bin/sh", openssl);
    ASSERT_EQ(made.status, 0) << made.out;
    // The proxy gets the certificate and key for kelvra.test because the name itself does not
    // resolve: the TLS connection inside the tunnel has to end at the proxy.
    proxy_ = new testing::NodeServer("test-support/proxy.mjs", {"--cert", cert_, "--key", key});
  }
  static void TearDownTestSuite() {
    // The proxy goes before the directory that holds its certificate and key. If the set-up
    // stopped before starting it, the pointer is still null and delete does nothing.
    delete proxy_;
    delete dir_;
  }

  // Only the https proxy is set, so this transport suits https URLs; a plain http URL would be
  // sent directly.
  static std::shared_ptr<Transport> Proxied(bool trusted) {
    return Through(Proxies("", proxy_->url()), trusted ? cert_ : "");
  }

  static inline testing::TempDir* dir_ = nullptr;
  static inline std::string cert_;
  static inline testing::NodeServer* proxy_ = nullptr;
};

TEST_F(ThroughProxy, TheServersAnswerIsTakenNotTheProxys) {
  // The proxy first answers CONNECT with a response of its own. The status, headers and body
  // checked here must be those that came through the tunnel after it.
  auto response = Proxied(true)->RoundTrip(Get("https://kelvra.test/ok"));
  ASSERT_TRUE(response) << response.error().Text();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->headers.Get("Content-Type"), "application/json");
  EXPECT_EQ(response->ReadAll(100).value_or(""), R"({"ok":true})");
  // The proxy's own log proves the route: the request came as a CONNECT to the default https port,
  // 443, and did not go out directly.
  EXPECT_NE(testing::HttpExchange(proxy_->url(), "GET", "/debug/requests")
                .find(R"({"method":"CONNECT","target":"kelvra.test:443"})"),
            std::string::npos);
}

TEST_F(ThroughProxy, AnErrorStatusBehindTheProxyIsThatStatus) {
  // The 401 is given inside the tunnel, after CONNECT has succeeded, so it must arrive as an
  // ordinary response with its status and not as a failure to reach the proxy.
  Request request = Get("https://kelvra.test/status/401");
  request.method = "POST";
  request.body = "{}";
  auto response = Proxied(true)->RoundTrip(request);
  ASSERT_TRUE(response) << response.error().Text();
  EXPECT_EQ(response->status, 401);
  EXPECT_EQ(response->statusText, "401 Unauthorized");
}

TEST_F(ThroughProxy, AnUntrustedCertificateFailsClosed) {
  // The same request as in the successful test, without naming the certificate file, so the
  // certificate is the only thing that can make it fail.
  auto response = Proxied(false)->RoundTrip(Get("https://kelvra.test/ok"));
  ASSERT_FALSE(response);
  EXPECT_NE(response.error().Text().find("certificate"), std::string::npos)
      << response.error().Text();
}

TEST_F(ThroughProxy, PlainHttpGoesThroughTheProxyUnlessExcepted) {
  auto proxied = Through(Proxies(proxy_->url()));
  auto response = proxied->RoundTrip(Get("http://kelvra.test/plain"));
  ASSERT_TRUE(response) << response.error().Text();
  // Without TLS there is no tunnel and the proxy answers the request itself. Since the name does
  // not resolve, getting any status at all shows that the proxy was reached.
  EXPECT_EQ(response->status, 502);

  // The same proxy again, with the host as the second entry of the exception list, so the only
  // change is that the proxy is passed over.
  auto excepted = Through(Proxies(proxy_->url(), "", "", "example.org,kelvra.test"));
  auto direct = excepted->RoundTrip(Get("http://kelvra.test/plain"));
  ASSERT_FALSE(direct);  // straight to a name that does not resolve
  EXPECT_TRUE(direct.error().Text().starts_with("Get \"http://kelvra.test/plain\": no such host"))
      << direct.error().Text();
}

}  // namespace
}  // namespace kelvra::net
