// The caller's allowance as the service reports it with each tool result.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace kelvra::mcpclient {

// A point in time with the zone offset it was written in. The default value
// is the zero time, which stands for "unknown".
struct Timestamp {
  std::chrono::sys_time<std::chrono::nanoseconds> instant;
  int offsetSeconds = 0;
  bool zero = true;
  bool IsZero() const { return zero; }
};

struct Usage {
  std::int64_t Used = 0;
  std::int64_t Limit = 0;  // 0 when unknown
  std::string Plan;
  Timestamp ResetsAt;
  bool Known() const { return Limit > 0; }
};

}  // namespace kelvra::mcpclient
