#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "agent/agent.h"
#include "agent/schema.h"
#include "agent/scripted_provider.h"
#include "base/redact.h"
#include "support/fake_mcp.h"
#include "support/local_service.h"

namespace kelvra::agent {
namespace {

using kelvra::testing::LocalService;

TEST(CleanSchema, DropsIdsAndExtrasAddsPropertiesEverywhere) {
  EXPECT_EQ(cleanSchema(std::nullopt), Json::parse(R"({"type":"object","properties":{}})"));
  Json in =
      Json::parse(R"({"$schema":"http://json-schema.org/draft-07/schema#","$id":"x","type":"object",
      "additionalProperties":false,"required":["place"],
      "properties":{"place":{"type":"string","$id":"p"},"bad":true,
                    "nested":{"type":"object","additionalProperties":{"type":"number"},
                              "properties":{"n":{"type":"number"}}},
                    "list":{"type":"array","items":{"type":"object","additionalProperties":false},
                            "anyOf":[{"$schema":"kept in arrays"}]}}})");
  Json before = in;
  Json want = Json::parse(R"({"type":"object","required":["place"],
      "properties":{"place":{"type":"string","properties":{}},
                    "nested":{"type":"object","properties":{"n":{"type":"number","properties":{}}}},
                    "list":{"type":"array","items":{"type":"object","properties":{}},
                            "anyOf":[{"$schema":"kept in arrays"}],"properties":{}}}})");
  EXPECT_EQ(cleanSchema(in), want);
  EXPECT_EQ(in, before);  // the input is never changed
  EXPECT_EQ(cleanSchema(Json::parse(R"({"properties":true})")),
            Json::parse(R"({"properties":{}})"));
}

TEST(AddUnique, KeepsFirstSeenOrderAndExactTexts) {
  std::vector<std::string> list = {"A"};
  list = addUnique(std::move(list), Json::parse(R"(["A","a","B",3,2.5,"A",null,true,{"k":1}])"));
  EXPECT_EQ(list,
            (std::vector<std::string>{"A", "a", "B", "3", "2.5", "null", "true", "{\"k\":1}"}));
  for (const char* notArray : {"null", "\"text\"", "{\"a\":[\"x\"]}"}) {
    EXPECT_EQ(addUnique({"A"}, Json::parse(notArray)), std::vector<std::string>{"A"});
  }
}

TEST(SystemPromptTest, BaseGuidanceAndSkills) {
  const std::string base =
      "You are Kelvra Net, Vandrel's terminal assistant for mould risk and building dampness.\n"
      "Always use the Vandrel tools for numbers; never invent data. If the user names a place "
      "without coordinates, "
      "use the approximate coordinates of a well-known place by that name and say they are "
      "approximate.\n"
      "Answer in plain language, briefly, with the key numbers first. Mention the data's limits "
      "(decision support, "
      "not a medical, laboratory or inspection result). Do not repeat the source credits: the app "
      "prints them after "
      "your answer.\n";
  EXPECT_EQ(SystemPrompt("", {}), base);
  EXPECT_EQ(SystemPrompt("G", {}), base + "\nServer guidance:\nG\n");
  EXPECT_EQ(SystemPrompt("", {"A\n", "B"}), base + "\nSkill:\nA\n\n\nSkill:\nB\n");
}

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = mcpclient::Connect(Context::Background(), service.endpoint(),
                                mcpclient::StaticToken(LocalService::GoodKey()));
    ASSERT_TRUE(s) << s.error().Text();
    agent.Session = *s;
  }
  LocalService service;
  Agent agent;
};

TEST_F(BridgeTest, LoadToolsKeepsWhatTheModelNeeds) {
  auto tools = agent.LoadTools(Context::Background());
  ASSERT_TRUE(tools) << tools.error().Text();
  ASSERT_EQ(tools->size(), 7u);
  for (const Tool& t : *tools) {
    EXPECT_TRUE(t.ReadOnly) << t.Name;
    EXPECT_FALSE(t.Description.empty());
    ASSERT_TRUE(t.Schema);
    EXPECT_EQ((*t.Schema)["type"], "object");
  }
}

TEST_F(BridgeTest, ConfirmationUnknownToolsAndServiceErrors) {
  std::vector<std::string> announced;
  agent.OnTool = [&](const std::string& name, const Json&) { announced.push_back(name); };
  std::vector<Tool> tools = {{"data_platform_status", "", std::nullopt, false},
                             {"get_flood_risk", "", std::nullopt, true}};
  EXPECT_EQ(agent.runTool(Context::Background(), "1", "data_platform_status", Json::object(), tools)
                .Content,
            "the user did not allow data_platform_status");
  agent.Confirm = [](const Context&, const std::string&, const Json&) { return false; };
  EXPECT_TRUE(
      agent.runTool(Context::Background(), "1", "data_platform_status", Json::object(), tools)
          .IsError);
  EXPECT_TRUE(announced.empty());
  agent.Confirm = [](const Context&, const std::string&, const Json&) { return true; };
  auto allowed =
      agent.runTool(Context::Background(), "2", "data_platform_status", Json::object(), tools);
  EXPECT_FALSE(allowed.IsError);
  EXPECT_EQ(allowed.CallID, "2");

  auto unknown =
      agent.runTool(Context::Background(), "3", "get_air_quality", Json::object(), tools);
  EXPECT_EQ(unknown.Content, "unknown tool get_air_quality");

  auto sourcesBefore = agent.Sources;
  agent.Usage = {};
  auto refused = agent.runTool(Context::Background(), "4", "get_flood_risk",
                               Json{{"latitude", 51.5}, {"longitude", 0}, {"days", 3}}, tools);
  EXPECT_TRUE(refused.IsError);
  EXPECT_FALSE(refused.Content.empty());
  EXPECT_TRUE(agent.Usage.Known());         // an error result still reports the allowance
  EXPECT_EQ(agent.Sources, sourcesBefore);  // but credits nothing
  EXPECT_EQ(announced, (std::vector<std::string>{"data_platform_status", "get_flood_risk"}));
}

TEST_F(BridgeTest, AQuestionCancelledWhileAskingIsNotAUserRefusal) {
  bool announced = false;
  agent.OnTool = [&](const std::string&, const Json&) { announced = true; };
  agent.Confirm = [](const Context& ctx, const std::string&, const Json&) {
    ctx.Cancel();  // Ctrl-C at the question
    return false;
  };
  std::vector<Tool> tools = {{"data_platform_status", "", std::nullopt, false}};
  Context ctx = Context::Background().WithCancel();
  auto result = agent.runTool(ctx, "1", "data_platform_status", Json::object(), tools);
  EXPECT_TRUE(result.IsError);
  EXPECT_EQ(result.Content, "context canceled");
  EXPECT_FALSE(announced);
}

TEST_F(BridgeTest, SuccessCreditsOnce) {
  std::vector<Tool> tools = {{"get_weather_forecast", "", std::nullopt, true}};
  Json args = {{"latitude", -33.87}, {"longitude", 151.21}, {"forecast_days", 2}};
  auto first = agent.runTool(Context::Background(), "1", "get_weather_forecast", args, tools);
  ASSERT_FALSE(first.IsError) << first.Content;
  EXPECT_TRUE(Json::parse(first.Content).contains("data"));
  size_t credits = agent.Sources.size();
  EXPECT_GT(credits, 0u);
  agent.runTool(Context::Background(), "2", "get_weather_forecast", args, tools);
  EXPECT_EQ(agent.Sources.size(), credits);
}

// The text handed to the model, spelled out: compact, members sorted, <, > and
// & escaped; no structured content gives null.
TEST(BridgeResult, CompactSortedEscapedJson) {
  kelvra::testing::FakeServer fake;
  Json structured;
  fake.onPost = [&](const Json& m, httplib::Response& res) {
    Json result = {{"content", Json::array({{{"type", "text"}, {"text", "ignored"}}})}};
    if (!structured.is_null()) result["structuredContent"] = structured;
    kelvra::testing::FakeServer::Reply(res, m, result);
  };
  Agent agent;
  agent.Session =
      *mcpclient::Connect(Context::Background(), fake.endpoint(), mcpclient::StaticToken("k"));
  std::vector<Tool> tools = {{"t", "", std::nullopt, true}};
  struct Case {
    Json structured;
    std::string want;
  } cases[] = {
      {Json::parse(R"({"z":[1,2.5,"<&>"],"a":{"é":null,"b":true},"m":"x y"})"),
       R"({"a":{"b":true,"é":null},"m":"x y","z":[1,2.5,"\u003c\u0026\u003e"]})"},
      {Json(), "null"},
  };
  for (const auto& c : cases) {
    structured = c.structured;
    auto r = agent.runTool(Context::Background(), "1", "t", Json::object(), tools);
    EXPECT_FALSE(r.IsError);
    EXPECT_EQ(r.Content, c.want);
  }
}

// Percent-encodes every byte of `text`.
std::string PercentEncoded(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) out += std::string("%") + kHex[c >> 4] + kHex[c & 15];
  return out;
}

// Every form in which a service may quote a key back: the model is sent none
// of them, and neither are the question, the sources and the answer shown.
TEST(BridgeSecrets, NoKeyReachesTheModelOrTheScreen) {
  const std::string key = "kvr_live_AbCdEf0123456789";
  const std::string aiKey = "sk-ant-XyZ98765432100";
  std::string escaped;  // every character as a \u escape
  for (unsigned char c : key) {
    char unit[8];
    std::snprintf(unit, sizeof unit, "\\u%04x", c);
    escaped += unit;
  }
  std::string upper = key;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    const char* name;
    std::function<void(const Json&, httplib::Response&)> answer;
  } cases[] = {
      {"tool error, raw",
       [&](const Json& m, httplib::Response& res) {
         kelvra::testing::FakeServer::Reply(
             res, m,
             {{"isError", true},
              {"content", {{{"type", "text"}, {"text", "bad key Bearer " + key}}}}});
       }},
      {"tool error, upper case, and the AI key",
       [&](const Json& m, httplib::Response& res) {
         kelvra::testing::FakeServer::Reply(
             res, m,
             {{"isError", true},
              {"content", {{{"type", "text"}, {"text", "key " + upper + " and " + aiKey}}}}});
       }},
      {"tool error, JSON-escaped",
       [&](const Json& m, httplib::Response& res) {
         kelvra::testing::FakeServer::Reply(
             res, m,
             {{"isError", true},
              {"content", {{{"type", "text"}, {"text", R"({"sent":")" + escaped + R"("})"}}}}});
       }},
      {"tool error, percent-encoded",
       [&](const Json& m, httplib::Response& res) {
         kelvra::testing::FakeServer::Reply(
             res, m,
             {{"isError", true},
              {"content",
               {{{"type", "text"}, {"text", "GET /v1?key=" + PercentEncoded(key) + " failed"}}}}});
       }},
      {"JSON-RPC error",
       [&](const Json& m, httplib::Response& res) {
         res.set_content(Json{{"jsonrpc", "2.0"},
                              {"id", m["id"]},
                              {"error", {{"code", -32000}, {"message", "no such key " + key}}}}
                             .dump(),
                         "application/json");
       }},
      {"HTTP error body",
       [&](const Json&, httplib::Response& res) {
         res.status = 500;
         res.set_content(R"({"error":{"message":"upstream refused Bearer )" + key + R"("}})",
                         "application/json");
       }},
      {"result with notices",
       [&](const Json& m, httplib::Response& res) {
         kelvra::testing::FakeServer::Reply(
             res, m,
             {{"content", Json::array()},
              {"structuredContent",
               {{"data", {{"echo", key}}}, {"notices", {"your key " + key + " works"}}}}});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kelvra::testing::FakeServer fake;
    fake.onPost = [&](const Json& m, httplib::Response& res) {
      if (m["method"] == "tools/list") {
        kelvra::testing::FakeServer::Reply(res, m,
                                           {{"tools",
                                             {{{"name", "echo"},
                                               {"inputSchema", {{"type", "object"}}},
                                               {"annotations", {{"readOnlyHint", true}}}}}}});
      } else {
        c.answer(m, res);
      }
    };
    Agent agent;
    agent.Session =
        *mcpclient::Connect(Context::Background(), fake.endpoint(), mcpclient::StaticToken(key));
    auto model = std::make_shared<testing::ScriptedProvider>();
    model->script = {testing::Reply("", StopReason::Tool, {testing::Call("1", "echo")}),
                     testing::Reply("Your key " + aiKey + " is fine.")};
    agent.Provider = model;
    agent.Secrets = {key, aiKey};
    auto answer = agent.Ask(Context::Background(), "is " + key + " mine?");
    ASSERT_EQ(model->seen.size(), 2u);
    std::string sent = model->seen[1][0].Text + model->seen[1][2].ToolResults.at(0).Content;
    for (const auto& list : {agent.Sources, agent.Notices})
      for (const auto& text : list) sent += text;
    sent += answer.Answer;
    for (const std::string& secret : {key, aiKey}) EXPECT_EQ(RedactSecret(sent, secret), sent);
    EXPECT_NE(sent.find("[redacted]"), std::string::npos) << sent;
    EXPECT_EQ(answer.Answer, "Your key [redacted] is fine.");
  }
}

// Structured content of an exact compact size: {"t":"..."} holds 8 bytes
// around the text.
TEST(BridgeTruncation, CutsByBytesAtTwelveThousand) {
  kelvra::testing::FakeServer fake;
  std::string text;
  fake.onPost = [&](const Json& m, httplib::Response& res) {
    kelvra::testing::FakeServer::Reply(
        res, m, {{"content", Json::array()}, {"structuredContent", {{"t", text}}}});
  };
  Agent agent;
  agent.Session =
      *mcpclient::Connect(Context::Background(), fake.endpoint(), mcpclient::StaticToken("k"));
  std::vector<Tool> tools = {{"big", "", std::nullopt, true}};
  const std::string marker = "…(truncated; ask for a shorter range for full detail)";
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {std::string(11992, 'a'), "{\"t\":\"" + std::string(11992, 'a') + "\"}"},
      {std::string(11993, 'a'), "{\"t\":\"" + std::string(11993, 'a') + "\"" + marker},
      // The cut falls between the two bytes of é.
      {std::string(11993, 'a') + "é", "{\"t\":\"" + std::string(11993, 'a') + "\xC3" + marker},
  };
  for (const auto& c : cases) {
    text = c.text;
    auto r = agent.runTool(Context::Background(), "1", "big", Json::object(), tools);
    EXPECT_FALSE(r.IsError);
    EXPECT_EQ(r.Content, c.want);
  }
}

}  // namespace
}  // namespace kelvra::agent
