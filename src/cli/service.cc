/*
 * Connects to the service with the saved key and runs tool calls. App::session and App::call both
 * go through connect, which loads the key, registers it as a secret and shapes connection errors.
 * Sessions opened by call stay in openSessions_ until closeSessions; one handed out by session is
 * not tracked there.
 */
#include <algorithm>

#include "base/redact.h"
#include "cli/app.h"
#include "mcpclient/tools.h"

namespace kelvra::cli {
namespace {

// An open session and the key it was signed with.
struct SignedSession {
  std::shared_ptr<mcpclient::Session> session;
  std::string key;
};

// `err` with any run of the key's characters hidden: the service may echo
// what it was sent. The original stays the cause, so identity is kept.
Error withoutKey(const Error& err, const std::string& key) {
  std::string text = RedactSecret(err.Text(), key);
  return text == err.Text() ? err : Error(std::move(text), err);
}

Result<SignedSession> connect(App& app, const Context& ctx) {
  auto key = app.Creds->Get();
  if (!key) return Fail(key.error());
  // Registered before connecting, so output that is redacted against `secrets` already covers this
  // key.
  app.holdSecret(*key);
  auto connected = mcpclient::Connect(ctx, app.Endpoint, mcpclient::StaticToken(*key));
  if (!connected && isUnauthorized(&connected.error())) return Fail(errKeyRejected());
  if (!connected) return Fail(withoutKey(connected.error(), *key));
  return SignedSession{*connected, *key};
}

}  // namespace

const Error& errKeyRejected() {
  static const Error err(
      "your saved key was not accepted (it may have been revoked): run `kelvra login` to sign in "
      "with a new one");
  return err;
}

bool isUnauthorized(const Error* err) {
  // A null error, or one without a ServerError payload such as a plain connection failure, is not
  // a refusal.
  const auto* refusal = err != nullptr ? err->Payload<mcpclient::ServerError>() : nullptr;
  if (refusal == nullptr) return false;
  return refusal->status == 401 || refusal->message.contains("Unauthorized");
}

Result<std::shared_ptr<mcpclient::Session>> App::session(const Context& ctx) {
  auto opened = connect(*this, ctx);
  if (!opened) return Fail(opened.error());
  return opened->session;
}

Result<Json> App::call(const Context& ctx, const std::string& tool, const Json& args) {
  // One limit covers both connecting and the call, so a slow handshake leaves less time for the
  // tool.
  Context limited = ctx.WithTimeout(limits.call);
  auto opened = connect(*this, limited);
  if (!opened) return Fail(opened.error());
  auto [data, reported] = mcpclient::CallWithUsage(limited, *opened->session, tool, args);
  // Unknown usage leaves the earlier figures standing.
  if (reported.Known()) usage = reported;
  limited.Cancel();  // releases the limit
  // Stored before the result is checked, so the session of a failed call gets closed as well.
  openSessions_.push_back(opened->session);
  if (!data) return Fail(withoutKey(data.error(), opened->key));
  return data;
}

void App::holdSecret(std::string key) {
  // An empty key would be nothing to search for, and commands that connect repeatedly would
  // otherwise add the same key each time.
  if (key.empty() || std::find(secrets.begin(), secrets.end(), key) != secrets.end()) return;
  secrets.push_back(std::move(key));
}

void App::closeSessions() {
  for (const auto& open : openSessions_) (void)open->Close();
  openSessions_.clear();
}

}  // namespace kelvra::cli
