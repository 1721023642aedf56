// The model's answer as lightly formatted terminal text, and the one-line
// notice of a tool call. Pure text producers, always styled; outside text is
// made terminal-safe on the way in.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/json_writer.h"
#include "base/stream.h"
#include "cli/chat/styled.h"

namespace kelvra::chat {

// The answer's Markdown subset (fences, headings, bullets, rules, bold and
// code spans) rendered and word-wrapped to `width` − 4 columns (at least 20):
// every line begins with two blanks and ends with a line break.
std::string renderMarkdown(std::string_view answer, int width);

// The answer as the chat shows it: an empty line, then the rendering with
// "●" in place of its first blank (on a line of its own when the rendering is
// empty), then, when `sources` is not empty, an empty line, the sources and
// the caveat, wrapped to the body width and muted.
std::string answerBlock(std::string_view answer, const std::vector<std::string>& sources,
                        int width);
// The same written to `out` in pieces as it is rendered, so a long answer is
// never held whole a second time.
void writeAnswerBlock(Output& out, std::string_view answer, const std::vector<std::string>& sources,
                      int width);

// `spans` wrapped to the body width (`width` − 4, at least 20), each line
// as two blanks, the line without its trailing blanks, and a line break.
// Lines begun by a break start `hang` blanks further in.
std::string indentedBlock(const Spans& spans, int width, int hang = 0);

// "  ! TEXT", the notice muted, wrapped like the answer with its further
// lines under the text. No line break at the end.
std::string noticeLines(std::string_view text, int width);

// One line's inline markup: "**bold**" in creamBold, "`code`" in lime, the
// rest in cream, markers removed. A lone asterisk and an unclosed marker
// stay as text. `line` must already be terminal-safe.
Spans inlineStyle(std::string_view line);

// "  ● NAME(DETAIL)": the detail is the image URL, "(photo)" for an inline
// image, else the coordinates when both are numbers. Cut to `width` columns
// with "…" when longer, so one call is one line. No line break.
std::string toolLine(std::string_view name, const Json& args, int width);

}  // namespace kelvra::chat
