/*
 * Turns the process's streams, console facts and variables into an App and runs command lines
 * through it. ProcessEnvironment is the step that touches the real process; NewApp works only from
 * the Environment it is given, so a caller can supply its own streams and credentials. Run builds
 * a new command tree on each call, which lets the chat run further commands on the same App.
 */
#include "cli/app.h"

#include "build_settings.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/std_streams.h"

namespace kelvra::cli {
namespace {

std::string EnvVar(const char* name) {
  return platform::GetEnv(name).value_or("");
}

}  // namespace

std::string DefaultEndpoint() {
  return std::string("https://") + build::kEndpointHost + "/mcp";
}

Environment ProcessEnvironment() {
  Environment env;
  env.out = platform::FdOutput(platform::kStdout);
  env.err = platform::FdOutput(platform::kStderr);
  env.in = platform::FdInput(platform::kStdin);
  env.stdoutIsConsole = platform::IsCharDevice(platform::kStdout);
  env.stdinIsConsole = platform::IsCharDevice(platform::kStdin);
  env.consoleTakesEscapes = platform::ConsoleTakesEscapes();
  env.endpointVariable = EnvVar("KELVRA_ENDPOINT");
  env.noColorVariable = EnvVar("NO_COLOR");
  env.creds = std::make_shared<keychain>(platform::NewSystemSecretStore());
  return env;
}

std::unique_ptr<App> NewApp(const Environment& env) {
  auto app = std::make_unique<App>();
  app->Endpoint = env.endpointVariable.empty() ? DefaultEndpoint() : env.endpointVariable;
  // Any non-empty NO_COLOR turns colour off, even "0".
  app->Color = env.stdoutIsConsole && env.consoleTakesEscapes && env.noColorVariable.empty();
  // Needs both ends: with input piped or output redirected, lineConfirm refuses unless `yes` was
  // given.
  app->Interactive = env.stdinIsConsole && env.stdoutIsConsole;
  app->Out = env.out;
  app->Err = env.err;
  app->In = env.in;
  app->Creds = env.creds;
  return app;
}

std::string App::style(std::string_view text, const Style& s) const {
  return Color ? s.Render(text) : std::string(text);
}

// Tells only that a key is stored; the service is not asked whether it accepts it.
bool App::signedIn() const {
  return Creds->Get().has_value();
}

Result<void> App::Run(const Context& ctx, const std::string& version,
                      const std::vector<std::string>& args) {
  auto root = Root(version);
  auto result = root->Execute(ctx, GuardNegativeNumbers(args));
  // Output that never arrived is a failure, even when the command itself
  // went well; the command's own error says more when there is one.
  if (auto written = Out->Status(); result && !written) return written;
  return result;
}

}  // namespace kelvra::cli
