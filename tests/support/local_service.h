// The local stand-in service, started for a test on a free loopback port.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kelvra::testing {

class LocalService {
 public:
  // Starts `node localservice/server.mjs` with `flags`; throws when it does
  // not come up.
  explicit LocalService(std::vector<std::string> flags = {});
  ~LocalService();
  LocalService(const LocalService&) = delete;
  LocalService& operator=(const LocalService&) = delete;

  // "http://127.0.0.1:PORT/mcp"
  const std::string& endpoint() const { return endpoint_; }
  // "http://127.0.0.1:PORT"
  std::string base() const { return endpoint_.substr(0, endpoint_.size() - 4); }

  // A key the service accepts by default.
  static std::string GoodKey();

 private:
  pid_t pid_ = -1;
  std::string endpoint_;
};

}  // namespace kelvra::testing
