/*
 * Reads one chat entry from the terminal: readPrompt builds a model, runs the event loop on it and
 * turns its final fields into the result. Messages enter through Update, which handles clock ticks
 * and resizes and hands keys to onKey; View draws the frame from the fields they leave behind.
 * finished alone means an entry was submitted, finished with quit that the user left. The model
 * holds only a pointer to the shared tuiState and takes a snapshot for the status bar, so that
 * object must outlive it.
 */
#include "cli/chat/prompt.h"

#include <algorithm>
#include <array>

#include "base/strings.h"
#include "base/text_width.h"
#include "cli/chat/terminal.h"
#include "cli/palette.h"

namespace kelvra::chat {
namespace {

namespace palette = cli::palette;

constexpr size_t kCharLimit = 4000;
constexpr std::chrono::seconds kTickEvery{1};
constexpr int kFieldRows = 3;  // the field between its two rules

constexpr std::array<const char*, 5> kExamples = {
    "Is Bondi damp this week?",
    "Will my Melbourne bathroom grow mould this winter?",
    "Flood risk near Lismore over the next month?",
    "/risk -33.87,151.21",
    "/scan ~/Pictures/ceiling.jpg",
};

// The style is captured by copy, so the styler does not depend on the reference it was built from.
tui::TextInput::Styler In(const cli::Style& style) {
  return [style](std::string_view text) { return style.Render(text); };
}

// The field's columns: what the prompt mark, the cursor and a spare last
// column leave, so the field never wraps, however narrow the terminal.
int inputWidth(int width) {
  // The mark takes two columns, the cursor and the spare one each: 80 columns leave 76, and 5 or
  // fewer leave 1.
  return std::max(width - 4, 1);
}

// Counts pieces, not bytes: the "─" of a rule is one column but three bytes in UTF-8.
std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

}  // namespace

const std::vector<slashCommand>& slashCommands() {
  static const std::vector<slashCommand> table = {
      {"/help", "list commands"},
      {"/risk", "LAT,LON  mould risk, no model"},
      {"/weather", "LAT,LON  forecast"},
      {"/history", "LAT,LON  weather history"},
      {"/flood", "LAT,LON  river flood risk"},
      {"/air", "LAT,LON  air quality"},
      {"/scan", "PHOTO|URL  check a photo for visible mould"},
      {"/tools", "list Kelvra tools"},
      {"/status", "data freshness"},
      {"/sources", "credits so far"},
      {"/model", "current model"},
      {"/clear", "start a new conversation"},
      {"/exit", "quit"},
  };
  return table;
}

promptModel newPrompt(tuiState& st, std::vector<std::string> history, int width, int turn) {
  promptModel m;
  m.in.Prompt = "› ";
  m.in.PromptStyle = In(palette::greenBold);
  m.in.TextStyle = In(palette::cream);
  m.in.PlaceholderStyle = In(palette::muted);
  // The example rotates with the turn: turn 7 picks index 2, the Lismore question.
  m.in.Placeholder =
      std::string("Try \"") + kExamples[static_cast<size_t>(turn) % kExamples.size()] + "\"";
  m.in.CharLimit = kCharLimit;
  m.in.Width = inputWidth(width);
  m.in.Focus();
  m.st = &st;
  m.history = std::move(history);
  // Starts one past the newest entry. It is read from m.history because the parameter has just
  // been moved from.
  m.hpos = m.history.size();
  m.width = width;
  // Gives the status bar a time to count from before the first tick arrives.
  m.now = std::chrono::system_clock::now();
  return m;
}

tui::Cmd promptModel::tick() const {
  return tui::Cmd::Tick(std::chrono::duration_cast<std::chrono::milliseconds>(kTickEvery), clock_);
}

tui::Msg promptModel::tickMsg(std::chrono::system_clock::time_point at) const {
  return tui::TimerMsg{clock_, at};
}

tui::Cmd promptModel::Init() {
  return tui::Cmd::Batch({in.Blink(), tick()});
}

std::vector<slashCommand> promptModel::suggestions() const {
  std::string typed = in.Value();
  std::vector<slashCommand> found;
  if (!typed.starts_with('/') || typed.contains(' ')) return found;
  for (const auto& c : slashCommands()) {
    // "/s" finds /scan, /status and /sources in table order; the first one is what Tab takes.
    if (std::string_view(c.name).starts_with(typed)) found.push_back(c);
  }
  return found;
}

void promptModel::showEntry(const std::string& text) {
  in.SetValue(text);
  in.CursorEnd();
}

tui::Cmd promptModel::onKey(const tui::KeyMsg& key) {
  using tui::KeyType;
  // Taken before any branch changes the field, so a Ctrl-C that clears text does not also arm the
  // exit: with "abc" typed, leaving takes three presses.
  const bool empty = in.Value().empty();
  // Any other key disarms, so the two presses must follow each other directly.
  if (!key.IsCtrl('c')) armed = false;
  if (key.IsCtrl('c')) {
    if (!empty) {
      in.SetValue("");
    } else if (armed) {
      quit = finished = true;
      return tui::Cmd::Quit();
    } else {
      armed = true;
    }
  } else if (key.type == KeyType::kEsc) {
    if (!empty) in.SetValue("");
  } else if (key.IsCtrl('z')) {
    return tui::Cmd::Suspend();
  } else if (key.IsCtrl('d') && empty) {
    quit = finished = true;
    return tui::Cmd::Quit();
  } else if (key.type == KeyType::kTab) {
    // Completes to the first match, "/s" to "/scan ". The added blank ends the suggestions, so the
    // status bar returns.
    if (auto found = suggestions(); !found.empty()) showEntry(std::string(found[0].name) + " ");
  } else if (key.type == KeyType::kEnter) {
    std::string entry(TrimSpace(in.Value()));
    if (entry.empty()) return tui::Cmd::None();
    value = std::move(entry);
    finished = true;
    return tui::Cmd::Quit();
  } else if (key.type == KeyType::kUp && !key.alt && !key.ctrl) {
    // With three entries hpos starts at 3, so the first Up shows history[2], the newest; at 0 the
    // oldest stays.
    if (hpos > 0) showEntry(history[--hpos]);
  } else if (key.type == KeyType::kDown && !key.alt && !key.ctrl) {
    if (hpos < history.size()) {
      ++hpos;
      showEntry(hpos == history.size() ? "" : history[hpos]);
    }
  } else {
    // Ctrl-D on a filled line and Up or Down with Alt or Ctrl end up here too, as editing keys.
    return in.Update(key);
  }
  return tui::Cmd::None();
}

tui::Cmd promptModel::Update(const tui::Msg& msg) {
  // Only this prompt's own clock is handled here; timers with another id go on to the text field.
  // Each tick must ask for the next, or the countdown in the status bar would stop.
  if (const auto* timer = std::get_if<tui::TimerMsg>(&msg); timer && timer->id == clock_) {
    now = timer->at;
    return tick();
  }
  if (const auto* size = std::get_if<tui::WindowSizeMsg>(&msg)) {
    width = size->width;
    height = size->height;
    in.Width = inputWidth(width);
    return in.Update(msg);
  }
  if (const auto* key = std::get_if<tui::KeyMsg>(&msg)) return onKey(*key);
  return in.Update(msg);
}

// One thing at a time is shown: suggestions first, then the exit warning, then the status bar.
std::string promptModel::belowRules() const {
  std::string out;
  auto found = suggestions();
  for (size_t i = 0; i < found.size(); ++i) {
    const cli::Style& nameStyle = i == 0 ? palette::greenBold : palette::green;
    out += "  " + nameStyle.Render(PadRight(found[i].name, 10)) +
           palette::muted.Render(found[i].description) + "\n";
  }
  if (!found.empty()) return out;
  if (armed) return palette::amber.Render("Press Ctrl-C again to exit") + "\n";
  return renderStatus(now, width, st->snapshot()) + "\n";
}

std::string promptModel::View() const {
  if (finished && quit) return "";
  if (finished) return palette::greenBold.Render("› ") + palette::cream.Render(value) + "\n";
  std::string rule = palette::rule.Render(repeat("─", std::max(width, 1))) + "\n";
  std::string field = in.View() + "\n";
  // Frames are cut from the bottom to the terminal's height; on fewer rows
  // than the rules and the field need, the field comes first.
  if (height > 0 && height < kFieldRows) return field + rule;
  return rule + field + rule + belowRules();
}

promptResult readPrompt(chatTerminal& term, Output& out, tuiState& st,
                        const std::vector<std::string>& history, int turn) {
  promptModel m = newPrompt(st, history, termWidth(out), turn);
  // Run works on m itself, so the outcome is read from its fields afterwards.
  if (auto ran = tui::Run(m, *term.raw, term.keys, out); !ran) return {"", true, ran.error()};
  return {m.value, m.quit, std::nullopt};
}

}  // namespace kelvra::chat
