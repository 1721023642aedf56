// Each time limit on the service ends the wait for a service that never
// answers, with its own error; the limits are shortened through the App.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "build_settings.h"
#include "cli/app_harness.h"
#include "cli/chat/allowance.h"
#include "cli/onboard/onboard.h"
#include "mcpclient/session.h"
#include "support/fake_mcp.h"
#include "support/local_service.h"
#include "support/wait.h"

namespace kelvra::cli {
namespace {

using namespace std::chrono_literals;
using kelvra::testing::FakeServer;
using kelvra::testing::Gate;

// A service that takes `stalled` requests and never answers them until the
// test ends; everything else is answered at once.
class StalledService : public ::testing::Test {
 protected:
  void Stall(const std::string& stalled) {
    if (stalled == "initialize") service_.initializeAnswer = nullptr;
    service_.onPost = [this, stalled](const Json& m, httplib::Response& res) {
      if (m.value("method", "") == stalled) {
        gate_.Arrive();
        return;
      }
      FakeServer::Reply(res, m,
                        m.value("method", "") == "tools/list" ? Json{{"tools", Json::array()}}
                                                              : Json{{"content", Json::array()}});
    };
  }
  void TearDown() override { gate_.Open(); }

  // An App signed in, against the service, with every limit 200 ms.
  kelvra::testing::AppHarness Harness() {
    kelvra::testing::AppHarness h("", kelvra::testing::LocalService::GoodKey());
    h.app->Endpoint = service_.endpoint();
    h.app->limits = {200ms, 200ms, 200ms};
    return h;
  }
  std::string DeadlineError() const {
    return "Post \"" + service_.endpoint() + "\": context deadline exceeded";
  }
  bool Seen(const std::string& what) {
    for (const auto& body : service_.Seen())
      if (body.find(what) != std::string::npos) return true;
    return false;
  }

  Gate gate_;
  FakeServer service_;
};

// A command's call and the tool list each end at their limit.
struct StalledCommandCase {
  const char* stalled;
  std::vector<std::string> args;
};

void PrintTo(const StalledCommandCase& c, std::ostream* os) {
  *os << c.stalled;
}

class StalledCommand : public StalledService,
                       public ::testing::WithParamInterface<StalledCommandCase> {};

TEST_P(StalledCommand, EndsAtItsLimit) {
  Stall(GetParam().stalled);
  auto h = Harness();
  auto result = h.app->Run(Context::Background(), build::kVersion, GetParam().args);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().Text(), DeadlineError());
}

INSTANTIATE_TEST_SUITE_P(Limits, StalledCommand,
                         ::testing::Values(StalledCommandCase{"tools/call", {"status"}},
                                           StalledCommandCase{"tools/list", {"tools"}}),
                         [](const auto& test) { return test.param.args[0]; });

TEST_F(StalledService, AKeyCheckEndsAtItsLimit) {
  Stall("initialize");
  auto h = Harness();
  auto result =
      onboard::verifyKey(*h.app, Context::Background(), kelvra::testing::LocalService::GoodKey());
  ASSERT_FALSE(result);
  const std::string host = service_.endpoint().substr(7, service_.endpoint().size() - 11);
  EXPECT_EQ(result.error().Text(),
            "could not reach " + host + " to check the key: " + DeadlineError());
}

// Nothing waits on the allowance, so its limit shows only on the wire: the
// call is cancelled without the chat stopping the task.
TEST_F(StalledService, TheAllowanceQueryEndsAtItsLimit) {
  Stall("tools/call");
  auto session =
      mcpclient::Connect(Context::Background(), service_.endpoint(), mcpclient::StaticToken("k"));
  ASSERT_TRUE(session) << session.error().Text();
  chat::tuiState st;
  chat::allowanceTask task(Context::Background(), *session, st, 200ms);
  EXPECT_TRUE(kelvra::testing::Eventually([&] { return Seen("notifications/cancelled"); }));
  EXPECT_FALSE(st.snapshot().Usage.Known());
  gate_.Open();
  task.Stop();
}

}  // namespace
}  // namespace kelvra::cli
