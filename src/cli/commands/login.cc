// `kelvra login`, `logout` and `whoami`: the developer key.
#include "base/redact.h"
#include "base/terminal_safe.h"
#include "build_settings.h"
#include "cli/commands/commands.h"
#include "cli/onboard/onboard.h"

namespace kelvra::cli {
namespace {

using namespace palette;

// Signs in with a key given on the command line, kept exactly as given.
Result<void> loginWithKey(App& app, const Context& ctx, const std::string& key) {
  // Nothing is stored until both the prefix check and verifyKey have passed, so a refused key
  // leaves the one already saved as it was. A failed save returns before the success message too.
  if (!onboard::hasKeyPrefix(key)) return Fail(onboard::notAKeyError());
  if (auto verified = onboard::verifyKey(app, ctx, key); !verified) return verified;
  if (auto stored = app.Creds->Set(key); !stored) return stored;
  app.Out->Write(app.style("Signed in.", accent) + " Key ending " + onboard::keyTail(key) +
                 " saved.\n");
  return {};
}

// Runs the prompted or piped sign-in. The greeting and the closing hint appear only in an
// interactive session, so piped input gets neither, and a failed loginFlow returns before the
// hint. The flow's last argument is 3 when interactive and 1 when not.
Result<void> loginInteractively(App& app, const Context& ctx, const std::string& version) {
  if (app.Interactive) onboard::welcome(app, version);
  if (auto done = onboard::loginFlow(app, ctx, app.Interactive ? 3 : 1); !done) return done;
  if (app.Interactive) {
    app.Out->Write("  " + app.style("Run ", muted) + app.style("kelvra", greenBold) +
                   app.style(" to start chatting, or try ", muted) +
                   app.style("kelvra risk -33.87,151.21", lime) + "\n");
  }
  return {};
}

}  // namespace

std::unique_ptr<Command> loginCmd(App& app) {
  auto cmd = std::make_unique<Command>(
      "login", "Sign in with a Kelvra developer key (stored in your keychain)");
  cmd->longHelp = std::string("Sign in with a developer key from ") + build::kKeysPage +
                  ". Paste it when asked, or pipe it in.";
  // The flag keeps a raw pointer to this string, and parsing happens after loginCmd has returned.
  // The copy of the shared pointer held by the run lambda is what keeps the string alive until
  // then.
  auto key = std::make_shared<std::string>();
  cmd->AddFlag(Flag::String("key", 0, key.get(),
                            "developer key (prefer pasting, so it stays out of shell history)"));
  cmd->run = [&app, key](Command& self, const std::vector<std::string>&, const Context& ctx) {
    // An empty value, as in `--key ""`, counts as no key and leads to the interactive path.
    if (!key->empty()) return loginWithKey(app, ctx, *key);
    return loginInteractively(app, ctx, self.Root().version);
  };
  return cmd;
}

std::unique_ptr<Command> logoutCmd(App& app) {
  auto cmd = std::make_unique<Command>("logout", "Forget the stored key");
  cmd->run = [&app](Command&, const std::vector<std::string>&, const Context&) -> Result<void> {
    // A failed delete is returned as it is, so "Signed out." is printed only once Delete has
    // reported success.
    if (auto deleted = app.Creds->Delete(); !deleted) return deleted;
    app.Out->Write("Signed out.\n");
    return {};
  };
  return cmd;
}

std::unique_ptr<Command> whoamiCmd(App& app) {
  auto cmd = std::make_unique<Command>("whoami", "Show the key and endpoint in use");
  cmd->run = [&app](Command&, const std::vector<std::string>&, const Context&) -> Result<void> {
    auto key = app.Creds->Get();
    if (!key) return Fail(key.error());
    // Just the tail of the key is shown. The endpoint is a URL that may carry a password, so it is
    // redacted first and the result then goes through TerminalSafe before it is printed.
    app.Out->Write("Key ending " + onboard::keyTail(*key) + "\nEndpoint  " +
                   TerminalSafe(RedactURLPasswords(app.Endpoint)) + "\n");
    return {};
  };
  return cmd;
}

}  // namespace kelvra::cli
