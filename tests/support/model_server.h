// The scripted model server (localservice/model.mjs), started for a test on a
// free loopback port.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/node_server.h"

namespace kelvra::testing {

class ModelServer {
 public:
  // Starts `node localservice/model.mjs --port 0` with `flags`; throws when it
  // does not come up.
  explicit ModelServer(std::vector<std::string> flags = {})
      : server_("model.mjs", std::move(flags)) {}

  // "http://127.0.0.1:PORT"
  const std::string& base() const { return server_.url(); }
  // The requests recorded so far (GET /debug/requests), oldest first.
  nlohmann::json Requests() const;
  void Reset() const;
  // A restart after SIGKILL, on the same port.
  void KillAndRestart() { server_.KillAndRestart(); }

 private:
  NodeServer server_;
};

}  // namespace kelvra::testing
