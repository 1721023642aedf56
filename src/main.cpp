#include "build_settings.h"
#include "cli/app.h"
#include "platform/core_dumps.h"

int main(int argc, char** argv) {
  using namespace kelvra;
  platform::DisableCoreDumps();  // the process holds keys
  auto app = cli::NewApp(cli::ProcessEnvironment());
  std::vector<std::string> args(argv + 1, argv + argc);
  auto result = app->Run(Context::Background(), build::kVersion, args);
  if (!result) app->Err->Write("kelvra: " + cli::shownError(result.error()) + "\n");
  app->closeSessions();  // after the output: the user need not wait for it
  return result ? 0 : 1;
}
