// Drawing frames of text in place, below what is already on the terminal
// (no alternate screen), rewriting only the lines that changed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/stream.h"
#include "platform/console.h"

namespace kelvra::tui {

class Renderer {
 public:
  // Frames start at the beginning of the cursor's line on `out`, a terminal
  // of `size`.
  Renderer(Output& out, platform::TermSize size);

  // Draws `view`: lines separated by line breaks (one at the end is allowed),
  // each cut to the terminal's width, no more lines than it has rows. Lines
  // equal to those of the previous frame are not written again; the cursor
  // is left at the start of the frame's first line.
  void Draw(std::string_view view);

  // The terminal changed size: the next Draw erases the old frame and draws
  // the whole new one. Terminals that re-flow their lines on narrowing are
  // allowed for, however many resizes came between two frames.
  void Resize(platform::TermSize size);

  // Replaces the frame on screen with `view`, not cut (long lines wrap), and
  // leaves the cursor at the start of the line after it, where whatever is
  // printed next begins. An empty view leaves nothing behind.
  void Finish(std::string_view view);

 private:
  void MoveTo(int row, std::string& buf);
  void EraseFromTop(std::string& buf);

  Output& out_;
  platform::TermSize size_;
  std::vector<std::string> lines_;  // the frame on screen
  int cursor_ = 0;                  // row of the cursor within the frame
  int rows_ = 1;                    // rows below the frame's top the cursor can move to
  bool repaint_ = false;
};

// `view` split into lines; a final line break ends the last line rather than
// starting an empty one.
std::vector<std::string> SplitLines(std::string_view view);

}  // namespace kelvra::tui
