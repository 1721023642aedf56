// Server-sent events, parsed incrementally as the bytes arrive.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kelvra::mcpclient {

struct SseEvent {
  std::string type = "message";   // "event:" field; "message" when absent
  std::string data;               // "data:" lines joined by line feeds
  std::optional<std::string> id;  // "id:" field of this event, when it had one
};

class SseParser {
 public:
  using Handler = std::function<void(const SseEvent&)>;

  // Feeds more bytes; `onEvent` runs for each completed event that carries
  // data (events with empty data only update the last id). Fails, returning
  // false, once a single line or event grows past `limit` bytes.
  bool Feed(std::string_view bytes, const Handler& onEvent);

  // The last event id seen on the stream ("" when none), for Last-Event-ID.
  const std::string& LastEventId() const { return lastId_; }
  // The reconnection delay the server asked for, in milliseconds.
  std::optional<long> Retry() const { return retry_; }

  static constexpr size_t kLimit = 32 << 20;

 private:
  void Line(std::string_view line, const Handler& onEvent);
  void Dispatch(const Handler& onEvent);

  std::string pending_;        // bytes of an unfinished line
  bool skipLineFeed_ = false;  // the last line ended in CR: a following LF belongs to it
  bool firstLine_ = true;
  SseEvent event_;
  bool hasData_ = false;
  std::string lastId_;
  std::optional<long> retry_;
};

}  // namespace kelvra::mcpclient
