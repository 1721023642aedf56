// Commands every tree gets: help, shell completion scripts, and the hidden
// command the completion scripts call back.
#pragma once

#include "cli/command.h"

namespace kelvra::cli {

void AddHelpCommand(Command& root);
void AddCompletionCommands(Command& root);

// Completion candidates for `words` (the words typed after the program name,
// the last one being the word under the cursor): one "name\thelp" line each,
// then ":" and the directive (4: offer no file names, 0: file names allowed).
std::string CompletionReply(Command& root, std::vector<std::string> words);

}  // namespace kelvra::cli
