// The local stand-in service, started for a test on a free loopback port.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "support/node_server.h"

namespace kelvra::testing {

class LocalService {
 public:
  // Starts `node localservice/server.mjs` with `flags`; throws when it does
  // not come up.
  explicit LocalService(std::vector<std::string> flags = {});

  // "http://127.0.0.1:PORT/mcp"
  const std::string& endpoint() const { return server_.url(); }
  // "http://127.0.0.1:PORT"
  std::string base() const { return endpoint().substr(0, endpoint().size() - 4); }

  // A key the service accepts by default.
  static std::string GoodKey();

  // With --debug: the requests to /mcp so far, oldest first (the service keeps
  // the last 200), and how many there were in all.
  nlohmann::json RequestLog() const;
  long RequestCount() const;
  // With --debug: whether a request holding JSON-RPC `method` has arrived and
  // is not yet answered.
  bool InFlight(const std::string& method) const;
  // With --debug: whether a session was closed (a DELETE answered 200).
  bool SessionClosed() const;
  // With --debug: forgets every session, as a redeployed service does.
  void ForgetSessions() const;
  // A restart after SIGKILL, on the same port.
  void KillAndRestart() { server_.KillAndRestart(); }

 private:
  NodeServer server_;
};

}  // namespace kelvra::testing
