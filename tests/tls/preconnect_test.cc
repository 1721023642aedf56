// Connections opened ahead of a request: over TLS to a server that
// multiplexes, the request then reuses the connection; nothing is ever sent
// on one opened ahead, and plain http is not opened ahead at all.
#include <gtest/gtest.h>

#include "cli/agent_fixture.h"
#include "net/http.h"
#include "support/node_server.h"
#include "support/process.h"
#include "support/raw_server.h"
#include "support/wait.h"

namespace kelvra::testing {
namespace {

class Preconnect : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    certs_ = new TempDir();
    ProcessOptions make;
    make.args = {certs_->path()};
    auto made = RunProcess(KELVRA_TLS_DIR "/make_test_ca.sh", make);
    ASSERT_EQ(made.status, 0) << made.err;
  }
  static void TearDownTestSuite() { delete certs_; }

  static std::shared_ptr<net::Transport> Transport() {
    net::TransportOptions options;
    options.trustedCertificates = certs_->path() + "/ca.pem";
    options.proxies = net::ProxySettings{};
    return net::NewTransport(options);
  }
  static std::vector<std::string> Origin(bool http1) {
    std::vector<std::string> flags = {"--cert", certs_->path() + "/good.pem",
                                      "--key",  certs_->path() + "/good.key",
                                      "--log",  Log()};
    if (http1) flags.push_back("--http1");
    return flags;
  }
  static std::string Log() { return certs_->path() + "/origin.log"; }

  static TempDir* certs_;
};
TempDir* Preconnect::certs_ = nullptr;

TEST_F(Preconnect, ARequestReusesTheConnectionWhereTheServerMultiplexes) {
  struct Case {
    bool http1;
    std::string log;  // the origin's, after the preconnection and one request
  } cases[] = {
      {false, "connection\nrequest /x\n"},
      // Closed again unused: the request opens its own.
      {true, "connection\nconnection\nrequest /x\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.http1 ? "HTTP/1.1" : "HTTP/2");
    WriteFile(Log(), "");
    NodeServer origin("../tests/tls/tls_origin.mjs", Origin(c.http1));
    auto transport = Transport();
    transport->Preconnect(origin.url() + "/", Context::Background());
    EXPECT_TRUE(Eventually([] { return ReadFile(Log()) == "connection\n"; })) << ReadFile(Log());
    net::Request request;
    request.url = origin.url() + "/x";
    auto response = transport->RoundTrip(request);
    ASSERT_TRUE(response) << response.error().Text();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(ReadFile(Log()), c.log);
  }
}

TEST_F(Preconnect, PlainHttpIsNotOpenedAheadAndASilentServerDoesNotHoldTheCaller) {
  std::unique_ptr<RawServer> deaf = RawServer::Deaf();
  Transport()->Preconnect(deaf->url(), Context::Background());
  EXPECT_EQ(deaf->Connections(), 0);
  // The same server behind https: the handshake never ends, the context does.
  std::string https = deaf->url();
  https.replace(0, 4, "https");
  Transport()->Preconnect(https, Context::Background().WithTimeout(std::chrono::milliseconds(300)));
  EXPECT_TRUE(Eventually([&] { return deaf->Connections() == 1; }));
}

}  // namespace
}  // namespace kelvra::testing
