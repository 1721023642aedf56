// The scripted model server (localservice/model.mjs), started for a test on a
// free loopback port, and plain HTTP requests to loopback servers.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvra::testing {

class ModelServer {
 public:
  // Starts `node localservice/model.mjs --port 0` with `flags`; throws when it
  // does not come up.
  explicit ModelServer(std::vector<std::string> flags = {});
  ~ModelServer();
  ModelServer(const ModelServer&) = delete;
  ModelServer& operator=(const ModelServer&) = delete;

  // "http://127.0.0.1:PORT"
  const std::string& base() const { return base_; }
  // The requests recorded so far (GET /debug/requests), oldest first.
  nlohmann::json Requests() const;
  void Reset() const;

 private:
  pid_t pid_ = -1;
  std::string base_;
};

// One HTTP/1.0 exchange with a loopback server at `base` ("http://127.0.0.1:PORT");
// returns the response body. Throws when the server cannot be reached.
std::string HttpExchange(const std::string& base, const std::string& method,
                         const std::string& path);

}  // namespace kelvra::testing
