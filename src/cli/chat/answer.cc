#include "cli/chat/answer.h"

#include <algorithm>
#include <cstdio>

#include "base/strings.h"
#include "base/terminal_safe.h"
#include "cli/agentcmd/agentcmd.h"

namespace kelvra::chat {
namespace {

namespace palette = cli::palette;

constexpr std::string_view kFence = "```";

Span Styled(std::string_view text, const cli::Style& style) {
  return {std::string(text), style};
}

// A Markdown line as spans ready for wrapping, and the blanks that lines
// wrapped from it begin with.
struct Block {
  Spans spans;
  int hang = 0;
};

// Columns of the blanks and tabs that begin `line`.
int LeadingColumns(std::string_view line) {
  size_t columns = 0;
  for (char c : line) {
    if (c == ' ') {
      ++columns;
    } else if (c == '\t') {
      columns += kTabStop - columns % kTabStop;
    } else {
      break;
    }
  }
  return static_cast<int>(columns);
}

// Code keeps its leading blanks; a line too long for the body goes on two
// columns further in than it began, so the continuation reads as one line.
Block CodeBlock(std::string_view line) {
  return {{Styled(line, palette::lime)}, LeadingColumns(line) + 2};
}

// A line that is not code; a bullet's wrapped lines line up under its text.
Block TextBlock(std::string_view line) {
  std::string_view trimmed = TrimSpace(line);
  if (trimmed.starts_with('#')) {
    trimmed.remove_prefix(std::min(trimmed.find_first_not_of('#'), trimmed.size()));
    return {{Styled(TrimSpace(trimmed), palette::greenBold)}};
  }
  if (trimmed.starts_with("- ") || trimmed.starts_with("* ")) {
    const size_t indent = std::min(line.find_first_not_of(' '), line.size());
    Spans item = {Span{std::string(indent, ' '), {}}, Styled("• ", palette::green)};
    Spans text = inlineStyle(trimmed.substr(2));
    item.insert(item.end(), text.begin(), text.end());
    return {std::move(item), static_cast<int>(indent) + 2};
  }
  if (trimmed == "---" || trimmed == "***")
    return {{Styled("────────────────────────", palette::rule)}};
  return {inlineStyle(line)};
}

// One rendered line of the answer's body: indented, drawn, ended.
std::string BodyLine(const Spans& line) {
  return "  " + Render(TrimRight(line)) + "\n";
}

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (size_t start = 0;;) {
    size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return lines;
    start = end + 1;
  }
}

// "(LAT, LON)" when both coordinates are numbers, else "".
std::string Coordinates(const Json& args) {
  auto lat = args.find("latitude"), lon = args.find("longitude");
  if (lat == args.end() || lon == args.end() || !lat->is_number() || !lon->is_number()) return "";
  char text[64];
  std::snprintf(text, sizeof text, "(%.2f, %.2f)", lat->get<double>(), lon->get<double>());
  return text;
}

std::string ToolDetail(const Json& args) {
  if (!args.is_object()) return "";
  if (auto url = args.find("image_url"); url != args.end() && url->is_string())
    return "(" + TerminalSafe(url->get<std::string>()) + ")";
  if (args.contains("image_base64")) return "(photo)";
  return Coordinates(args);
}

int BodyWidth(int width) {
  return std::max(width - 4, 20);
}

std::string MutedBlock(const std::string& text, int width) {
  return indentedBlock({{text, palette::muted}}, width);
}

}  // namespace

namespace {

// Rendered text passed on in pieces of about kPiece bytes, so a long answer
// is never held whole once rendered. The first blank of the first line can
// give way to a marker.
class Pieces {
 public:
  Pieces(Output& out, std::string marker) : out_(out), marker_(std::move(marker)) {}
  ~Pieces() { Flush(); }
  Pieces(const Pieces&) = delete;
  Pieces& operator=(const Pieces&) = delete;

  void Add(std::string_view text) {
    if (!marker_.empty() && !text.empty()) {
      text_ += marker_;
      text.remove_prefix(1);
      marker_.clear();
    }
    text_ += text;
    if (text_.size() >= kPiece) Flush();
  }
  void Line(const Spans& line) { Add(BodyLine(line)); }
  // Whether anything was added since the marker was set.
  bool Marked() const { return marker_.empty(); }
  void Flush() {
    if (!text_.empty()) out_.Write(text_);
    text_.clear();
  }

 private:
  static constexpr size_t kPiece = 64 * 1024;
  Output& out_;
  std::string marker_;
  std::string text_;
};

// The Markdown of `answer` rendered into `pieces`, one input line at a time:
// each is made terminal-safe on its own (a lone carriage return inside it
// becoming a line break, as over the whole text), so no second copy of the
// answer is made.
void RenderInto(Pieces& pieces, std::string_view answer, int width) {
  const int body = BodyWidth(width);
  bool code = false;
  for (std::string_view raw : Lines(TrimSpace(answer))) {
    if (raw.ends_with('\r')) raw.remove_suffix(1);  // CRLF is one line end
    const std::string safe = TerminalSafe(raw);
    for (std::string_view line : Lines(safe)) {
      if (TrimSpace(line).starts_with(kFence)) {
        code = !code;
      } else {
        const Block block = code ? CodeBlock(line) : TextBlock(line);
        for (const Spans& part : Wrap(block.spans, body, block.hang)) pieces.Line(part);
      }
    }
  }
}

}  // namespace

std::string renderMarkdown(std::string_view answer, int width) {
  StringOutput out;
  {
    Pieces pieces(out, "");
    RenderInto(pieces, answer, width);
  }
  return out.Text();
}

void writeAnswerBlock(Output& out, std::string_view answer, const std::vector<std::string>& sources,
                      int width) {
  out.Write("\n");
  {
    Pieces pieces(out, palette::greenBold.Render("●"));
    RenderInto(pieces, answer, width);
    // Only fences render to nothing; the marker then stands alone.
    if (!pieces.Marked()) pieces.Add(" \n");
  }
  if (sources.empty()) return;
  std::string joined;
  for (const auto& s : sources) joined += (joined.empty() ? "" : " · ") + TerminalSafe(s);
  out.Write("\n" + MutedBlock("Sources: " + joined, width) + MutedBlock(cli::kAnswerCaveat, width));
}

std::string answerBlock(std::string_view answer, const std::vector<std::string>& sources,
                        int width) {
  StringOutput out;
  writeAnswerBlock(out, answer, sources, width);
  return out.Text();
}

std::string indentedBlock(const Spans& spans, int width, int hang) {
  std::string out;
  for (const Spans& line : Wrap(spans, BodyWidth(width), hang)) out += BodyLine(line);
  return out;
}

std::string noticeLines(std::string_view text, int width) {
  std::string lines = indentedBlock(
      {Styled("! ", palette::amber), Styled(TerminalSafe(text), palette::muted)}, width, 2);
  lines.pop_back();
  return lines;
}

Spans inlineStyle(std::string_view line) {
  Spans out;
  auto plain = [&out](std::string_view text) { out.push_back(Styled(text, palette::cream)); };
  for (;;) {
    size_t at = line.find_first_of("*`");
    if (at == std::string_view::npos || at + 1 == line.size()) break;
    if (line[at] == '*' && line[at + 1] != '*') {
      plain(line.substr(0, at + 1));
      line.remove_prefix(at + 1);
      continue;
    }
    const std::string_view marker = line[at] == '`' ? "`" : "**";
    size_t close = line.find(marker, at + marker.size());
    if (close == std::string_view::npos) break;
    plain(line.substr(0, at));
    out.push_back(Styled(line.substr(at + marker.size(), close - at - marker.size()),
                         marker == "`" ? palette::lime : palette::creamBold));
    line.remove_prefix(close + marker.size());
  }
  plain(line);
  return out;
}

std::string toolLine(std::string_view name, const Json& args, int width) {
  return Render(CutWithEllipsis({{"  ", {}},
                                 Styled("● ", palette::green),
                                 Styled(TerminalSafe(name), palette::cream),
                                 Styled(ToolDetail(args), palette::muted)},
                                width));
}

}  // namespace kelvra::chat
