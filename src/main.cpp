#include "build_settings.h"
#include "cli/app.h"
#include "platform/core_dumps.h"
#include "platform/environment.h"
#include "platform/std_streams.h"

int main(int argc, char** argv) {
  using namespace kelvra;
  platform::DisableCoreDumps();  // the process holds keys
  platform::ConsoleSetup console;
  const cli::Environment env = cli::ProcessEnvironment();
  cli::SetColour(env.noColorVariable.empty());  // NO_COLOR: no colour anywhere
  auto app = cli::NewApp(env);
  auto result = app->Run(Context::Background(), build::kVersion, platform::Arguments(argc, argv));
  if (!result) app->Err->Write("kelvra: " + cli::shownError(result.error()) + "\n");
  app->closeSessions();  // after the output: the user need not wait for it
  return result ? 0 : 1;
}
