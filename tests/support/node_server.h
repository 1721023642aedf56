// Node servers of the repository (the local service, the scripted model)
// started for a test, and plain HTTP to loopback servers.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/process.h"

namespace kelvra::testing {

// A `node SCRIPT --port 0 FLAGS...` child that printed "listening on URL".
class NodeServer {
 public:
  // Starts localservice/`script`; throws when it does not come up.
  NodeServer(const std::string& script, std::vector<std::string> flags);
  // Stops it; what it wrote to standard error is passed on to the test's.
  ~NodeServer();
  NodeServer(const NodeServer&) = delete;
  NodeServer& operator=(const NodeServer&) = delete;

  // The URL it announced, e.g. "http://127.0.0.1:PORT/mcp".
  const std::string& url() const { return url_; }

  // Kills it (SIGKILL: no goodbye to any client) and starts it again on the
  // same port, with all it knew forgotten.
  void KillAndRestart();

 private:
  void Start(const std::string& port);

  std::string script_;
  std::vector<std::string> flags_;
  std::unique_ptr<ChildProcess> node_;
  std::string url_;
};

// One HTTP/1.0 exchange with a loopback server at `base` ("http://127.0.0.1:PORT",
// a path after the port is ignored); returns the response body. Throws when
// the server cannot be reached.
std::string HttpExchange(const std::string& base, const std::string& method,
                         const std::string& path);

}  // namespace kelvra::testing
