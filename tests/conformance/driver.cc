// A client for the MCP conformance suite: it connects to the URL given as the
// last argument and does what the scenario in MCP_CONFORMANCE_SCENARIO asks.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "mcpclient/session.h"

using namespace kelvra;

namespace {

int Report(const Error& err) {
  std::fprintf(stderr, "driver: %s\n", err.Text().c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: driver [...] URL\n");
    return 2;
  }
  const char* scenario = std::getenv("MCP_CONFORMANCE_SCENARIO");
  std::string name = scenario ? scenario : "";
  Context ctx = Context::Background().WithTimeout(std::chrono::seconds(20));
  auto session = mcpclient::Connect(ctx, argv[argc - 1], mcpclient::StaticToken(""));
  if (!session) return Report(session.error());
  std::string tool = name == "tools_call"  ? "add_numbers"
                     : name == "sse-retry" ? "test_reconnection"
                                           : "";
  if (!tool.empty()) {
    if (auto tools = (*session)->ListTools(ctx); !tools) return Report(tools.error());
    Json args = tool == "add_numbers" ? Json{{"a", 2}, {"b", 3}} : Json::object();
    auto result = (*session)->CallTool(ctx, tool, args);
    if (!result) return Report(result.error());
    std::printf("%s\n", result->content.dump().c_str());
  }
  (void)(*session)->Close(ctx);
  return 0;
}
