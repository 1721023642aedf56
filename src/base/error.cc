/*
 * Every construction allocates a fresh state that copies then share; Is compares those pointers
 * down the cause chain, so separately built equal texts differ.
 */
#include "base/error.h"

namespace kelvra {

Error::Error(std::string text) : state_(std::make_shared<State>()) {
  state_->text = std::move(text);
}

Error::Error(std::string text, Error cause) : Error(std::move(text)) {
  state_->cause = std::make_shared<const Error>(std::move(cause));
}

bool Error::Is(const Error& target) const {
  for (const Error* e = this; e != nullptr; e = e->Cause()) {
    if (e->state_ == target.state_) return true;
  }
  return false;
}

}  // namespace kelvra
