// The App on in-memory streams, as the in-process tests drive it.
#pragma once

#include <memory>
#include <string>

#include "base/stream.h"
#include "cli/app.h"

namespace kelvra::cli::testing {

// The developer key in memory; empty: none saved.
class MemoryKey : public Credentials {
 public:
  explicit MemoryKey(std::string key = "") : key_(std::move(key)) {}
  Result<void> Delete() override {
    key_.clear();
    return {};
  }
  Result<std::string> Get() override {
    if (key_.empty()) return Fail("no key stored");
    return key_;
  }
  Result<void> Set(const std::string& key) override {
    key_ = key;
    ++sets;
    return {};
  }
  int sets = 0;

 private:
  std::string key_;
};

struct AppOptions {
  std::string input;
  std::string key;     // the saved developer key; empty: none
  bool color = false;  // standard output taken for a console
};

// An App built by NewApp on in-memory standard handles.
struct AppHarness {
  explicit AppHarness(AppOptions options = {})
      : creds(std::make_shared<MemoryKey>(std::move(options.key))) {
    Environment env;
    env.out = out;
    env.err = err;
    env.in = std::make_shared<StringInput>(std::move(options.input));
    env.stdoutIsConsole = options.color;
    env.creds = creds;
    app = NewApp(env);
  }

  std::shared_ptr<StringOutput> out = std::make_shared<StringOutput>();
  std::shared_ptr<StringOutput> err = std::make_shared<StringOutput>();
  std::shared_ptr<MemoryKey> creds;
  std::unique_ptr<App> app;
};

}  // namespace kelvra::cli::testing
