// Drawn bytes made readable in test expectations: each ESC shown as \e.
#pragma once

#include <string>

namespace kelvra::tui::testing {

inline std::string Visible(std::string s) {
  for (size_t at = s.find('\x1b'); at != std::string::npos; at = s.find('\x1b', at + 2)) {
    s.replace(at, 1, "\\e");
  }
  return s;
}

}  // namespace kelvra::tui::testing
