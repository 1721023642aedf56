// A long answer (200 Markdown lines: headings, bullets, wrapped paragraphs
// with bold and code spans, a code block) rendered for a 100-column terminal
// and written to a file descriptor, as the chat prints it. Goal: under 5 ms.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include "base/stream.h"
#include "cli/chat/answer.h"

namespace kelvra::chat {
namespace {

// 200 lines: twenty rounds of ten kinds of line.
std::string LongAnswer() {
  const std::string kinds[] = {
      "## Site outlook: mould risk this week",
      "The **mould index** at this site peaks at `2.4` on Thursday, when relative humidity stays "
      "above 85 % for most of the night and the walls do not dry out before noon.",
      "- Ventilate the bathroom after every shower, for at least **twenty minutes**",
      "  - Keep the extractor fan running; check its filter with `a torch`",
      "* Wipe condensation off window frames each morning — 窓の結露を拭く 🍄",
      "",
      "```",
      "  index  day      2.4    Thu",
      "```",
      "---",
  };
  std::string text;
  for (int i = 0; i < 200; ++i) text += kinds[i % 10] + "\n";
  return text;
}

void BM_RenderAndPrintLongAnswer(benchmark::State& state) {
  const std::string answer = LongAnswer();
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  auto out = FdOutput(null);
  size_t bytes = 0;
  for (auto _ : state) {
    const std::string drawn = renderMarkdown(answer, 100);
    out->Write(drawn);
    bytes = drawn.size();
  }
  close(null);
  state.counters["markdown_lines"] = 200;
  state.counters["bytes_written"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RenderAndPrintLongAnswer)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelvra::chat

BENCHMARK_MAIN();
