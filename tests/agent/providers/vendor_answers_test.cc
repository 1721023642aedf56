// Vendor answers beyond a plain reply or tool call, through the question loop
// over each real adapter against the scripted model server: blocked, filtered
// and refused answers, thinking beside an empty answer, and Gemini's thought
// signatures across steps and questions.
#include <gtest/gtest.h>

#include "stand_in_agent.h"
#include "support/local_service.h"
#include "support/model_server.h"

namespace kelvra::agent::providers {
namespace {

using kelvra::testing::LocalService;
using kelvra::testing::ModelServer;
using testing::StandInAgent;

std::string UnfinishedText(const std::string& reason) {
  return "unfinished: " + reason + "; say \"continue\" to let it carry on";
}

// The chat requests the model server received, oldest first.
std::vector<nlohmann::json> ChatBodies(const ModelServer& model) {
  std::vector<nlohmann::json> bodies;
  for (const auto& entry : model.Requests())
    if (entry["path"] != "/api/show") bodies.push_back(entry["body"]);
  return bodies;
}

// The model parts of a generateContent body as "name:signature" (a text part
// named "text"), the scripted signatures shown by their letter.
std::string SignedParts(const nlohmann::json& body) {
  const std::map<std::string, std::string> letters = {
      {"c2lnbmF0dXJlIEE=", "A"}, {"c2lnbmF0dXJlIEI=", "B"}, {"c2lnbmF0dXJlIEM=", "C"}};
  std::string out;
  for (const auto& content : body["contents"]) {
    if (content["role"] != "model") continue;
    for (const auto& part : content["parts"]) {
      std::string name = part.contains("functionCall") ? part["functionCall"]["name"] : "text";
      std::string signature = part.value("thoughtSignature", "");
      auto letter = letters.find(signature);
      out += (out.empty() ? "" : " ") + name + ":" +
             (letter == letters.end() ? signature : letter->second);
    }
  }
  return out;
}

class VendorAnswers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    service = new LocalService();
    model = new ModelServer();
  }
  static void TearDownTestSuite() {
    delete model;
    delete service;
  }
  void SetUp() override { model->Reset(); }

  static inline LocalService* service = nullptr;
  static inline ModelServer* model = nullptr;
};

TEST_F(VendorAnswers, BecomeAnswersOrUnfinishedLinesInPlainWords) {
  struct Case {
    const char* provider;
    const char* question;
    const char* answer;
    std::string error;
    size_t requests;
  };
  const std::string kRefusal = "I can't help with that request.";
  const Case cases[] = {
      {"google", "script:blocked-PROHIBITED_CONTENT Hi", "",
       "model returned no answer (blocked: PROHIBITED_CONTENT)", 1},
      {"google", "script:stop-SAFETY Hi", "",
       UnfinishedText("the answer was blocked by the safety filters (SAFETY)"), 1},
      {"google", "script:stop-MALFORMED_FUNCTION_CALL Hi", "",
       UnfinishedText(
           "the model wrote a tool call that could not be read (MALFORMED_FUNCTION_CALL)"),
       1},
      {"openai", "script:refusal Hi", kRefusal.c_str(),
       UnfinishedText("the model declined to answer (refusal)"), 1},
      {"openai", "script:stop-content_filter Hi", "",
       UnfinishedText("the answer was withheld by the content filter (content_filter)"), 1},
      {"openai", "script:stop-length Hi", "",
       UnfinishedText("the model reached its output limit before writing any answer (length)"), 1},
      {"anthropic", "script:refusal Hi", kRefusal.c_str(),
       UnfinishedText("the model declined to answer (refusal)"), 1},
      {"anthropic", "script:stop-pause_turn Hi", "",
       UnfinishedText("the model paused a long turn (pause_turn)"), 1},
      {"anthropic", "script:stop-model_context_window_exceeded Hi", "",
       UnfinishedText("the conversation filled the model's context window "
                      "(model_context_window_exceeded)"),
       1},
      // An empty answer beside thinking is an empty turn: the nudge follows.
      {"ollama", "script:thinking Hi",
       "This is a scripted test double, not a real AI model. It thought first, then answered.", "",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.provider) + " " + c.question);
    model->Reset();
    auto agent = StandInAgent(c.provider, "", model->base(), service->endpoint());
    auto r = agent->Ask(Context::Background(), c.question);
    EXPECT_EQ(r.Answer, c.answer);
    EXPECT_EQ(r.Err ? r.Err->Text() : "", c.error);
    auto bodies = ChatBodies(*model);
    EXPECT_EQ(bodies.size(), c.requests);
    for (const auto& body : bodies) EXPECT_EQ(body.dump().find("think before"), std::string::npos);
  }
}

TEST_F(VendorAnswers, GeminiSignaturesGoBackOnTheirOwnPartsAcrossStepsAndQuestions) {
  // A Gemini 3 model: the server refuses a step whose first call lost its signature.
  auto agent = StandInAgent("google", "gemini-3-flash-preview", model->base(), service->endpoint());
  for (int question = 0; question < 2; ++question) {
    auto r = agent->Ask(Context::Background(), "script:signatures Will Sydney flood?");
    ASSERT_FALSE(r.Err) << r.Err->Text();
  }
  const std::string step1 = "get_mould_risk_index:A get_weather_forecast:";
  const std::string step2 = step1 + " get_flood_risk:B";
  const std::string answered = step2 + " text:C";
  const std::string sent[] = {
      "", step1, step2, answered, answered + " " + step1, answered + " " + step2};
  auto bodies = ChatBodies(*model);
  ASSERT_EQ(bodies.size(), std::size(sent));
  for (size_t i = 0; i < bodies.size(); ++i) EXPECT_EQ(SignedParts(bodies[i]), sent[i]) << i;

  agent->Reset();
  model->Reset();
  ASSERT_FALSE(agent->Ask(Context::Background(), "script:direct Hi").Err);
  EXPECT_EQ(ChatBodies(*model).at(0).dump().find("thoughtSignature"), std::string::npos);
}

}  // namespace
}  // namespace kelvra::agent::providers
