// The model's answer as the chats render it: the whole answer block (marker,
// Markdown, sources and caveat) at a width taken from the first byte, the
// narrowest terminals included. Text after a NUL byte becomes the sources,
// one per further NUL-separated piece.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/chat/answer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int width = data[0] % 128;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t end = text.find('\0');
  std::string_view answer = text.substr(0, end);
  std::vector<std::string> sources;
  for (size_t at = end; at != std::string_view::npos;) {
    const size_t next = text.find('\0', at + 1);
    sources.emplace_back(
        text.substr(at + 1, next == std::string_view::npos ? next : next - at - 1));
    at = next;
  }
  (void)kelvra::chat::answerBlock(answer, sources, width);
  return 0;
}
