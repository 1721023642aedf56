// The event-stream parser: events must not depend on how the bytes were cut
// into chunks, so every input is fed whole and again in pieces whose sizes
// come from its first byte, and the two event lists must agree.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "mcpclient/sse.h"

namespace {

using kelvra::mcpclient::SseEvent;
using kelvra::mcpclient::SseParser;

struct Run {
  std::vector<SseEvent> events;
  bool ok = true;
  std::string lastId;
  std::optional<long> retry;
};

Run Parse(std::string_view bytes, size_t piece) {
  SseParser parser;
  Run run;
  auto collect = [&](const SseEvent& e) { run.events.push_back(e); };
  for (size_t at = 0; run.ok && at < bytes.size(); at += piece)
    run.ok = parser.Feed(bytes.substr(at, piece), collect);
  run.lastId = parser.LastEventId();
  run.retry = parser.Retry();
  return run;
}

bool Same(const SseEvent& a, const SseEvent& b) {
  return a.type == b.type && a.data == b.data && a.id == b.id;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = data[0] % 7 + 1;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  Run whole = Parse(bytes, bytes.size() + 1);
  Run pieces = Parse(bytes, piece);
  bool agree = whole.ok == pieces.ok && whole.lastId == pieces.lastId &&
               whole.retry == pieces.retry && whole.events.size() == pieces.events.size();
  for (size_t i = 0; agree && i < whole.events.size(); ++i)
    agree = Same(whole.events[i], pieces.events[i]);
  if (!agree) std::abort();
  return 0;
}
