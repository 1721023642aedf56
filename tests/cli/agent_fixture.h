// Shared by the agent front end's process tests: the built binary run with a
// temporary HOME and configuration directory against the local service and
// the scripted model server.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/local_service.h"
#include "support/model_server.h"
#include "support/process.h"

namespace kelvra::testing {

using nlohmann::json;

inline const std::string kCaveat =
    "Decision support only. Not a medical, laboratory or building-inspection result; outdoor "
    "conditions do not measure indoor mould. Consult a qualified professional before acting.";
inline const std::string kDouble = "This is a scripted test double, not a real AI model.";
inline const std::string kDirectAnswer = kDouble + " It answers without looking anything up.";
inline const std::string kContinue = "; say \"continue\" to let it carry on\n";
inline const std::string kBondi = "Is mould likely in Bondi this week?";

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

inline std::string Joined(const json& list, const std::string& separator) {
  std::string out;
  for (const auto& item : list) out += (out.empty() ? "" : separator) + item.get<std::string>();
  return out;
}

class AgentProcess : public ::testing::Test {
 protected:
  // Keeps the session bus (and so the keyring) the test runs with.
  bool keepBus_ = false;

  static void SetUpTestSuite() {
    service_ = new LocalService({"--debug"});
    model_ = new ModelServer();
  }
  static void TearDownTestSuite() {
    delete model_;
    delete service_;
  }
  void SetUp() override {
    model_->Reset();
    HttpExchange(service_->base(), "POST", "/debug/reset");
  }

  Env BaseEnv() const {
    Env env = IsolatedEnv(home_.path(), {{"XDG_CONFIG_HOME", Config()},
                                         {"KELVRA_KEY", LocalService::GoodKey()},
                                         {"KELVRA_ENDPOINT", service_->endpoint()},
                                         {"KELVRA_AI_BASE_URL", model_->base()}});
    if (keepBus_) env.erase("DBUS_SESSION_BUS_ADDRESS");
    return env;
  }

  ProcessResult Run(std::vector<std::string> args, const Env& extra = {},
                    std::string input = "") const {
    ProcessOptions options;
    options.args = std::move(args);
    options.stdinText = std::move(input);
    options.env = BaseEnv();
    for (const auto& [name, value] : extra) options.env[name] = value;
    return RunProcess(KelvraBinary(), options);
  }

  std::string Config() const { return home_.path() + "/config"; }
  std::string SettingsPath() const { return Config() + "/kelvra/config.json"; }

  // The bodies of the chat requests the model server received.
  static std::vector<json> ChatBodies() {
    std::vector<json> bodies;
    for (const auto& r : model_->Requests()) {
      if (r["method"] == "POST" && r["path"] != "/api/show") bodies.push_back(r["body"]);
    }
    return bodies;
  }
  static std::string LastQuestion() {
    auto bodies = ChatBodies();
    if (bodies.empty()) return "";
    const json& messages = bodies.back()["messages"];
    return messages.back()["content"].get<std::string>();
  }

  TempDir home_;
  static LocalService* service_;
  static ModelServer* model_;
};

inline LocalService* AgentProcess::service_ = nullptr;
inline ModelServer* AgentProcess::model_ = nullptr;

}  // namespace kelvra::testing
