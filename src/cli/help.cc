// Help pages of the command tree.
#include <algorithm>

#include "cli/command.h"

namespace kelvra::cli {
namespace {

std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\t')) s.pop_back();
  return s;
}

// The result points into the command's own child list, so it must not outlive those children.
std::vector<const Command*> SortedChildren(const Command& cmd) {
  std::vector<const Command*> out;
  for (const auto& c : cmd.Children()) out.push_back(c.get());
  std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->Name() < b->Name(); });
  return out;
}

std::string CommandList(const Command& cmd) {
  // The name column is at least 11 wide and grows to the longest child name, counting children the
  // loop below leaves out.
  size_t pad = 11;
  for (const auto& c : cmd.Children()) pad = std::max(pad, c->Name().size());
  std::string out = "\n\nAvailable Commands:";
  for (const Command* c : SortedChildren(cmd)) {
    // The help entry is listed even when it does not count as available.
    if (!c->IsAvailable() && c->Name() != "help") continue;
    std::string name = c->Name();
    name.resize(std::max(pad, name.size()), ' ');
    out += "\n  " + name + " " + c->shortHelp;
  }
  return out;
}

}  // namespace

std::string Command::UsageText() const {
  const bool subcommands = HasAvailableChildren();
  std::string out = "Usage:";
  if (Runnable()) {
    // A subcommand's line starts with its parent's path, while the root shows just its own use
    // text.
    std::string line = parent_ ? parent_->CommandPath() + " " + use : use;
    if (!line.contains("[flags]")) line += " [flags]";
    out += "\n  " + line;
  }
  if (subcommands) out += "\n  " + CommandPath() + " [command]";
  if (!example.empty()) out += "\n\nExamples:\n" + example;
  if (subcommands) out += CommandList(*this);
  // Trimming the trailing newline leaves exactly one blank line before the next section, which
  // brings its own two newlines.
  out += "\n\nFlags:\n" + TrimRight(FlagUsages(LocalFlags()));
  if (auto inherited = InheritedFlags(); !inherited.empty()) {
    out += "\n\nGlobal Flags:\n" + TrimRight(FlagUsages(inherited));
  }
  if (subcommands) {
    out +=
        "\n\nUse \"" + CommandPath() + " [command] --help\" for more information about a command.";
  }
  return out + "\n";
}

std::string Command::HelpText() const {
  std::string about = TrimRight(longHelp.empty() ? shortHelp : longHelp);
  std::string out = about.empty() ? "" : about + "\n\n";
  // A command that is not runnable and has no children yields just its description, or an empty
  // string if it has none.
  if (Runnable() || !children_.empty()) out += UsageText();
  return out;
}

}  // namespace kelvra::cli
