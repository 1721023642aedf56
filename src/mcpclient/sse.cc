/*
 * Splits arriving bytes into lines, gathers their fields into one event and hands it over at the
 * blank line that ends it. State stays in the parser between calls, so chunks may break anywhere,
 * even within CR LF. An event without its blank line is not delivered.
 */
#include "mcpclient/sse.h"

namespace kelvra::mcpclient {

bool SseParser::Feed(std::string_view bytes, const Handler& onEvent) {
  for (char c : bytes) {
    if (skipLineFeed_) {
      skipLineFeed_ = false;
      if (c == '\n') continue;
    }
    if (c == '\r' || c == '\n') {
      // CR ends the line at once; the LF of a CR LF pair, perhaps in the next chunk, is then
      // skipped instead of counting as a blank line.
      skipLineFeed_ = c == '\r';
      Line(pending_, onEvent);
      pending_.clear();
      continue;
    }
    pending_ += c;
    if (pending_.size() + event_.data.size() > kLimit) return false;
  }
  return true;
}

void SseParser::Line(std::string_view line, const Handler& onEvent) {
  if (firstLine_) {
    firstLine_ = false;
    if (line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);  // byte-order mark
  }
  if (line.empty()) return Dispatch(onEvent);
  if (line[0] == ':') return;  // comment, e.g. keep-alive
  auto colon = line.find(':');
  std::string_view field = line.substr(0, colon);
  std::string_view value = colon == std::string_view::npos ? "" : line.substr(colon + 1);
  if (value.starts_with(' ')) value.remove_prefix(1);
  if (field == "data") {
    if (hasData_) event_.data += '\n';
    event_.data += value;
    hasData_ = true;
  } else if (field == "event") {
    event_.type = value;
  } else if (field == "id") {
    if (!value.contains('\0')) {
      lastId_ = value;
      event_.id = std::string(value);
    }
  } else if (field == "retry") {
    // At most nine digits, so 999999999 is the largest value and fits a 32-bit long.
    bool digits = !value.empty() && value.size() < 10 &&
                  value.find_first_not_of("0123456789") == std::string_view::npos;
    if (digits) retry_ = std::stol(std::string(value));
  }
}

void SseParser::Dispatch(const Handler& onEvent) {
  if (hasData_ && !event_.data.empty()) {
    if (event_.type.empty()) event_.type = "message";
    onEvent(event_);
  }
  event_ = SseEvent();
  hasData_ = false;
}

}  // namespace kelvra::mcpclient
