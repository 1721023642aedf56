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
  if (err == nullptr) return false;
  const std::string& text = err->Text();
  return text.find("Unauthorized") != std::string::npos || text.find("401") != std::string::npos;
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
  (void)(*opened)->Close(limited);
  limited.Cancel();  // releases the limit
  return data;
}

}  // namespace kelvra::cli
