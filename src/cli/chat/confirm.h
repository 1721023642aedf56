// The full-screen chat's permission question: "Allow NAME ARGS [y/N] "
// answered key by key on the chat's raw terminal, the answer shown as it is
// typed.
#pragma once

#include <optional>
#include <string>

#include "base/stream.h"
#include "cli/chat/prompt.h"
#include "cli/chat/styled.h"
#include "tui/program.h"
#include "tui/text_input.h"

namespace kelvra::chat {

class confirmModel : public tui::Model {
 public:
  // `question` is the question without its last blank, `width` the
  // terminal's columns.
  confirmModel(Spans question, int width);

  tui::Cmd Init() override;
  tui::Cmd Update(const tui::Msg& msg) override;
  // While open: the question wrapped to leave room for the answer field on
  // its last line. Once answered: the question, a blank and the answer, on
  // one line that the terminal wraps.
  std::string View() const override;

  // Enter, Ctrl-D on an empty answer (end of input) or Ctrl-C ended it.
  bool answered() const { return answered_; }
  // Ctrl-C ended it: the question refuses and the answer should stop.
  bool interrupted() const { return interrupted_; }
  bool allowed() const;

 private:
  tui::Cmd finish();

  Spans question_;
  int width_;
  tui::TextInput in_;
  bool answered_ = false;
  bool interrupted_ = false;
};

struct confirmResult {
  bool allowed = false;
  bool interrupted = false;
};

// Asks `question` on `term`, drawing on `out`. The keys queued before the
// question was shown never answer it: they are set aside and come back first
// for the next prompt, so typing ahead cannot allow a tool. A terminal that
// fails refuses.
confirmResult askConfirm(chatTerminal& term, Output& out, Spans question);

}  // namespace kelvra::chat
