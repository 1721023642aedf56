#include "stand_in_agent.h"

#include <stdexcept>

#include "agent/providers/factory.h"
#include "support/local_service.h"

namespace kelvra::agent::providers::testing {
namespace {

// Where each API lives under the scripted model's address, as under the vendor's.
std::string BaseFor(const std::string& provider, const std::string& modelBase) {
  if (provider == "google") return modelBase + "/v1beta";
  if (provider == "ollama") return modelBase;
  return modelBase + "/v1";
}

}  // namespace

std::unique_ptr<Agent> StandInAgent(const std::string& provider, const std::string& model,
                                    const std::string& modelBase, const std::string& endpoint) {
  auto adapter = New({provider, model, "test-key-7890", BaseFor(provider, modelBase), 0, nullptr});
  if (!adapter) throw std::runtime_error(adapter.error().Text());
  auto session =
      mcpclient::Connect(Context::Background(), endpoint,
                         mcpclient::StaticToken(kelvra::testing::LocalService::GoodKey()));
  if (!session) throw std::runtime_error(session.error().Text());
  auto agent = std::make_unique<Agent>();
  agent->Provider = *adapter;
  agent->Session = *session;
  agent->System = "You answer questions about mould risk.";
  return agent;
}

}  // namespace kelvra::agent::providers::testing
