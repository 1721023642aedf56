// Ollama native chat: golden requests, reply parsing and context discovery.
#include <atomic>
#include <condition_variable>
#include <future>
#include <thread>

#include "agent/providers/adapters.h"
#include "agent/providers/factory.h"
#include "fake_model_server.h"
#include "support/raw_server.h"
#include "support/wait.h"

namespace kelvra::agent::providers {
namespace {

using testing::FakeModelServer;
using testing::SampleHistory;
using testing::SampleTools;
using testing::Summary;

// Checks the Ollama provider: the exact request bodies, the parsing of replies, and how the
// adapter learns its context window. A configured window is used as given; otherwise /api/show is
// asked before the chat request goes out, and the window found is sent as options.num_ctx. Once
// answered, the discovery is not repeated, while one cut off before an answer is. The later tests
// hold or break the /api/show exchange with promises, a condition variable and a server that hangs
// up, so that overlap and cancellation happen at a chosen point.
constexpr char kOllamaTextAnswer[] =
    R"({"model":"qwen2.5:7b","message":{"role":"assistant","content":"Low risk."},"done":true,"done_reason":"stop","prompt_eval_count":455})";

// The cast gives null if New built some other provider type, so callers can assert on the result.
// A numCtx of 0 or below leaves the window to be discovered.
std::shared_ptr<Ollama> Build(const std::string& base, std::int64_t numCtx) {
  auto built = New({"ollama", "", "", base, numCtx, nullptr});
  EXPECT_TRUE(built);
  return std::dynamic_pointer_cast<Ollama>(*built);
}

TEST(Ollama, SendsTheGoldenRequestBodyWithoutHeaders) {
  FakeModelServer server;
  server.Answer("/api/chat", 200, kOllamaTextAnswer);
  // The "/v1/" at the end of the base is dropped, since the native chat path is /api/chat from the
  // root. The configured 8192 also means no /api/show call, which is why exactly one request is
  // expected below.
  auto provider = New({"ollama", "", "never-sent-key-1234", server.Base() + "/v1/", 8192, nullptr});
  ASSERT_TRUE(provider);
  auto reply = (*provider)->Chat(Context::Background(), testing::kSystem, SampleHistory(), {});
  ASSERT_TRUE(reply) << reply.error().Text();
  EXPECT_EQ(Summary(*reply), "assistant|Low risk.|end|stop|455|");
  auto seen = server.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/api/chat");
  EXPECT_EQ(seen[0].Header("Content-Type"), "application/json");
  EXPECT_FALSE(seen[0].HasHeaderAnyCase("Authorization"));
  // The configured key must not leak into the body either, so its text is searched for there as
  // well.
  EXPECT_EQ(seen[0].body.find("never-sent-key"), std::string::npos);
  // The call without arguments is sent with an empty object here, not null. Tool results are
  // matched by tool_name, as these messages carry no call id.
  EXPECT_EQ(
      seen[0].body,
      R"({"messages":[{"content":"You help with mould risk.","role":"system"},)"
      R"({"content":"Is my cellar at risk in Turku?","role":"user"},)"
      R"({"content":"Let me check two things.","role":"assistant","tool_calls":[)"
      R"({"function":{"arguments":{"days":3,"location":"Turku"},"name":"get_mould_risk_index"}},)"
      R"({"function":{"arguments":{},"name":"get_weather_forecast"}}]},)"
      R"({"content":"{\"index\":2.5}","role":"tool","tool_name":"get_mould_risk_index"},)"
      R"({"content":"ERROR: service unavailable","role":"tool","tool_name":"get_weather_forecast"}],)"
      R"("model":"qwen2.5:7b","options":{"num_ctx":8192},"stream":false,"tools":null})");
}

TEST(Ollama, WritesToolsAndOmitsOptionsWithoutAWindow) {
  // The last argument is the window; 0 means unknown, and then the whole "options" object is left
  // out instead of sending a num_ctx of 0.
  EXPECT_EQ(
      WriteJson(ollamaRequest("m", "s", {}, SampleTools(), 0), JsonStyle::Compact).value(),
      R"({"messages":[{"content":"s","role":"system"}],"model":"m","stream":false,"tools":[)"
      R"({"function":{"description":"Mould index \u0026 class \u003c0-6\u003e","name":"get_mould_risk_index",)"
      R"("parameters":{"properties":{"location":{"description":"Place","properties":{},"type":"string"}},)"
      R"("required":["location"],"type":"object"}},"type":"function"}]})");
}

TEST(Ollama, SendsAnEmptyTurnAsEmptyText) {
  Json messages = ollamaRequest("m", "s", testing::NudgedHistory(), {}, 0)["messages"];
  // The system message comes first and the five turns follow one to one, so the empty assistant
  // turn is at index 4 and the nudge at 5.
  ASSERT_EQ(messages.size(), 6u);
  EXPECT_EQ(WriteJson(messages[4], JsonStyle::Compact).value(),
            R"({"content":"","role":"assistant"})");
  EXPECT_EQ(WriteJson(messages[5], JsonStyle::Compact).value(),
            R"({"content":"Answer now.","role":"user"})");
}

TEST(Ollama, ParsesReplies) {
  struct Case {
    const char* name;
    const char* answer;
    const char* summary;
  };
  // Ids are built from a call's position in its own reply, so numbering restarts at call_0 each
  // time, and the "index" field in the answer changes nothing. Null or missing arguments are both
  // recorded as absent, while {} is kept. A reply with calls counts as "tool" although its
  // done_reason is "stop", and an unknown reason such as "unload" becomes "other" with the raw
  // word preserved.
  const Case cases[] = {
      {"text", kOllamaTextAnswer, "assistant|Low risk.|end|stop|455|"},
      {"two calls numbered from 0",
       R"({"message":{"content":"","tool_calls":[{"function":{"name":"a","arguments":{"x":1}}},)"
       R"({"function":{"name":"b","arguments":null}}]},"done_reason":"stop","prompt_eval_count":7})",
       R"(assistant||tool|stop|7|call_0 a {"x":1};call_1 b absent)"},
      {"the next reply starts again at 0",
       R"({"message":{"tool_calls":[{"function":{"name":"c"}}]},"done_reason":"stop"})",
       "assistant||tool|stop|0|call_0 c absent"},
      {"cut off", R"({"message":{"content":"Par"},"done_reason":"length"})",
       "assistant|Par|length|length|0|"},
      {"unknown reason", R"({"message":{"content":""},"done_reason":"unload"})",
       "assistant||other|unload|0|"},
      {"thinking is not the answer, calls carry an index",
       R"({"message":{"content":"","thinking":"Let me think.","tool_calls":[)"
       R"({"function":{"index":0,"name":"a","arguments":{}}}]},"done_reason":"stop"})",
       "assistant||tool|stop|0|call_0 a {}"},
      {"thinking beside an empty answer", R"({"message":{"content":"","thinking":"Hmm."}})",
       "assistant||end||0|"},
  };
  // ollamaReply returns the message itself, with no error case to test first.
  for (const Case& c : cases)
    EXPECT_EQ(Summary(ollamaReply(Json::parse(c.answer))), c.summary) << c.name;
}

// Each case: a configured NumCtx, the /api/show answer (status 0: none
// expected), and the window the adapter settles on.
TEST(Ollama, DiscoversTheContextWindowOnce) {
  struct Case {
    const char* name;
    std::int64_t configured;
    int showStatus;
    const char* showBody;
    // window is what the adapter uses and sends; trained is what the model reported. They differ
    // when the cap applies: a reported 131072 gives a window of 32768. A configured window leaves
    // trained at 0, because nothing was asked.
    std::int64_t window, trained;
  };
  // A key counts when it ends in ".context_length", dot included: "context_length" alone is
  // skipped, while ".context_length" matches. Order means sorted key order, not the order in the
  // text: "a" is written last with 16384, but "b" sorts after it, so 2048 wins. The cap of 32768
  // applies to discovered windows only, as the configured 65536 shows.
  const Case cases[] = {
      {"configured 8192", 8192, 0, "", 8192, 0},
      {"configured 65536 is not capped", 65536, 0, "", 65536, 0},
      {"discovered 131072 is capped", 0, 200,
       R"({"model_info":{"general.architecture":"qwen2","qwen2.context_length":131072}})", 32768,
       131072},
      {"discovered 8192", -1, 200, R"({"model_info":{"llama.context_length":8192}})", 8192, 8192},
      {"no context length key", 0, 200,
       R"({"model_info":{"general.architecture":"qwen2","qwen2.embedding_length":3584,"context_length":4096}})",
       0, 0},
      {"no model_info", 0, 200, R"({"license":"x"})", 0, 0},
      {"not found", 0, 404, R"({"error":"model 'qwen2.5:7b' not found"})", 0, 0},
      {"a key that is exactly the suffix", 0, 200, R"({"model_info":{".context_length":4096}})",
       4096, 4096},
      {"fraction dropped", 0, 200, R"({"model_info":{"x.context_length":8192.9}})", 8192, 8192},
      {"a text value does not count", 0, 200, R"({"model_info":{"x.context_length":"8192"}})", 0,
       0},
      {"the last key in order wins", 0, 200,
       R"({"model_info":{"b.context_length":2048,"a.context_length":16384}})", 2048, 2048},
      {"undecodable answer", 0, 200, R"({"model_info":[1]})", 0, 0},
  };
  for (const Case& c : cases) {
    FakeModelServer server;
    server.Answer("/api/chat", 200, kOllamaTextAnswer);
    if (c.showStatus) server.Answer("/api/show", c.showStatus, c.showBody);
    auto ollama = Build(server.Base(), c.configured);
    ASSERT_TRUE(ollama);
    // Even a configured window reads as 0 until a chat has run.
    EXPECT_EQ(ollama->ContextWindow(), 0) << c.name << ": before the first chat";
    // Two chats show that the discovery is not repeated. That holds for the 404 and the
    // undecodable answer too: any answer settles the matter, even one that yields no window.
    for (int i = 0; i < 2; ++i)
      ASSERT_TRUE(ollama->Chat(Context::Background(), "", {}, {})) << c.name;
    EXPECT_EQ(ollama->ContextWindow(), c.window) << c.name;
    EXPECT_EQ(ollama->Trained(), c.trained) << c.name;

    auto shows = server.RequestsTo("/api/show");
    ASSERT_EQ(shows.size(), c.showStatus ? 1u : 0u) << c.name;
    if (!shows.empty()) {
      EXPECT_EQ(shows[0].body, R"({"model":"qwen2.5:7b"})");
    }
    for (const auto& chat : server.RequestsTo("/api/chat")) {
      Json body = Json::parse(chat.body);
      if (c.window > 0) {
        // This is checked on both chat bodies, so the first one already has to carry the window;
        // the discovery must finish before that request is written.
        EXPECT_EQ(body["options"], Json({{"num_ctx", c.window}})) << c.name;
      } else {
        EXPECT_FALSE(body.contains("options")) << c.name;
      }
    }
  }
}

TEST(Ollama, OverlappingChatsDiscoverOnce) {
  // Declared before the server so that they outlive its handler threads.
  std::promise<void> showArrived;
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  FakeModelServer server;
  server.Answer("/api/chat", 200, kOllamaTextAnswer);
  // The handler signals its arrival and then waits, which keeps the first chat inside its
  // discovery for as long as the test needs.
  server.On("/api/show", [&](const httplib::Request&, httplib::Response& res) {
    showArrived.set_value();
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return release; });
    res.set_content(R"({"model_info":{"qwen2.context_length":32768}})", "application/json");
  });
  auto ollama = Build(server.Base(), 0);
  auto chat = [&] { return ollama->Chat(Context::Background(), "", {}, {}).has_value(); };
  auto first = std::async(std::launch::async, chat);
  // The second chat must not start before the first has its /api/show request under way, or it
  // could become the one that discovers.
  showArrived.get_future().wait();
  std::atomic<pid_t> secondThread = 0;
  auto second = std::async(std::launch::async, [&] {
    // Stored before the chat begins, so a non-zero value tells the poll below which thread to
    // watch.
    secondThread = kelvra::testing::CurrentThreadId();
    return chat();
  });
  // The first discovery is held until the second chat waits for it (or, with
  // no guard, asks for a discovery of its own).
  EXPECT_TRUE(kelvra::testing::Eventually([&] {
    // The server records a request before it runs the handler, so a second /api/show would show up
    // in this count even while the first is still held.
    return (secondThread != 0 && kelvra::testing::ThreadIsBlocked(secondThread)) ||
           server.RequestsTo("/api/show").size() > 1;
  }));
  {
    // The flag changes under the mutex; otherwise the handler could test it, miss the notification
    // and then sleep for good.
    std::scoped_lock lock(mu);
    release = true;
  }
  cv.notify_all();
  EXPECT_TRUE(first.get());
  EXPECT_TRUE(second.get());
  EXPECT_EQ(server.RequestsTo("/api/show").size(), 1u);
  auto chats = server.RequestsTo("/api/chat");
  ASSERT_EQ(chats.size(), 2u);
  // Both bodies carry the discovered window, so the second chat waited for the result and did not
  // go ahead without one.
  for (const auto& c : chats) EXPECT_EQ(Json::parse(c.body)["options"]["num_ctx"], 32768);
  EXPECT_EQ(ollama->ContextWindow(), 32768);
}

// Ctrl-C while the discovery waits leaves nothing learnt: the next chat asks
// again and settles the window.
TEST(Ollama, ADiscoveryCutOffBeforeAnAnswerIsTriedAgain) {
  std::promise<void> showArrived, cancelled;
  std::shared_future<void> cancelledDone = cancelled.get_future().share();
  std::atomic<int> shows = 0;
  FakeModelServer server;
  server.Answer("/api/chat", 200, kOllamaTextAnswer);
  server.On("/api/show", [&](const httplib::Request&, httplib::Response& res) {
    // Only the first request is held. The retry must be answered at once, and a second set_value
    // on the same promise would throw.
    if (++shows == 1) {
      showArrived.set_value();
      cancelledDone.wait();
    }
    res.set_content(R"({"model_info":{"qwen2.context_length":16384}})", "application/json");
  });
  auto ollama = Build(server.Base(), 0);
  Context question = Context::Background().WithCancel();
  auto first = std::async(std::launch::async, [&] { return ollama->Chat(question, "", {}, {}); });
  showArrived.get_future().wait();
  question.Cancel();
  // The chat has to return through the cancellation alone, since the server is still holding its
  // answer at this point.
  auto stopped = first.get();
  // Releases the handler before any ASSERT can leave the test. The server's destructor could not
  // finish while a handler was still waiting.
  cancelled.set_value();
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(stopped.error().Text().ends_with(": context canceled")) << stopped.error().Text();
  EXPECT_EQ(ollama->ContextWindow(), 0);

  ASSERT_TRUE(ollama->Chat(Context::Background(), "", {}, {}));
  EXPECT_EQ(ollama->ContextWindow(), 16384);
  EXPECT_EQ(shows, 2);
  ASSERT_TRUE(ollama->Chat(Context::Background(), "", {}, {}));
  EXPECT_EQ(shows, 2) << "an answered discovery is final";
}

// Prepare makes the first chat's discovery ahead of it: answered, the chat
// goes straight to its request; unanswered, it stands for the first chat's
// attempt (the host hears what it would have heard without the preparation)
// and the next chat tries again.
TEST(Ollama, PreparingMakesTheFirstChatsDiscovery) {
  {
    FakeModelServer server;
    server.Answer("/api/chat", 200, kOllamaTextAnswer);
    server.Answer("/api/show", 200, R"({"model_info":{"qwen2.context_length":8192}})");
    auto ollama = Build(server.Base(), 0);
    ollama->Prepare(Context::Background());
    EXPECT_EQ(server.RequestsTo("/api/show").size(), 1u);
    ASSERT_TRUE(ollama->Chat(Context::Background(), "", {}, {}));
    // Still one: the chat used the window that Prepare had found.
    EXPECT_EQ(server.RequestsTo("/api/show").size(), 1u);
    EXPECT_EQ(Json::parse(server.RequestsTo("/api/chat").at(0).body)["options"]["num_ctx"], 8192);
  }
  kelvra::testing::RawServer hangsUp({});  // every request answered by a closed connection
  auto ollama = Build(hangsUp.url(), 0);
  ollama->Prepare(Context::Background());
  EXPECT_EQ(hangsUp.Connections(), 1);
  EXPECT_FALSE(ollama->Chat(Context::Background(), "", {}, {}));
  // One connection for Prepare plus one for the chat request make 2; this chat does not try a
  // discovery of its own.
  EXPECT_EQ(hangsUp.Connections(), 2) << "the first chat asked again";
  EXPECT_FALSE(ollama->Chat(Context::Background(), "", {}, {}));
  // The next chat adds two, a fresh discovery and then its own request: 2 + 2 = 4.
  EXPECT_EQ(hangsUp.Connections(), 4);
}

TEST(Ollama, ARefusedConnectionOnAnotherPortIsTheClientsError) {
  std::string base = "http://127.0.0.1:" + std::to_string(testing::UnusedPort());
  // A configured window skips the discovery, so the error can only come from the chat request,
  // whose URL the message quotes.
  auto ollama = Build(base, 4096);
  auto reply = ollama->Chat(Context::Background(), "", {}, {});
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().Text(), "Post \"" + base + "/api/chat\": connection refused");
}

}  // namespace
}  // namespace kelvra::agent::providers
