// Meeting a new user: the welcome screen and signing in with a developer key.
#pragma once

#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "base/stream.h"
#include "cli/app.h"

namespace kelvra::onboard {

// Prints the welcome screen on app.Out: the logo (compact unless the mascot
// fits), the title with `version` and two lines about the program.
void welcome(cli::App& app, const std::string& version);

// Asks for a key up to `attempts` times, checks it with the service and
// stores it. The numbered steps, the success line and "Try again." lines go
// to app.Out, the prompt to app.Err. When app.Interactive, the first empty
// line opens the keys page in the browser without using up an attempt.
Result<void> loginFlow(cli::App& app, const Context& ctx, int attempts);

// Checks `key` with a full session handshake at app.Endpoint, within 30
// seconds. A refusal and an unreachable service give different errors; the
// latter keeps the underlying error as its cause.
Result<void> verifyKey(cli::App& app, const Context& ctx, const std::string& key);

// Reads one line: hidden, at a terminal; otherwise byte by byte up to a line
// feed, the end of input or 400 bytes, consuming nothing after the line feed.
// Surrounding white space is removed. After a hidden read a line break is
// written to `echo`, since the typed one was not shown.
Result<std::string> readSecretLine(Input& in, Output& echo);

// Opens `address` in the user's browser without waiting. The program that
// does it can be replaced by naming another in KELVRA_BROWSER (a hook for
// tests and unusual setups); it receives the address as its one argument.
Result<void> openBrowser(const std::string& address);

// Whether `key` begins with the service key prefix.
bool hasKeyPrefix(std::string_view key);
// The last four characters of `key` (all of it when shorter), the only part
// of a key ever shown, made safe for the terminal.
std::string keyTail(std::string_view key);
// "that does not look like a Kelvra key (it starts with <prefix>)"
Error notAKeyError();

}  // namespace kelvra::onboard
