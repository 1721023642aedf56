// The full-screen chat's one-line prompt: a text field between two rules,
// with the status bar, the matching slash commands or the exit warning under
// it; history on Up and Down, Tab completion, Ctrl-C twice to leave, Ctrl-Z
// to stop the job.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/stream.h"
#include "cli/chat/status.h"
#include "platform/raw_terminal.h"
#include "tui/keyboard.h"
#include "tui/program.h"
#include "tui/text_input.h"

namespace kelvra::chat {

struct slashCommand {
  const char* name;
  const char* description;
};

// The slash commands offered for completion, in the order they are offered.
const std::vector<slashCommand>& slashCommands();

// The state of one prompt run.
class promptModel : public tui::Model {
 public:
  tui::TextInput in;
  tuiState* st = nullptr;                     // the shared status view, read on every redraw
  std::vector<std::string> history;           // earlier entries, oldest first
  size_t hpos = 0;                            // position in history; its size for the fresh line
  int width = 80;                             // terminal columns
  int height = 0;                             // terminal rows; 0 while unknown
  std::chrono::system_clock::time_point now;  // the last clock tick
  std::string value;                          // the submitted entry
  bool quit = false;                          // the user asked to leave the chat
  bool armed = false;                         // Ctrl-C was pressed once on an empty line
  bool finished = false;                      // submitted or left

  // The cursor's blinking and the clock.
  tui::Cmd Init() override;
  tui::Cmd Update(const tui::Msg& msg) override;
  std::string View() const override;

  // The slash commands whose names begin with the input, when the input
  // begins with "/" and holds no blank; else none.
  std::vector<slashCommand> suggestions() const;

  // The clock: a tickMsg one second from now.
  tui::Cmd tick() const;
  // The clock's message, as fired at `at`.
  tui::Msg tickMsg(std::chrono::system_clock::time_point at) const;

 private:
  tui::Cmd onKey(const tui::KeyMsg& key);
  void showEntry(const std::string& text);
  std::string belowRules() const;

  tui::TimerId clock_ = tui::NewTimerId();
};

// A fresh prompt for the entry after `turn` earlier ones, `width` columns
// wide, reading `st` for the status bar.
promptModel newPrompt(tuiState& st, std::vector<std::string> history, int width, int turn);

struct promptResult {
  std::string value;         // the entry, trimmed
  bool quit = false;         // leave the chat
  std::optional<Error> err;  // the terminal failed (quit is set too)
};

// The chat's terminal, raw from the header to the goodbye, and the keys read
// from it that no prompt has taken yet.
struct chatTerminal {
  std::unique_ptr<platform::RawTerminal> raw;
  tui::Keyboard keys;
};

// Reads one entry on `term`, drawing in place on `out`, its output; the keys
// typed ahead come first. The submitted entry stays on screen after "› ", a
// prompt left stays not.
promptResult readPrompt(chatTerminal& term, Output& out, tuiState& st,
                        const std::vector<std::string>& history, int turn);

}  // namespace kelvra::chat
