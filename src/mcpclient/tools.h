// Tool calls as the program uses them: the result envelope and the allowance.
#pragma once

#include <string>
#include <utility>

#include "base/json_writer.h"
#include "mcpclient/session.h"
#include "mcpclient/usage.h"

namespace kelvra::mcpclient {

// Calls `tool` and returns its structured content as an object, with the
// allowance the result reported. The Usage is filled even when the tool
// itself failed.
std::pair<Result<Json>, Usage> CallWithUsage(const Context& ctx, Session& session,
                                             const std::string& tool, const Json& arguments);

// The structured content of `result` as a JSON object; a tool error becomes
// an error holding the last text item ("tool error" without one).
Result<Json> structured(const std::string& tool, const CallToolResult& result);

// The allowance in the result's _meta, and whether it is known.
std::pair<Usage, bool> UsageOf(const CallToolResult* result);

// Parses an RFC 3339 date-time with a zone offset ("2025-07-01T00:00:00Z",
// "2025-07-01T10:00:00.5+10:00"); nothing when it does not parse.
std::optional<Timestamp> ParseRfc3339(std::string_view s);

}  // namespace kelvra::mcpclient
