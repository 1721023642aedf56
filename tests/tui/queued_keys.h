// The names of the keys queued on a keyboard, taken off it in order.
#pragma once

#include <string>
#include <vector>

#include "tui/keyboard.h"

namespace kelvra::tui {

inline std::vector<std::string> Drain(Keyboard& keys) {
  std::vector<std::string> names;
  while (auto key = keys.Take()) names.push_back(key->Name());
  return names;
}

}  // namespace kelvra::tui
