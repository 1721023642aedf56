// An agent over one of the real adapters whose model is the scripted model
// server speaking that adapter's API and whose service is the local service.
#pragma once

#include <memory>
#include <string>

#include "agent/agent.h"

namespace kelvra::agent::providers::testing {

// The agent for `provider` ("ollama", "openai", "anthropic", "google") with
// `model`, sending to the scripted model at `modelBase` ("http://127.0.0.1:PORT")
// and calling tools at the MCP `endpoint`. Throws when the adapter cannot be
// built or the session cannot be opened.
std::unique_ptr<Agent> StandInAgent(const std::string& provider, const std::string& model,
                                    const std::string& modelBase, const std::string& endpoint);

}  // namespace kelvra::agent::providers::testing
