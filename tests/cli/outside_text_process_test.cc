// What a hostile or broken data service can make the program print: the
// built binary against a scripted service on loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <string>

#include "build_settings.h"
#include "support/fake_mcp.h"
#include "support/process.h"

namespace kelvra::testing {
namespace {

// The cases below rely on this tail: whoami shows its last four characters, aSdF, and one service
// error echoes its first twelve, Q7wErTy9uIoP.
const std::string kKey = std::string(build::kKeyPrefix) + "Q7wErTy9uIoP3aSdF";

// The cast to unsigned char matters because toupper is undefined for a negative char.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// One JSON-RPC answer to `request` with `member` ("result" or "error") as
// raw JSON text, so that values too deep for any JSON library can be sent.
std::string Answer(const Json& request, const std::string& member, const std::string& raw) {
  // The id is dumped as JSON, so a string id keeps its quotes and the client can match the answer
  // to its request. The raw text is pasted in unparsed.
  return R"({"jsonrpc":"2.0","id":)" + request["id"].dump() + R"(,")" + member + R"(":)" + raw +
         "}";
}

// Nested(2) gives [[]], which is balanced, so depth is the only thing a parser can object to.
std::string Nested(size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

class OutsideText : public ::testing::Test {
 protected:
  // The service answers every tools/call with `status` and `body`.
  void AnswerCalls(int status, std::string body, std::string type = "application/json") {
    // The handler runs after this method has returned, so it holds copies of the status, body and
    // type.
    server_.onPost = [=](const Json& message, httplib::Response& res) {
      res.status = status;
      std::string text = body;
      // The prefix is swapped for a full JSON-RPC answer only here, because the id is known only
      // once a request arrives. The lengths 7 and 6 are those of "RESULT:" and "ERROR:"; a body
      // with neither prefix is sent as it stands.
      if (text.starts_with("RESULT:")) text = Answer(message, "result", text.substr(7));
      if (text.starts_with("ERROR:")) text = Answer(message, "error", text.substr(6));
      res.set_content(text, type);
    };
  }

  // An empty endpoint stands for the fixture's own server; a test passes another only when the
  // address itself matters.
  ProcessResult Run(std::vector<std::string> args, std::string endpoint = "",
                    std::string key = kKey) {
    ProcessOptions options;
    options.args = std::move(args);
    options.env = IsolatedEnv(
        home_.path(), {{"KELVRA_KEY", key},
                       {"KELVRA_ENDPOINT", endpoint.empty() ? server_.endpoint() : endpoint}});
    return RunProcess(KelvraBinary(), options);
  }

  FakeServer server_;
  TempDir home_;
};

TEST_F(OutsideText, DeeplyNestedAnswersAreRefusedWithoutCrashing) {
  // 150,000 levels overflowed the stack while the value was copied; 30,000
  // printed with --json grew with the square of the depth.
  struct Case {
    size_t depth;
    std::vector<std::string> args;
  } cases[] = {{150000, {"status"}}, {30000, {"--json", "status"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.depth);
    // The deep array sits beside a valid empty content list, so nothing but its depth is unusual.
    AnswerCalls(200,
                R"(RESULT:{"content":[],"structuredContent":{"data":)" + Nested(c.depth) + "}}");
    auto r = Run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "kelvra: Post \"" + server_.endpoint() +
                         "\": malformed JSON in the answer to \"tools/call\"\n");
  }
}

// Error text arrives by three routes, each with its own lead-in: a tool error follows "kelvra: "
// directly, a JSON-RPC error names the call, and an HTTP error names the address and status.
TEST_F(OutsideText, ServiceErrorTextsReachTheTerminalNeutralisedAndCut) {
  // 300 bytes end inside the 150th é.
  std::string accents = "x";
  for (int i = 0; i < 400; ++i) accents += "\xC3\xA9";
  std::string cutAccents = "x";
  // The x and 149 é make 1 + 298 = 299 bytes. The next é would fill bytes 300 and 301, so the cut
  // must fall back to 299. Without the x, byte 300 would end a character and the case would prove
  // nothing.
  for (int i = 0; i < 149; ++i) cutAccents += "\xC3\xA9";
  const std::string post = "kelvra: Post \"" + server_.endpoint() + "\": ";
  // The two key cases fix what counts as the key: capitals still match, and a run of twelve
  // characters is enough, while the words around it stay.
  struct Case {
    const char* name;
    int status;
    std::string body, type, err;
  } cases[] = {
      {"tool error with ESC", 200,
       R"(RESULT:{"content":[{"type":"text","text":"bad \u001b[31mred\r\nnext"}],"isError":true})",
       "application/json", "kelvra: bad \\x1b[31mred\nnext\n"},
      {"JSON-RPC error with the 8-bit CSI", 200,
       R"(ERROR:{"code":-32000,"message":"bad \u009b31m thing"})", "application/json",
       "kelvra: calling \"tools/call\": bad \\u009b31m thing\n"},
      {"plain error body cut inside a character", 500, accents, "text/plain",
       post + "500 Internal Server Error: " + cutAccents + "\n"},
      {"error body echoing the key in capitals", 500,
       R"({"error":{"message":"unknown key )" + Upper(kKey) + R"("}})", "application/json",
       post + "500 Internal Server Error: unknown key [redacted]\n"},
      {"tool error echoing part of the key", 200,
       R"(RESULT:{"content":[{"type":"text","text":"key Q7wErTy9uIoP is over its limit"}],"isError":true})",
       "application/json", "kelvra: key [redacted] is over its limit\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AnswerCalls(c.status, c.body, c.type);
    auto r = Run({"status"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
  }
}

// Of 3,145,728 bytes exactly 2000 are printed, with no mark for the cut. This limit is separate
// from the 300 bytes kept of an HTTP error body.
TEST_F(OutsideText, AHugeToolErrorIsOneShortLine) {
  AnswerCalls(200, R"(RESULT:{"content":[{"type":"text","text":")" + std::string(3 << 20, 'x') +
                       R"("}],"isError":true})");
  auto r = Run({"status"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kelvra: " + std::string(2000, 'x') + "\n");
}

TEST_F(OutsideText, PasswordsInTheEndpointAreNeverShown) {
  // With no ready answer to initialize, that request reaches onPost too and gets the 503.
  server_.initializeAnswer = nullptr;
  AnswerCalls(503, "down", "text/plain");
  std::string endpoint = server_.endpoint();
  // The name and password go right after the two slashes; the expected text keeps the name and
  // masks only the password.
  endpoint.insert(endpoint.find("//") + 2, "me:s3cret-pass@");
  std::string shown = server_.endpoint();
  shown.insert(shown.find("//") + 2, "me:xxxxx@");

  auto failed = Run({"status"}, endpoint);
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err, "kelvra: Post \"" + shown + "\": 503 Service Unavailable: down\n");

  // whoami exits with 0 although this service answers 503, so the masking is checked on stdout as
  // well as in an error.
  auto who = Run({"whoami"}, endpoint);
  EXPECT_EQ(who.status, 0);
  EXPECT_EQ(who.out, "Key ending aSdF\nEndpoint  " + shown + "\n");
}

TEST_F(OutsideText, EscapesInAKeyOrAFileNameStayVisible) {
  // Only the absence of a raw ESC byte on either stream is required here, not an exit status or a
  // wording.
  auto who = Run({"whoami"}, "", std::string(build::kKeyPrefix) + "abcdef\x1b[2J");
  EXPECT_EQ((who.out + who.err).find('\x1b'), std::string::npos) << who.out << who.err;
  // The file does not exist, so the error has to quote its name, with the ESC spelled out.
  auto scan = Run({"scan", home_.path() + "/no\x1b[2Jsuch.jpg"});
  EXPECT_EQ(scan.status, 1);
  EXPECT_EQ(scan.err.find('\x1b'), std::string::npos) << scan.err;
  EXPECT_NE(scan.err.find("no\\x1b[2Jsuch.jpg"), std::string::npos) << scan.err;
}

}  // namespace
}  // namespace kelvra::testing
