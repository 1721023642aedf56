// Keystroke to frame in the prompt editor: Update, View and the renderer's
// bytes for a 4000-character line with the status bar. Prints the median and
// 99th percentile per keystroke and the bytes written per keystroke.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "cli/chat/prompt.h"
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

// Editing near the end of a full line, in the middle, and at the start.
std::vector<tui::KeyMsg> Keys() {
  using tui::KeyMsg;
  using tui::KeyType;
  std::vector<KeyMsg> keys;
  for (int round = 0; round < 2000; ++round) {
    keys.push_back(KeyMsg::Of(KeyType::kBackspace));
    keys.push_back(KeyMsg::Rune("x"));
    keys.push_back(KeyMsg::Of(KeyType::kLeft));
    keys.push_back(KeyMsg::Of(KeyType::kRight));
    keys.push_back(KeyMsg::Rune("y"));  // refused: the line is full
  }
  keys.push_back(KeyMsg::Of(KeyType::kHome));
  for (int i = 0; i < 2000; ++i) keys.push_back(KeyMsg::Of(KeyType::kRight));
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
  std::vector<tui::KeyMsg> keys = Keys();
  for (const auto& key : keys) {
    auto start = std::chrono::steady_clock::now();
    m.Update(key);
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
