// What the full-screen chat shows about itself: the header printed once at
// the start and the three-line status bar under the prompt, both drawn from
// one shared view that the session updates and the prompt editor reads.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "mcpclient/usage.h"

namespace kelvra::chat {

struct statusView {
  std::string Version;
  std::string Provider;
  std::string Model;
  std::string Endpoint;
  std::string KeyTail;         // last four characters of the developer key; "" when unknown
  std::int64_t CtxUsed = 0;    // tokens of the latest prompt
  std::int64_t CtxWindow = 0;  // the model's context window; 0 or less when unknown
  mcpclient::Usage Usage;      // not known while its Limit is 0 or less
  std::string Warning;         // one header line; "" for none
};

// The one view shared by the session, its background task and the prompt
// editor. Change operations must not call set or snapshot themselves.
class tuiState {
 public:
  statusView snapshot() const {
    std::scoped_lock lock(mu);
    return v;
  }
  template <class Change>
  void set(Change&& change) {
    std::scoped_lock lock(mu);
    change(v);
  }

 private:
  mutable std::mutex mu;
  statusView v;
};

// The header for layout 0 (wordmark only), 1 (mascot above the text) or 2
// (mascot beside the text): logo, title, model and host, and the warning when
// there is one. Every line ends with a line break.
std::string renderHeader(int layout, const statusView& view);

// Ten dots, each followed by a blank: the fraction `left` (0 to 1) of them
// filled (green), the rest hollow (muted).
std::string usageDots(double left);

// `d` as "3h 7m" or, under an hour, "45m"; a negative duration counts as 0.
std::string untilText(std::chrono::seconds d);

// The status bar: model and context use; today's allowance with the time to
// its reset from `now`; the key hints. Each line cut to `width` columns,
// joined by line breaks, no line break after the last.
std::string renderStatus(std::chrono::system_clock::time_point now, int width,
                         const statusView& view);

}  // namespace kelvra::chat
