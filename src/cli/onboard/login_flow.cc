/*
 * Signs a user in with a developer key. loginFlow prints the steps, then AskForKey repeats read,
 * check and store: readSecretLine fetches a line, its prefix is tested locally, verifyKey proves
 * it with a real session, and only then does it reach app.Creds. Failures travel back as Result
 * values. Whether the browser was already opened is remembered across attempts, not for each one.
 */
#include "cli/onboard/onboard.h"

#include <chrono>
#include <cstdlib>

#include "base/redact.h"
#include "base/strings.h"
#include "base/terminal_safe.h"
#include "build_settings.h"
#include "cli/chat/terminal.h"
#include "mcpclient/session.h"
#include "platform/environment.h"
#include "platform/hidden_input.h"
#include "platform/launch.h"

namespace kelvra::onboard {
namespace {

using namespace cli::palette;

// Bounds what piped input can make the program hold in memory when no line feed comes.
constexpr size_t kMaxPipedKey = 400;

void PrintSteps(cli::App& app) {
  std::string out = "  " + app.style("1.", green) + " Get a free developer key at " +
                    app.style(build::kKeysPage, lime) + "\n";
  out += "  " + app.style("2.", green) +
         " Paste it below. It stays hidden and is saved in your keychain.\n";
  if (app.Interactive) {
    out += "     " +
           app.style("Press Enter on an empty line to open the keys page in your browser.", muted) +
           "\n";
  }
  app.Out->Write(out + "\n");
}

void OpenKeysPage(cli::App& app) {
  std::string page = build::kKeysPage;
  std::string text = openBrowser(page)
                         ? "Opened the keys page. Sign in, create a key, then paste it here."
                         : "Open " + page + " in your browser, create a key, then paste it here.";
  app.Out->Write("  " + app.style(text, muted) + "\n");
}

// The next non-empty line, after opening the browser for the first empty
// one when someone is at the terminal.
Result<std::string> ReadKey(cli::App& app, bool& browserOpened) {
  // Prompts twice at most in one call: the first empty line opens the browser and sets
  // browserOpened, so the next one fails. When app.Interactive is off, the first empty line
  // already fails.
  for (;;) {
    app.Err->Write("  " + app.style("›", greenBold) + " Paste your Kelvra developer key: ");
    auto line = readSecretLine(*app.In, *app.Err);
    if (!line || !line->empty()) return line;
    if (!app.Interactive || browserOpened) {
      return Fail(std::string("no key entered: get one at ") + build::kKeysPage);
    }
    OpenKeysPage(app);
    browserOpened = true;
  }
}

Result<void> CheckKey(cli::App& app, const Context& ctx, const std::string& key) {
  if (!hasKeyPrefix(key)) return Fail(notAKeyError());
  return verifyKey(app, ctx, key);
}

Result<std::string> ReadPipedLine(Input& in) {
  std::string line;
  while (line.size() < kMaxPipedKey) {
    auto byte = in.ReadByte();
    if (!byte) return Fail(byte.error());
    // End of input also ends the line, so a key with no line feed after it still counts.
    if (!*byte || **byte == '\n') break;
    line += **byte;
  }
  return std::string(TrimSpace(line));
}

// The attempts themselves; the steps are printed already.
Result<void> AskForKey(cli::App& app, const Context& ctx, int attempts) {
  bool browserOpened = false;
  // Each way out is a return, so the loop needs no condition. With attempts at 3, two refusals
  // print "Try again." and the third is returned unprinted.
  for (int attempt = 1;; ++attempt) {
    auto key = ReadKey(app, browserOpened);
    if (!key) return Fail(key.error());
    auto checked = CheckKey(app, ctx, *key);
    if (checked) {
      // Reached only with a verified key, so a refused one cannot replace what is stored. A
      // storing failure ends the flow without another try.
      if (auto stored = app.Creds->Set(*key); !stored) return stored;
      app.Out->Write(app.style("  ✓ Signed in.", accent) + " Key ending " + keyTail(*key) +
                     " saved.\n");
      return {};
    }
    if (attempt >= attempts) return checked;
    app.Out->Write("  " + app.style(cli::shownError(checked.error()), amber) +
                   app.style(". Try again.", muted) + "\n");
  }
}

}  // namespace

bool hasKeyPrefix(std::string_view key) {
  return key.starts_with(build::kKeyPrefix);
}

std::string keyTail(std::string_view key) {
  size_t start = key.size();
  // Counts characters, not bytes: a UTF-8 continuation byte (10xxxxxx) moves start back without
  // raising n, so no character is cut. For "xabcé" it passes both bytes of é, then c, b and a, and
  // keeps the five bytes of "abcé".
  for (int n = 0; n < 4 && start > 0;) {
    --start;
    if ((static_cast<unsigned char>(key[start]) & 0xC0) != 0x80) ++n;
  }
  return TerminalSafe(key.substr(start));
}

Error notAKeyError() {
  return Error(std::string("that does not look like a Kelvra key (it starts with ") +
               build::kKeyPrefix + ")");
}

Result<void> loginFlow(cli::App& app, const Context& ctx, int attempts) {
  PrintSteps(app);
  if (attempts <= 0) return Fail("not signed in");
  auto done = AskForKey(app, ctx, attempts);
  // A hidden read ends the prompt's line itself; after piped input the line
  // is still open, and the error line would carry on from the prompt.
  if (!done && !chat::isTerminal(*app.In)) app.Err->Write("\n");
  return done;
}

Result<void> verifyKey(cli::App& app, const Context& ctx, const std::string& key) {
  // The key goes into a request header as it is, where a line break would
  // start another header.
  if (HasControlCharacter(key))
    return Fail("that key holds a control character (such as a line break): copy the key alone");
  Context limited = ctx.WithTimeout(app.limits.setup);
  auto session = mcpclient::Connect(limited, app.Endpoint, mcpclient::StaticToken(key));
  // The handshake is the whole test, so the session is closed at once. Closing runs under the same
  // limit and has to come before Cancel.
  if (session) (void)(*session)->Close(limited);
  limited.Cancel();  // releases the limit
  if (session) return {};
  const Error& cause = session.error();
  if (cli::isUnauthorized(&cause)) {
    return Fail(
        std::string(
            "that key was not accepted: check it was copied whole, or create a new one at ") +
        build::kKeysPage);
  }
  return Fail(Error("could not reach " + chat::hostOf(app.Endpoint) +
                        " to check the key: " + RedactSecret(cause.Text(), key),
                    cause));
}

Result<std::string> readSecretLine(Input& in, Output& echo) {
  if (!chat::isTerminal(in)) return ReadPipedLine(in);
  auto line = platform::ReadPassword(in.Fd());
  // Written before the result is looked at, so a failed read ends the prompt's line too.
  echo.Write("\n");
  if (!line) return line;
  return std::string(TrimSpace(*line));
}

Result<void> openBrowser(const std::string& address) {
  auto replacement = platform::GetEnv("KELVRA_BROWSER");
  std::vector<std::string> argv;
  // A variable set to nothing counts as unset. Otherwise its whole value becomes one argv element,
  // not split at blanks, so it cannot carry arguments.
  if (replacement && !replacement->empty()) {
    argv = {*replacement};
  } else {
    argv = platform::UrlOpenerCommand();
  }
  argv.push_back(address);
  return platform::StartDetached(argv);
}

}  // namespace kelvra::onboard
