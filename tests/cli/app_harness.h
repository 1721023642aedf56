// The App on in-memory streams, as the in-process tests drive it.
#pragma once

#include <memory>
#include <string>

#include "base/stream.h"
#include "cli/app.h"

namespace kelvra::testing {

// The developer key in memory; empty: none saved.
class MemoryKey : public cli::Credentials {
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

// An App made by hand rather than by NewApp, for tests that set its fields
// themselves: writing to `out` and `err`, reading `in`, `key` saved.
inline std::unique_ptr<cli::App> HandMadeApp(std::shared_ptr<StringOutput> out,
                                             std::shared_ptr<StringOutput> err,
                                             std::shared_ptr<Input> in, std::string key) {
  auto app = std::make_unique<cli::App>();
  app->Out = std::move(out);
  app->Err = std::move(err);
  app->In = std::move(in);
  app->Creds = std::make_shared<MemoryKey>(std::move(key));
  return app;
}

// An environment whose standard output is, or is not, taken for a console.
inline cli::Environment ConsoleOutput(bool console) {
  cli::Environment env;
  env.stdoutIsConsole = console;
  return env;
}

// An App built by NewApp from `env` (settings such as stdoutIsConsole), with
// in-memory standard handles reading `input` and `key` as the saved key
// (empty: none).
struct AppHarness {
  explicit AppHarness(std::string input = "", std::string key = "", cli::Environment env = {})
      : creds(std::make_shared<MemoryKey>(std::move(key))) {
    env.out = out;
    env.err = err;
    env.in = std::make_shared<StringInput>(std::move(input));
    env.creds = creds;
    app = cli::NewApp(env);
  }

  std::shared_ptr<StringOutput> out = std::make_shared<StringOutput>();
  std::shared_ptr<StringOutput> err = std::make_shared<StringOutput>();
  std::shared_ptr<MemoryKey> creds;
  std::unique_ptr<cli::App> app;
};

}  // namespace kelvra::testing
