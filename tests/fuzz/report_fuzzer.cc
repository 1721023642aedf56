// A result envelope as each direct command prints it: its report in colour and
// plain, or the envelope itself as JSON. The first byte picks the command and
// the form; the rest is the envelope.
#include <cstdint>
#include <string>
#include <vector>

#include "cli/app.h"

namespace {

using namespace kelvra;

const std::vector<std::string> kCommands[] = {
    {"risk", "1,2"},  {"weather", "1,2"}, {"history", "1,2"},
    {"flood", "1,2"}, {"air", "1,2"},     {"status"},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  auto envelope = ParseJson(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  if (!envelope || !envelope->is_object()) return 0;  // the session hands over objects only

  std::vector<std::string> args = kCommands[data[0] % std::size(kCommands)];
  if (data[0] & 0x40) args.push_back("--json");
  cli::Environment env;
  env.out = std::make_shared<StringOutput>();
  env.err = std::make_shared<StringOutput>();
  env.in = std::make_shared<StringInput>("");
  env.stdoutIsConsole = data[0] & 0x80;
  auto app = cli::NewApp(env);
  app->today = [] { return std::chrono::sys_days(std::chrono::year(2025) / 3 / 1); };
  app->callHook = [&](const Context&, const std::string&, const Json&) -> Result<Json> {
    return *envelope;
  };
  (void)app->Root("0.0.0")->Execute(Context::Background(), args);
  return 0;
}
