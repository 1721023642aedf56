/*
 * Runs the question as a small model in the terminal event loop. Key presses edit the text field
 * until an ending key calls finish, which quits the loop; askConfirm then reads the verdict from
 * the model. Permission needs an ended, uninterrupted question and an accepted text, so other ways
 * out refuse.
 */
#include "cli/chat/confirm.h"

#include <algorithm>

#include "cli/agentcmd/agentcmd.h"
#include "cli/chat/terminal.h"

namespace kelvra::chat {
namespace {

// Columns of the answer field: a short answer such as "yes" fits, longer ones
// scroll.
constexpr int kFieldWidth = 8;

}  // namespace

confirmModel::confirmModel(Spans question, int width)
    : question_(std::move(question)), width_(width) {
  in_.Width = kFieldWidth;
}

tui::Cmd confirmModel::Init() {
  in_.Focus();
  return in_.Blink();
}

tui::Cmd confirmModel::finish() {
  answered_ = true;
  in_.Blur();
  return tui::Cmd::Quit();
}

tui::Cmd confirmModel::Update(const tui::Msg& msg) {
  if (const auto* size = std::get_if<tui::WindowSizeMsg>(&msg)) {
    width_ = size->width;
    return {};
  }
  const auto* key = std::get_if<tui::KeyMsg>(&msg);
  if (key == nullptr) return in_.Update(msg);
  if (key->IsCtrl('c')) {
    interrupted_ = true;
    return finish();
  }
  // With text in the field, Ctrl-D is no ending and goes to the field like other keys.
  if (key->type == tui::KeyType::kEnter || (key->IsCtrl('d') && in_.Value().empty())) {
    return finish();
  }
  if (key->IsCtrl('z')) return tui::Cmd::Suspend();
  return in_.Update(msg);
}

std::string confirmModel::View() const {
  if (answered_) return Render(question_) + " " + in_.Value() + "\n";
  // The field and the blank before it fit beside the last line.
  std::vector<Spans> lines = Wrap(question_, std::max(width_ - kFieldWidth - 2, 1));
  std::string view;
  for (const Spans& line : lines) view += (view.empty() ? "" : "\n") + Render(line);
  return view + " " + in_.View();
}

bool confirmModel::allowed() const {
  return answered_ && !interrupted_ && cli::confirmAllows(in_.Value());
}

confirmResult askConfirm(chatTerminal& term, Output& out, Spans question) {
  std::vector<tui::KeyMsg> typedAhead = term.keys.TakeAll();
  confirmModel m(std::move(question), termWidth(out));
  auto ran = tui::Run(m, *term.raw, term.keys, out);
  // Restored before the result is checked, so a failed run keeps the queued keys too.
  term.keys.PutFirst(std::move(typedAhead));
  // Both flags stay false: the tool is refused, but the answer is not stopped.
  if (!ran) return {};
  return {m.allowed(), m.interrupted()};
}

}  // namespace kelvra::chat
