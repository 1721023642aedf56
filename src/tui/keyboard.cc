/*
 * Buffers decoded keys until a program takes them. Bytes pass through the decoder into one queue
 * in arrival order, and what the decoder holds back as incomplete is released by FlushIfDue, timed
 * from the latest Feed. There is no lock, so only one thread at a time may use a Keyboard.
 */
#include "tui/keyboard.h"

#include <algorithm>
#include <iterator>

namespace kelvra::tui {
namespace {

// Far more than any field takes, and bounded however long keys pour in
// while nothing reads them; later keys are dropped.
constexpr size_t kMaxQueued = 1 << 16;

}  // namespace

void Keyboard::Queue(std::vector<KeyMsg> keys) {
  for (auto& key : keys) {
    if (queue_.size() >= kMaxQueued) return;
    queue_.push_back(std::move(key));
  }
}

void Keyboard::Feed(std::string_view bytes, Clock::time_point at) {
  lastInput_ = at;
  Queue(decoder_.Feed(bytes));
}

std::optional<Keyboard::Clock::time_point> Keyboard::FlushDue() const {
  auto after = decoder_.FlushAfter();
  if (!after) return std::nullopt;
  // Each Feed restarts the wait: a lone Esc read at t, with 100 ms to wait, falls due at t + 100
  // ms.
  return lastInput_ + *after;
}

void Keyboard::FlushIfDue(Clock::time_point now) {
  if (auto due = FlushDue(); due && *due <= now) Queue(decoder_.Flush());
}

std::optional<KeyMsg> Keyboard::Take() {
  if (queue_.empty()) return std::nullopt;
  KeyMsg key = std::move(queue_.front());
  queue_.pop_front();
  return key;
}

std::vector<KeyMsg> Keyboard::TakeIf(const std::function<bool(const KeyMsg&)>& wanted) {
  std::vector<KeyMsg> taken;
  std::erase_if(queue_, [&](KeyMsg& key) {
    if (!wanted(key)) return false;
    taken.push_back(std::move(key));
    return true;
  });
  return taken;
}

std::vector<KeyMsg> Keyboard::TakeAll() {
  std::vector<KeyMsg> taken(std::make_move_iterator(queue_.begin()),
                            std::make_move_iterator(queue_.end()));
  // The moved-from keys still fill the queue until it is cleared.
  queue_.clear();
  return taken;
}

void Keyboard::PutFirst(std::vector<KeyMsg> keys) {
  // One insert keeps the batch's order: putting back a, b before a queued c gives a, b, c.
  queue_.insert(queue_.begin(), std::make_move_iterator(keys.begin()),
                std::make_move_iterator(keys.end()));
}

KeyMsg TypedAhead(KeyMsg key) {
  if (key.type == KeyType::kEnter) return KeyMsg::Rune(" ");
  return key;
}

}  // namespace kelvra::tui
