/*
 * Turns a statusView into the chat's header and its status bar, keeping no state between calls.
 * Lines are put together as spans, pieces of text with a style each, and become strings only in
 * Render, so a status line can be cut to the terminal's width first. The view's text fields pass
 * through TerminalSafe before they are styled, and a new field should do the same. Unknown values
 * drop their part of a line or replace it with a notice, which also keeps zero out of the
 * divisions.
 */
#include "cli/chat/status.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "base/terminal_safe.h"
#include "cli/chat/styled.h"
#include "cli/chat/terminal.h"
#include "cli/logo/logo.h"
#include "tui/ansi.h"

namespace kelvra::chat {
namespace {

namespace palette = cli::palette;

constexpr char kKeyHints[] =
    "/help commands · ↑↓ history · tab completes · ctrl-c stops or clears · ctrl-d quits";

Span Styled(std::string text, const cli::Style& style) {
  return {std::move(text), style};
}
Span Separator() {
  return Styled(" │ ", palette::muted);
}

// Gives two lines, and a third only when there is a warning, so callers must not assume a fixed
// count.
std::vector<std::string> InformationLines(const statusView& v) {
  std::vector<std::string> lines;
  lines.push_back(Render({Styled("Kelvra Net", palette::creamBold),
                          {" ", {}},
                          Styled("v" + TerminalSafe(v.Version) + " · free beta", palette::muted)}));
  Spans model = {Styled(TerminalSafe(v.Provider + "/" + v.Model), palette::cream),
                 Styled(" · " + TerminalSafe(hostOf(v.Endpoint)), palette::muted)};
  if (!v.KeyTail.empty())
    model.push_back(Styled(" · key …" + TerminalSafe(v.KeyTail), palette::muted));
  lines.push_back(Render(model));
  if (!v.Warning.empty())
    lines.push_back(Render({Styled(TerminalSafe(v.Warning), palette::amber)}));
  return lines;
}

std::string StackedHeader(bool compact, const std::vector<std::string>& info) {
  std::string out = logo::Logo(true, compact) + "\n";
  for (const std::string& line : info) out += "  " + line + "\n";
  return out;
}

// The mascot on the left; the wordmark, an empty line and the information
// lines centred beside it.
std::string SideBySideHeader(const std::vector<std::string>& info) {
  const std::vector<std::string> left = logo::pixelLines(logo::mascot(), true);
  std::vector<std::string> right = logo::wordmarkLines(true);
  right.emplace_back();
  right.insert(right.end(), info.begin(), info.end());
  // Rows are measured in visible columns, since their styling adds bytes that take no room on
  // screen.
  size_t leftWidth = 0;
  for (const std::string& row : left) leftWidth = std::max(leftWidth, tui::VisibleWidth(row));
  // Signed arithmetic, because the difference of two size_t values would wrap if the right side
  // were taller. With 12 rows on the left and 8 on the right the offset is 2, so the text fills
  // rows 2 to 9.
  const long offset = (static_cast<long>(left.size()) - static_cast<long>(right.size())) / 2;
  std::string out;
  for (size_t i = 0; i < left.size(); ++i) {
    // Pads each row to the widest one plus a gap of four, so the right column starts at the same
    // place throughout.
    std::string line = " " + left[i] + std::string(leftWidth - tui::VisibleWidth(left[i]) + 4, ' ');
    const long r = static_cast<long>(i) - offset;
    if (r >= 0 && std::cmp_less(r, right.size())) line += right[static_cast<size_t>(r)];
    // On a row of blanks the search gives npos, and npos + 1 is 0, so the whole row is erased as
    // intended.
    line.erase(line.find_last_not_of(' ') + 1);
    out += line + "\n";
  }
  return out;
}

// used × 100 / window in integer division, without overflowing on absurd
// token counts.
std::int64_t PercentOf(std::int64_t used, std::int64_t window) {
  // The window must not be 0. Multiplying first keeps the precision: 1999 of 1000 gives 199, while
  // dividing first would give 100.
  if (used <= std::numeric_limits<std::int64_t>::max() / 100 &&
      used >= std::numeric_limits<std::int64_t>::min() / 100)
    return used * 100 / window;
  return used / window * 100;
}

Spans ModelLine(const statusView& v) {
  Spans line = {Styled(TerminalSafe(v.Provider + "/" + v.Model), palette::creamBold), Separator()};
  // An unknown window leaves out the whole context part, including its separator.
  if (v.CtxWindow >= 1) {
    // The percentage is rounded down, so 139999 of 200000 shows 69% and is still lime; amber
    // starts at 70.
    const std::int64_t percent = PercentOf(v.CtxUsed, v.CtxWindow);
    line.push_back(Styled("ctx " + std::to_string(percent) + "%",
                          percent >= 70 ? palette::amber : palette::lime));
    // Counted in units of 1024: a window of 131072 shows as 128k, one of 200000 as 195k.
    line.push_back(Styled(" of " + std::to_string(v.CtxWindow / 1024) + "k", palette::muted));
    line.push_back(Separator());
  }
  line.push_back(Styled(TerminalSafe(hostOf(v.Endpoint)), palette::cream));
  return line;
}

Spans DotSpans(double left) {
  // Written as left > 0 so that a NaN counts as 0 too; the clamp keeps filled within 0 to 10, and
  // the two loops always add up to ten dots.
  const double fraction = left > 0 ? std::min(left, 1.0) : 0;
  // Rounds to the nearest dot, halves up: 0.25 gives 3 dots, 0.04 none.
  const int filled = static_cast<int>(fraction * 10 + 0.5);
  std::string full, hollow;
  for (int i = 0; i < filled; ++i) full += "● ";
  for (int i = filled; i < 10; ++i) hollow += "○ ";
  return {Styled(full, palette::green), Styled(hollow, palette::muted)};
}

// " · resets in …" from `now`, or nothing when the reset time is unknown
// (absent, or before 1970). Whole seconds cannot overflow for any date.
std::string ResetPart(std::chrono::system_clock::time_point now, const mcpclient::Timestamp& at) {
  using std::chrono::floor, std::chrono::seconds;
  if (at.IsZero() || at.instant < std::chrono::sys_days{}) return "";
  // A reset time already past gives a negative difference, which untilText shows as 0m.
  return " · resets in " + untilText(floor<seconds>(at.instant) - floor<seconds>(now));
}

Spans AllowanceLine(std::chrono::system_clock::time_point now, const mcpclient::Usage& u) {
  if (u.Limit < 1)
    return {Styled("Today   allowance appears after the first data call", palette::muted)};
  // A negative count from the service means nothing was used.
  const std::int64_t used = std::max<std::int64_t>(u.Used, 0);
  // Use beyond the limit counts as nothing left: 120 of 100 gives 0, not −0.2.
  const double left = std::max(0.0, 1 - static_cast<double>(used) / static_cast<double>(u.Limit));
  const auto percent = static_cast<int>(left * 100 + 0.5);
  Spans line = {Styled("Today   ", palette::muted)};
  for (Span& dots : DotSpans(left)) line.push_back(std::move(dots));
  line.push_back({" ", {}});
  // The colour follows the unrounded fraction: 804 of 1000 used leaves 0.196, shown as 20% but
  // already amber.
  line.push_back(
      Styled(std::to_string(percent) + "% left", left < 0.2 ? palette::amber : palette::lime));
  line.push_back(Styled("   " + std::to_string(used) + " of " + std::to_string(u.Limit) + " units" +
                            ResetPart(now, u.ResetsAt),
                        palette::muted));
  return line;
}

}  // namespace

std::string renderHeader(int layout, const statusView& view) {
  const std::vector<std::string> info = InformationLines(view);
  // Any layout other than 0 and 2 gets the stacked header with the full logo.
  return layout == 2 ? SideBySideHeader(info) : StackedHeader(layout == 0, info);
}

std::string usageDots(double left) {
  return Render(DotSpans(left));
}

// Seconds are dropped, not rounded: 3599 s is "59m", 7200 s is "2h 0m".
std::string untilText(std::chrono::seconds d) {
  const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(std::max(d, {})).count();
  if (minutes < 60) return std::to_string(minutes) + "m";
  return std::to_string(minutes / 60) + "h " + std::to_string(minutes % 60) + "m";
}

std::string renderStatus(std::chrono::system_clock::time_point now, int width,
                         const statusView& view) {
  const Spans lines[] = {
      ModelLine(view), AllowanceLine(now, view.Usage), {Styled(kKeyHints, palette::muted)}};
  std::string out;
  for (const Spans& line : lines) out += (out.empty() ? "" : "\n") + Render(Cut(line, width));
  return out;
}

}  // namespace kelvra::chat
