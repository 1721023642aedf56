// Runs, for each of the four adapters, the question rounds whose request
// bodies the vendor-type check reads, with the scripted model server as the
// model and the local service for tools, and writes what the model server
// received to DIR/<provider>.json.
//
//   capture DIR
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

#include "agent/providers/stand_in_agent.h"
#include "support/local_service.h"
#include "support/model_server.h"

namespace {

using kelvra::testing::LocalService;
using kelvra::testing::ModelServer;

struct Adapter {
  const char* provider;
  const char* model;  // Gemini 3: the server wants its signatures back
};
constexpr Adapter kAdapters[] = {{"ollama", "qwen2.5:7b"},
                                 {"openai", "gpt-4.1-mini"},
                                 {"anthropic", "claude-sonnet-4-5"},
                                 {"google", "gemini-3-flash-preview"}};

// A tool round, a continuation, empty turns (the nudge), thinking beside an
// empty answer, and a signed two-step tool round asked twice.
constexpr const char* kQuestions[] = {"Is mould a risk in Sydney this week?",
                                      "script:cutoff-once Tell me about Hobart.",
                                      "script:empty Anything?",
                                      "script:thinking Anything?",
                                      "script:signatures Will Sydney flood?",
                                      "script:signatures And Sydney again?"};

void Capture(const Adapter& adapter, const LocalService& service, const std::string& dir) {
  ModelServer model;
  auto agent = kelvra::agent::providers::testing::StandInAgent(adapter.provider, adapter.model,
                                                               model.base(), service.endpoint());
  for (const char* question : kQuestions) {
    auto r = agent->Ask(kelvra::Context::Background(), question);
    // Two empty turns end unfinished; anything else means a round went wrong.
    if (r.Err && !r.Err->Text().starts_with("unfinished: the model ended its turn twice"))
      throw std::runtime_error(std::string(adapter.provider) + ": " + r.Err->Text());
  }
  std::ofstream(dir + "/" + adapter.provider + ".json") << model.Requests().dump(2) << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: capture DIR\n");
    return 2;
  }
  try {
    LocalService service;
    for (const Adapter& adapter : kAdapters) Capture(adapter, service, argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "capture: %s\n", e.what());
    return 1;
  }
  return 0;
}
