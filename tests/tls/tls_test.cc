// TLS as users meet it: the service and a model endpoint behind a local TLS
// front whose certificates come from a test authority made for this run. An
// authority the program does not know, or a certificate for another host,
// ends the command with one line naming the cause, after one connection per
// request (no retry, no plain-HTTP fallback); an authority named in SSL_CERT_FILE,
// CURL_CA_BUNDLE or SSL_CERT_DIR is trusted.
#include <algorithm>
#include <tuple>

#include "cli/agent_fixture.h"
#include "support/node_server.h"

namespace kelvra::testing {
namespace {

const std::string kUntrusted = "certificate signed by unknown authority";
const std::string kOtherHost = "certificate is not valid for 127.0.0.1";

// A TLS front on loopback before `target`, counting the connections it takes.
class TlsFront {
 public:
  TlsFront(const std::string& certs, const std::string& cert, const std::string& target,
           const std::string& log)
      : log_(log),
        server_("../tests/tls/https_front.mjs",
                {"--cert", certs + "/" + cert + ".pem", "--key", certs + "/" + cert + ".key",
                 "--target", target, "--log", log_}) {}
  const std::string& url() const { return server_.url(); }
  std::string Url(const std::string& path) const { return url() + path; }
  size_t Connections() const { return Logged("connection\n"); }
  // Connections that spoke plain HTTP to the TLS port.
  size_t PlainConnections() const { return Logged("plain\n"); }
  void ResetCount() const { WriteFile(log_, ""); }

 private:
  size_t Logged(const std::string& line) const {
    std::string log = ReadFile(log_);
    size_t n = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
    return n;
  }

  std::string log_;
  NodeServer server_;
};

class Tls : public AgentProcess {
 protected:
  static void SetUpTestSuite() {
    AgentProcess::SetUpTestSuite();
    certs_ = new TempDir();
    ProcessOptions make;
    make.args = {certs_->path()};
    auto made = RunProcess(KELVRA_TLS_DIR "/make_test_ca.sh", make);
    ASSERT_EQ(made.status, 0) << made.err;
    std::string service = service_->base(), model = model_->base();
    fronts_ = new std::map<std::string, TlsFront>();
    const std::string dir = certs_->path();
    for (const auto& [name, cert, target] : {std::tuple{"service", "good", service},
                                             {"service-other-host", "otherhost", service},
                                             {"model", "good", model},
                                             {"model-other-host", "otherhost", model}})
      fronts_->try_emplace(name, dir, cert, target, dir + "/" + name + ".log");
  }
  static void TearDownTestSuite() {
    delete fronts_;
    delete certs_;
    AgentProcess::TearDownTestSuite();
  }
  void SetUp() override {
    AgentProcess::SetUp();
    for (const auto& [name, front] : *fronts_) front.ResetCount();
  }

  // The variables a user's shell might carry are cleared; `trust` names one.
  static Env Trust(const std::string& variable) {
    Env env = {{"SSL_CERT_FILE", std::nullopt},
               {"SSL_CERT_DIR", std::nullopt},
               {"CURL_CA_BUNDLE", std::nullopt}};
    if (variable == "SSL_CERT_DIR") env[variable] = certs_->path() + "/certs";
    if (!variable.empty() && variable != "SSL_CERT_DIR") env[variable] = certs_->path() + "/ca.pem";
    return env;
  }
  static const TlsFront& Front(const std::string& name) { return fronts_->at(name); }

  // How many requests `ask` sends the model when its certificate is trusted;
  // a refused one costs one connection each.
  size_t ModelRequestsOfATrustedAsk() const {
    Env env = Trust("SSL_CERT_FILE");
    env["KELVRA_AI_BASE_URL"] = Front("model").url();
    model_->Reset();
    EXPECT_EQ(Run({"ask", "hello script:direct"}, env).status, 0);
    size_t n = model_->Requests().size();
    model_->Reset();
    return n;
  }

  static TempDir* certs_;
  static std::map<std::string, TlsFront>* fronts_;
};

TempDir* Tls::certs_ = nullptr;
std::map<std::string, TlsFront>* Tls::fronts_ = nullptr;

struct Refusal {
  const char* front;
  const char* trust;  // the variable naming the test authority, or ""
  const std::string& cause;
};
const Refusal kRefusals[] = {
    {"service", "", kUntrusted},
    {"service-other-host", "SSL_CERT_FILE", kOtherHost},
    {"model", "", kUntrusted},
    {"model-other-host", "CURL_CA_BUNDLE", kOtherHost},
};

TEST_F(Tls, RefusedCertificateEndsTheCommandWithOneLineAndNoRetry) {
  for (const Refusal& c : kRefusals) {
    SCOPED_TRACE(std::string(c.front) + " " + c.trust);
    const TlsFront& front = Front(c.front);
    const bool service = std::string(c.front).starts_with("service");
    Env env = Trust(c.trust);
    env[service ? "KELVRA_ENDPOINT" : "KELVRA_AI_BASE_URL"] = front.Url(service ? "/mcp" : "");
    const size_t requests = service ? 1 : ModelRequestsOfATrustedAsk();
    front.ResetCount();
    auto r = service ? Run({"status"}, env) : Run({"ask", "hello script:direct"}, env);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("kelvra: ")) << r.err;
    EXPECT_NE(r.err.find(c.cause), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(front.PlainConnections(), 0u);
    EXPECT_EQ(front.Connections(), requests);
  }
}

TEST_F(Tls, AuthorityNamedByTheUserIsTrustedForServiceAndModel) {
  for (const char* variable : {"SSL_CERT_FILE", "CURL_CA_BUNDLE", "SSL_CERT_DIR"}) {
    SCOPED_TRACE(variable);
    Env env = Trust(variable);
    env["KELVRA_ENDPOINT"] = Front("service").Url("/mcp");
    auto status = Run({"status"}, env);
    EXPECT_EQ(status.status, 0) << status.err;
    EXPECT_TRUE(status.out.starts_with("Data freshness\n")) << status.out;

    env["KELVRA_AI_BASE_URL"] = Front("model").url();
    auto answer = Run({"ask", "hello script:direct"}, env);
    EXPECT_EQ(answer.status, 0) << answer.err;
    EXPECT_EQ(answer.out, "\n" + kDirectAnswer + "\n");
  }
}

TEST_F(Tls, MissingBundleNamedByTheUserFailsClosedUnlessCurlsVariableNamesAnother) {
  Env env = Trust("");
  env["SSL_CERT_FILE"] = certs_->path() + "/missing.pem";
  env["KELVRA_ENDPOINT"] = Front("service").Url("/mcp");
  auto missing = Run({"status"}, env);
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find(certs_->path() + "/missing.pem"), std::string::npos) << missing.err;

  env["CURL_CA_BUNDLE"] = certs_->path() + "/ca.pem";
  auto curls = Run({"status"}, env);
  EXPECT_EQ(curls.status, 0) << curls.err;
}

}  // namespace
}  // namespace kelvra::testing
