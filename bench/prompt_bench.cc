// Keystroke to frame in the prompt editor: the key's bytes decoded and queued
// on the chat's keyboard, Update, View and the renderer's bytes for a
// 4000-character line with the status bar. Prints the median and 99th
// percentile per keystroke and the bytes written per keystroke.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/chat/prompt.h"
#include "tui/keyboard.h"
#include "tui/renderer.h"

namespace {

using namespace kelvra;

class CountingOutput : public Output {
 public:
  void Write(std::string_view text) override { bytes += text.size(); }
  size_t bytes = 0;
};

chat::tuiState& Status() {
  static chat::tuiState st;
  st.set([](chat::statusView& v) {
    v.Provider = "ollama";
    v.Model = "qwen2.5:7b";
    v.Endpoint = "http://127.0.0.1:8080/mcp";
    v.CtxUsed = 9000;
    v.CtxWindow = 32768;
    v.Usage.Used = 30;
    v.Usage.Limit = 100;
  });
  return st;
}

// Editing near the end of a full line, in the middle, and at the start, as
// the terminal sends the keys: Backspace, x, Left, Right, y, then Home and
// Right.
std::vector<std::string> Keys() {
  std::vector<std::string> keys;
  for (int round = 0; round < 2000; ++round) {
    keys.insert(keys.end(),
                {"\x7f", "x", "\x1b[D", "\x1b[C", "y"});  // y: refused, the line is full
  }
  keys.push_back("\x1b[H");
  for (int i = 0; i < 2000; ++i) keys.push_back("\x1b[C");
  return keys;
}

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main() {
  chat::promptModel m = chat::newPrompt(Status(), {}, 100, 0);
  m.in.SetValue(std::string(4000, 'a'));
  CountingOutput out;
  tui::Renderer renderer(out, {100, 40});
  std::string last = m.View();
  renderer.Draw(last);
  out.bytes = 0;
  std::vector<double> micros;
  std::vector<std::string> keys = Keys();
  tui::Keyboard keyboard;
  for (const auto& bytes : keys) {
    auto start = std::chrono::steady_clock::now();
    keyboard.Feed(bytes, start);
    while (auto key = keyboard.Take()) m.Update(*key);
    std::string view = m.View();
    if (view != last) renderer.Draw(view);
    last = std::move(view);
    std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    micros.push_back(took.count());
  }
  std::printf("keystroke to frame, 4000-character line, 100 columns, %zu keys\n", keys.size());
  std::printf("  median %.1f us   p99 %.1f us   bytes per keystroke %.1f\n",
              Percentile(micros, 0.5), Percentile(micros, 0.99),
              static_cast<double>(out.bytes) / keys.size());
  return 0;
}
