#include "build_settings.h"
#include "cli/app.h"
#include "platform/environment.h"
#include "platform/std_streams.h"

int main(int argc, char** argv) {
  using namespace kelvra;
  platform::ConsoleSetup console;
  auto app = cli::NewApp(cli::ProcessEnvironment());
  auto result = app->Run(Context::Background(), build::kVersion, platform::Arguments(argc, argv));
  if (!result) {
    app->Err->Write("kelvra: " + result.error().Text() + "\n");
    return 1;
  }
  return 0;
}
