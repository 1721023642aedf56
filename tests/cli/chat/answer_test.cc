// The answer's Markdown and the tool line as golden text, styles shown by
// name.
#include <gtest/gtest.h>

#include "cli/chat/answer.h"
#include "cli/chat/visible.h"

namespace kelvra::chat {
namespace {

using testing::Visible;

TEST(RenderMarkdown, Golden) {
  // The wrapped cases follow one sum: the body is the width less four columns, but at least 20. At
  // width 30 it is 26, which "much longer than the" fills exactly with its six leading blanks. At
  // width 10 it stays 20, so the 24-column rule breaks into 20 and 4. Continuation lines of code
  // go two columns further in than the code's own indent.
  struct Case {
    const char* name;
    std::string answer;
    int width;
    std::string drawn;
  } cases[] = {
      {"only white space", " \n\t \n", 80, "  \n"},
      {"an empty line inside", "one\n\ntwo", 80, "  <cream>one</>\n  \n  <cream>two</>\n"},
      {"fenced code: lime, leading blanks kept, wrapped two columns further in, fences gone",
       "```python\n    x = 1  # a comment much longer than the body width allows here\n```\nafter",
       30,
       "  <lime>    x = 1  # a comment</>\n"
       "        <lime>much longer than the</>\n"
       "        <lime>body width allows</>\n"
       "        <lime>here</>\n"
       "  <cream>after</>\n"},
      {"tabs in code reach the next multiple of eight before wrapping",
       "```\n\tif x:\treturn a_long_value_name\n```", 31,
       "  <lime>        if x:   return</>\n"
       "            <lime>a_long_value_name</>\n"},
      {"a fence never closed keeps code mode", "```\n# not a heading\n- not a bullet", 80,
       "  <lime># not a heading</>\n  <lime>- not a bullet</>\n"},
      {"headings: markers and blanks go, inline markup stays", "## Bondi **today**\n#\n#word", 80,
       "  <greenBold>Bondi **today**</>\n  \n  <greenBold>word</>\n"},
      {"bullets, indented by their leading blanks", "- one\n* two\n  - nested `x`", 80,
       "  <green>• </><cream>one</>\n  <green>• </><cream>two</>\n"
       "    <green>• </><cream>nested </><lime>x</>\n"},
      {"a wrapped bullet goes on under its text, a nested one under its own",
       "- one two three four five\n  - six seven eight nine ten", 20,
       "  <green>• </><cream>one two three four</>\n"
       "    <cream>five</>\n"
       "    <green>• </><cream>six seven eight</>\n"
       "      <cream>nine ten</>\n"},
      {"a dash without a blank and a numbered item are paragraphs", "-text\n1. first", 80,
       "  <cream>-text</>\n  <cream>1. first</>\n"},
      {"rules: exactly three dashes or asterisks", "---\n***\n--\n----\n___", 80,
       "  <rule>────────────────────────</>\n  <rule>────────────────────────</>\n"
       "  <cream>--</>\n  <cream>----</>\n  <cream>___</>\n"},
      {"bold, plain and code spans", "**Damp** walls and `ventilation`", 80,
       "  <creamBold>Damp</><cream> walls and </><lime>ventilation</>\n"},
      {"a long paragraph wraps, each line indented", "one two three four five six", 20,
       "  <cream>one two three four</>\n  <cream>five six</>\n"},
      {"a terminal of 20 columns still wraps at 20", "aaaa bbbb cccc dddd eeee", 20,
       "  <cream>aaaa bbbb cccc dddd</>\n  <cream>eeee</>\n"},
      {"a rule wider than a narrow body is broken like any long word", "---", 10,
       "  <rule>────────────────────</>\n  <rule>────</>\n"},
      {"control sequences from the model are shown, not obeyed",
       "\x1b[2Jred \x07"
       "bell",
       80, "  <cream>\\x1b[2Jred \\x07bell</>\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Visible replaces the colour codes with style names, so a failure shows which style is off
    // and not raw escape bytes.
    EXPECT_EQ(Visible(renderMarkdown(c.answer, c.width)), c.drawn);
  }
}

// Notices and errors are wrapped like the answer: two blanks before every
// line, further lines under the text.
TEST(IndentedLines, Golden) {
  // A notice comes back without a final line break, while indentedBlock ends each line with one,
  // so code that joins them must treat the two differently. The wrapping sum is the same as for
  // the answer: at width 30 the body is 26, and "connection: try again later" would need 27, so
  // "later" moves down.
  struct Case {
    const char* name;
    std::string drawn, expected;
  } cases[] = {
      {"a short notice", noticeLines("context compacted", 80),
       "  <amber>! </><muted>context compacted</>"},
      {"a long notice goes on under its text",
       noticeLines("the conversation was compacted to fit the window", 24),
       "  <amber>! </><muted>the conversation</>\n"
       "    <muted>was compacted to</>\n"
       "    <muted>fit the window</>"},
      {"a notice's control characters are shown", noticeLines("\x1b[2Jx", 80),
       "  <amber>! </><muted>\\x1b[2Jx</>"},
      {"an error line wraps under itself",
       indentedBlock({{"model host refused the connection: try again later", cli::palette::amber}},
                     30),
       "  <amber>model host refused the</>\n"
       "  <amber>connection: try again</>\n"
       "  <amber>later</>\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Visible(c.drawn), c.expected);
  }
}

TEST(AnswerBlock, Golden) {
  // Broken for a width of 80; changing the width passed below or the caveat's wording moves these
  // line breaks.
  const std::string caveat =
      "  <muted>Decision support only. Not a medical, laboratory or building-inspection</>\n"
      "  <muted>result; outdoor conditions do not measure indoor mould. Consult a qualified</>\n"
      "  <muted>professional before acting.</>\n";
  // The block opens with an empty line, and the marker takes the place of the first of the two
  // indenting blanks, so the text keeps its column. When the Markdown leaves nothing to draw, the
  // marker stands alone without a trailing blank. The caveat appears in the case that has sources
  // and is absent from those without.
  struct Case {
    const char* name;
    std::string answer;
    std::vector<std::string> sources;
    std::string drawn;
  } cases[] = {
      {"the marker replaces the first blank", "Dry.", {}, "\n<greenBold>●</> <cream>Dry.</>\n"},
      {"a lone fence: the marker alone", "```", {}, "\n<greenBold>●</>\n"},
      {"an empty code block: the marker alone", "```\n```", {}, "\n<greenBold>●</>\n"},
      {"only a fence, then the sources and the caveat",
       " ``` ",
       {"Open-Meteo", "\x1b[2JGlo"},
       "\n<greenBold>●</>\n\n  <muted>Sources: Open-Meteo · \\x1b[2JGlo</>\n" + caveat},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Visible(answerBlock(c.answer, c.sources, 80)), c.drawn);
  }
}

TEST(InlineStyle, Golden) {
  // The expected text also fixes where pieces are split, since neighbours of the same style are
  // not merged: a lone star closes the piece before it, giving "a *" and " lone star". An opening
  // mark without its partner stays as plain text, and an empty line gives no pieces at all.
  struct Case {
    std::string line, drawn;
  } cases[] = {
      {"**bold** plain `code`", "<creamBold>bold</><cream> plain </><lime>code</>"},
      {"a * lone star", "<cream>a *</><cream> lone star</>"},
      {"**open without close", "<cream>**open without close</>"},
      {"text `open", "<cream>text `open</>"},
      {"ends in a star*", "<cream>ends in a star*</>"},
      {"ends in a tick`", "<cream>ends in a tick`</>"},
      {"*single* is not italics", "<cream>*</><cream>single*</><cream> is not italics</>"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Visible(Render(inlineStyle(c.line))), c.drawn);
  }
}

TEST(ToolLine, LongArgumentsAreCutToTheWidth) {
  // The limit is the full width, with the ellipsis counted. The first line takes 36 of its 40
  // columns and stays whole. At width 8 the two blanks, the marker and its blank use four, leaving
  // "ana" and the ellipsis. A cut drops the closing bracket, and once the name itself is cut the
  // arguments vanish.
  struct Case {
    const char* name;
    Json args;
    int width;
    std::string drawn;
  } cases[] = {
      {"just fits",
       {{"image_url", "https://x.example/a.jpg"}},
       40,
       "  <green>● </><cream>analyze</><muted>(https://x.example/a.jpg)</>"},
      {"a huge coordinate",
       {{"latitude", 1e308}, {"longitude", 2}},
       30,
       "  <green>● </><cream>analyze</><muted>(10000000000000000…</>"},
      {"a 5,000-character address",
       {{"image_url", "https://x.example/" + std::string(5000, 'a')}},
       40,
       "  <green>● </><cream>analyze</><muted>(https://x.example/aaaaaaaaa…</>"},
      {"even the name", {{"latitude", 1}, {"longitude", 2}}, 8, "  <green>● </><cream>ana…</>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Visible(toolLine("analyze", c.args, c.width)), c.drawn);
  }
}

TEST(ToolLine, Golden) {
  // An image address is preferred to coordinates, and so is inline photo data, where the key's
  // presence is enough: null still shows "photo" and the data itself is not printed. Coordinates
  // need both values as numbers and are rounded to two decimals, so 151.2767 becomes 151.28.
  // Otherwise the name stands without brackets.
  struct Case {
    const char* name;
    Json args;
    std::string drawn;
  } cases[] = {
      {"coordinates",
       {{"latitude", -33.8915}, {"longitude", 151.2767}},
       "  <green>● </><cream>get_flood_risk</><muted>(-33.89, 151.28)</>"},
      {"a URL wins over coordinates",
       {{"latitude", 1}, {"longitude", 2}, {"image_url", "https://x.example/a.jpg"}},
       "  <green>● </><cream>get_flood_risk</><muted>(https://x.example/a.jpg)</>"},
      {"inline photo data wins over coordinates",
       {{"latitude", 1}, {"longitude", 2}, {"image_base64", nullptr}},
       "  <green>● </><cream>get_flood_risk</><muted>(photo)</>"},
      {"latitude without longitude", {{"latitude", 1}}, "  <green>● </><cream>get_flood_risk</>"},
      {"coordinates as text",
       {{"latitude", "1"}, {"longitude", "2"}},
       "  <green>● </><cream>get_flood_risk</>"},
      {"no arguments", nullptr, "  <green>● </><cream>get_flood_risk</>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A width of 200 keeps cutting out of these cases, so they test the choice of argument alone.
    EXPECT_EQ(Visible(toolLine("get_flood_risk", c.args, 200)), c.drawn);
  }
  // Both the tool's name and the argument can carry control characters, so each must come out
  // escaped.
  EXPECT_EQ(Visible(toolLine("evil\x1b]0;title\x07", {{"image_url", "\x1b[2J"}}, 200)),
            "  <green>● </><cream>evil\\x1b]0;title\\x07</><muted>(\\x1b[2J)</>");
}

}  // namespace
}  // namespace kelvra::chat
