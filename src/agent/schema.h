// Tool input schemas in the form every model API accepts.
#pragma once

#include <optional>

#include "base/json_writer.h"

namespace kelvra::agent {

// A cleaned copy of `schema`: "$id", "$schema" and "additionalProperties"
// dropped at every object level, "properties" keeping only object-valued
// members (each cleaned), and an empty "properties" added wherever one is
// missing. Objects inside arrays are copied as they are. An absent schema
// gives {"properties":{},"type":"object"}.
Json cleanSchema(const std::optional<Json>& schema);

}  // namespace kelvra::agent
