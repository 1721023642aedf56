// The model's answer as the chats render it: Markdown at a width taken from
// the first byte (the narrowest terminals included), and every line of it
// through the inline styling.
#include <cstdint>
#include <string_view>

#include "cli/chat/answer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int width = data[0] % 128;
  std::string_view answer(reinterpret_cast<const char*>(data) + 1, size - 1);
  (void)kelvra::chat::renderMarkdown(answer, width);
  return 0;
}
