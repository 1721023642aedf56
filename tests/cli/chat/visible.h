// Drawn text made readable in test expectations: each palette style's escape
// sequence shown as <name>, the reset as </>, any other ESC as "␛".
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "cli/palette.h"

namespace kelvra::chat::testing {

inline std::string Visible(std::string text) {
  namespace p = cli::palette;
  const std::pair<const char*, cli::Style> styles[] = {
      {"accent", p::accent},       {"dim", p::dim},
      {"warn", p::warn},           {"cream", p::cream},
      {"creamBold", p::creamBold}, {"green", p::green},
      {"greenBold", p::greenBold}, {"lime", p::lime},
      {"muted", p::muted},         {"rule", p::rule},
      {"amber", p::amber}};
  auto replaceAll = [&text](std::string_view from, std::string_view to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
      text.replace(at, from.size(), to);
  };
  replaceAll("\x1b[0m", "</>");
  for (const auto& [name, style] : styles) {
    const std::string open = style.Render("");
    replaceAll(open.substr(0, open.find('m') + 1), std::string("<") + name + ">");
  }
  replaceAll("\x1b", "␛");
  return text;
}

// Drawn text without its escape sequences.
inline std::string Plain(std::string_view drawn) {
  std::string out;
  for (size_t i = 0; i < drawn.size(); ++i) {
    if (drawn[i] == '\x1b' && i + 1 < drawn.size() && drawn[i + 1] == '[') {
      i = drawn.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", i + 2);
      if (i == std::string_view::npos) break;
      continue;
    }
    out += drawn[i];
  }
  return out;
}

}  // namespace kelvra::chat::testing
