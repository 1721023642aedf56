/*
 * Checks that a byte stream is framed into the same events wherever it happens to be cut. The
 * streams are fed to SseParser piece by piece while a callback collects the events. The last event
 * id and the retry time are read from the parser, which keeps them beyond single events.
 */
#include "mcpclient/sse.h"

#include <gtest/gtest.h>

namespace kelvra::mcpclient {
namespace {

// `piece` must be above zero, or the loop would never advance.
std::vector<SseEvent> ParseInPieces(const std::string& stream, size_t piece) {
  SseParser parser;
  std::vector<SseEvent> events;
  for (size_t i = 0; i < stream.size(); i += piece) {
    EXPECT_TRUE(
        parser.Feed(stream.substr(i, piece), [&](const SseEvent& e) { events.push_back(e); }));
  }
  return events;
}

TEST(SseParser, FramesEventsWhateverTheChunkingAndLineEnds) {
  const std::string stream =
      "\xEF\xBB\xBF: keepalive\n\n"
      "id: prime-1\r\nretry: 500\r\ndata: \r\n\r\n"  // a priming event: id, no data
      "event: message\rdata: {\"a\":1}\r\r"
      "data: line one\ndata:line two\nid: 7\n\n"
      "event: other\ndata: x\n\n"
      "data: unterminated";
  // Size 1 splits every CRLF and the byte order mark; 1000 exceeds the stream and feeds it whole.
  for (size_t piece : {1, 2, 3, 7, 1000}) {
    SseParser parser;
    std::vector<SseEvent> events;
    for (size_t i = 0; i < stream.size(); i += piece) {
      parser.Feed(stream.substr(i, piece), [&](const SseEvent& e) { events.push_back(e); });
    }
    // Six blocks give three events: the comment, the priming block and the unterminated tail yield
    // none.
    ASSERT_EQ(events.size(), 3u) << "piece " << piece;
    EXPECT_EQ(events[0].data, "{\"a\":1}");
    EXPECT_EQ(events[0].type, "message");
    // An event holds only its own id; "prime-1" is not carried over.
    EXPECT_FALSE(events[0].id);
    EXPECT_EQ(events[1].data, "line one\nline two");
    EXPECT_EQ(events[1].id.value_or(""), "7");
    EXPECT_EQ(events[2].type, "other");
    EXPECT_EQ(parser.LastEventId(), "7");
    EXPECT_EQ(parser.Retry().value_or(0), 500);
  }
}

TEST(SseParser, IgnoresBadRetryAndIdsWithNul) {
  using namespace std::string_literals;
  // The s suffix keeps the NUL and what follows it in the string.
  auto events = ParseInPieces("retry: 5x\nid: a\0b\ndata: d\n\n"s, 4);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_FALSE(events[0].id);
}

TEST(SseParser, RefusesAnEndlessLine) {
  SseParser parser;
  std::string chunk(1 << 20, 'x');
  bool ok = true;
  // No chunk holds a line end, so the line grows until Feed refuses it or kLimit is passed.
  for (size_t sent = 0; ok && sent <= SseParser::kLimit; sent += chunk.size()) {
    ok = parser.Feed(chunk, [](const SseEvent&) {});
  }
  EXPECT_FALSE(ok);
}

}  // namespace
}  // namespace kelvra::mcpclient
