#include "cli/app.h"
#include "mcpclient/tools.h"

namespace kelvra::cli {

const Error& errKeyRejected() {
  static const Error err(
      "your saved key was not accepted (it may have been revoked): run `kelvra login` to sign in "
      "with a new one");
  return err;
}

bool isUnauthorized(const Error* err) {
  const auto* refusal = err != nullptr ? err->Payload<mcpclient::ServerError>() : nullptr;
  if (refusal == nullptr) return false;
  return refusal->status == 401 || refusal->message.find("Unauthorized") != std::string::npos;
}

Result<std::shared_ptr<mcpclient::Session>> App::session(const Context& ctx) {
  auto key = Creds->Get();
  if (!key) return Fail(key.error());
  auto connected = mcpclient::Connect(ctx, Endpoint, mcpclient::StaticToken(*key));
  if (!connected && isUnauthorized(&connected.error())) return Fail(errKeyRejected());
  return connected;
}

Result<Json> App::call(const Context& ctx, const std::string& tool, const Json& args) {
  Context limited = ctx.WithTimeout(std::chrono::seconds(60));
  auto opened = session(limited);
  if (!opened) return Fail(opened.error());
  auto [data, reported] = mcpclient::CallWithUsage(limited, **opened, tool, args);
  if (reported.Known()) usage = reported;
  limited.Cancel();  // releases the limit
  openSessions_.push_back(std::move(*opened));
  return data;
}

void App::closeSessions() {
  for (const auto& open : openSessions_) (void)open->Close();
  openSessions_.clear();
}

}  // namespace kelvra::cli
