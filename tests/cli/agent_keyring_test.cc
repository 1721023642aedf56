// AI keys in a real credential store: run by run_in_keyring.sh inside a
// private D-Bus session with an unlocked gnome-keyring, whose bus the kelvra
// processes inherit.
#include <cstdlib>

#include "cli/agent_fixture.h"

namespace kelvra::testing {
namespace {

class AgentKeyring : public AgentProcess {
 protected:
  void SetUp() override {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr)
      GTEST_SKIP() << "needs a session bus with a keyring (run_in_keyring.sh)";
    keepBus_ = true;
    AgentProcess::SetUp();
    for (const char* p : {"anthropic", "openai", "google", "openai-compatible"})
      Run({"ai-key", "delete", p});
  }

  // The first line `model` prints.
  std::string Shown() const {
    std::string out = Run({"model"}).out;
    return out.substr(0, out.find('\n'));
  }

  // The key header the model server saw on the last chat request.
  static std::string SentKey(const std::string& header) {
    json last;
    for (const auto& r : model_->Requests())
      if (r["method"] == "POST") last = r;
    return last["headers"].value(header, "");
  }
};

TEST_F(AgentKeyring, StoredKeyIsFoundUsedAndRemoved) {
  auto saved = Run({"ai-key", "set", "openai"}, {}, "  sk-stored-key-wxyz  \nsecond line\n");
  EXPECT_EQ(saved.status, 0) << saved.err;
  EXPECT_EQ(saved.out, "Saved. Your key stays on this computer and goes only to openai.\n");
  EXPECT_EQ(saved.err, "Paste your openai API key: ");

  // Found by the provider choice, and sent trimmed, first line only.
  EXPECT_EQ(Shown(), "Provider  openai");
  const Env v1 = {{"KELVRA_AI_BASE_URL", model_->base() + "/v1"}};
  ASSERT_EQ(Run({"ask", "script:direct"}, v1).status, 0);
  EXPECT_EQ(SentKey("authorization"), "…wxyz");

  // An empty variable does not hide the stored key; a set one wins over it.
  Env emptyVar = v1;
  emptyVar["OPENAI_API_KEY"] = "";
  ASSERT_EQ(Run({"ask", "script:direct"}, emptyVar).status, 0);
  EXPECT_EQ(SentKey("authorization"), "…wxyz");
  Env setVar = v1;
  setVar["OPENAI_API_KEY"] = "sk-from-env-0000";
  ASSERT_EQ(Run({"ask", "script:direct"}, setVar).status, 0);
  EXPECT_EQ(SentKey("authorization"), "…0000");

  auto removed = Run({"ai-key", "delete", "openai"});
  EXPECT_EQ(removed.out, "Removed.\n");
  EXPECT_EQ(Shown(), "Provider  ollama");
  EXPECT_EQ(Run({"ai-key", "delete", "openai"}).out, "Removed.\n");
}

TEST_F(AgentKeyring, VendorKeysAreChosenInOrderAndShortKeysAreRefused) {
  auto shortKey = Run({"ai-key", "set", "anthropic"}, {}, "123456789");
  EXPECT_EQ(shortKey.status, 1);
  EXPECT_EQ(shortKey.err, "Paste your anthropic API key: kelvra: that key looks too short\n");
  EXPECT_EQ(Shown(), "Provider  ollama");

  ASSERT_EQ(Run({"ai-key", "set", "google"}, {}, "gem-stored-0123").status, 0);
  EXPECT_EQ(Shown(), "Provider  google");
  ASSERT_EQ(Run({"ai-key", "set", "anthropic"}, {}, "ant-stored-0123\n").status, 0);
  EXPECT_EQ(Shown(), "Provider  anthropic");
  // A stored openai-compatible key never chooses that provider.
  Run({"ai-key", "delete", "anthropic"});
  Run({"ai-key", "delete", "google"});
  ASSERT_EQ(Run({"ai-key", "set", "openai-compatible"}, {}, "compat-stored-1").status, 0);
  EXPECT_EQ(Shown(), "Provider  ollama");
  // Storing again replaces the key.
  ASSERT_EQ(Run({"ai-key", "set", "google"}, {}, "gem-first-key-1111").status, 0);
  ASSERT_EQ(Run({"ai-key", "set", "google"}, {}, "gem-second-key-2222").status, 0);
  ASSERT_EQ(Run({"--provider", "google", "ask", "script:direct"},
                {{"KELVRA_AI_BASE_URL", model_->base() + "/v1beta"}})
                .status,
            0);
  EXPECT_EQ(SentKey("x-goog-api-key"), "…2222");
}

}  // namespace
}  // namespace kelvra::testing
