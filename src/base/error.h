// Errors as values: a text, an optional cause and an optional typed payload.
#pragma once

#include <any>
#include <expected>
#include <memory>
#include <string>
#include <utility>

namespace kelvra {

class Error {
 public:
  // An error whose text is `text`.
  explicit Error(std::string text);
  // An error whose text is `text` and that wraps `cause`; `text` is the whole
  // message (callers usually build it as "context: " + cause.Text()).
  Error(std::string text, Error cause);

  // An error carrying a typed payload, found later with Payload<T>().
  template <class T>
  static Error WithPayload(std::string text, T payload) {
    Error e(std::move(text));
    e.state_->payload = std::move(payload);
    return e;
  }
  // The same, wrapping `cause`.
  template <class T>
  static Error WithPayload(std::string text, T payload, Error cause) {
    Error e(std::move(text), std::move(cause));
    e.state_->payload = std::move(payload);
    return e;
  }

  const std::string& Text() const { return state_->text; }
  // The wrapped error, or null.
  const Error* Cause() const { return state_->cause.get(); }

  // True when this error or one it wraps is `target` itself (not a copy of its
  // text): identity survives copying, so sentinels can be compared.
  bool Is(const Error& target) const;

  // The first payload of type T along the cause chain, or null.
  template <class T>
  const T* Payload() const {
    for (const Error* e = this; e != nullptr; e = e->Cause()) {
      if (const T* p = std::any_cast<T>(&e->state_->payload)) return p;
    }
    return nullptr;
  }

 private:
  struct State {
    std::string text;
    std::shared_ptr<const Error> cause;
    std::any payload;
  };
  std::shared_ptr<State> state_;
};

template <class T = void>
using Result = std::expected<T, Error>;

// The failure arm of a Result, as in `return Fail("bad input")`.
inline std::unexpected<Error> Fail(std::string text) {
  return std::unexpected<Error>(Error(std::move(text)));
}
inline std::unexpected<Error> Fail(Error err) {
  return std::unexpected<Error>(std::move(err));
}

}  // namespace kelvra
