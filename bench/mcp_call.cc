// One direct call's whole exchange with the data service, as a process:
// initialize, initialized, tools/call data_platform_status, DELETE.
// Usage: mcp_call ENDPOINT   (the key comes from KELVRA_KEY)
#include <cstdio>
#include <cstdlib>

#include "mcpclient/tools.h"

int main(int argc, char** argv) {
  using namespace kelvra;
  if (argc != 2) return 2;
  const char* key = std::getenv("KELVRA_KEY");
  Context ctx = Context::Background().WithTimeout(std::chrono::seconds(60));
  auto session = mcpclient::Connect(ctx, argv[1], mcpclient::StaticToken(key ? key : ""));
  if (!session) return std::fprintf(stderr, "%s\n", session.error().Text().c_str()), 1;
  auto [data, usage] =
      mcpclient::CallWithUsage(ctx, **session, "data_platform_status", Json::object());
  if (!data) return std::fprintf(stderr, "%s\n", data.error().Text().c_str()), 1;
  return (*session)->Close(ctx) ? 0 : 1;
}
