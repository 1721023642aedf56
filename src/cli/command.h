// A tree of commands with persistent and local flags, argument-count rules,
// help output and a version flag. Errors are returned, never printed: the
// caller prints the one line the user sees.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/stream.h"
#include "cli/flags.h"

namespace kelvra::cli {

// How many positional arguments a command takes.
class ArgRule {
 public:
  static ArgRule Any() { return ArgRule(0, -1); }
  static ArgRule Exactly(int n) { return ArgRule(n, n); }
  static ArgRule Between(int min, int max) { return ArgRule(min, max); }
  static ArgRule AtLeast(int n) { return ArgRule(n, -1); }
  Result<void> Check(size_t count) const;

 private:
  ArgRule(int min, int max) : min_(min), max_(max) {}
  int min_, max_;  // max_ -1: no upper bound
};

class Command {
 public:
  using Action = std::function<Result<void>(Command& cmd, const std::vector<std::string>& args,
                                            const Context& ctx)>;

  // "risk LAT,LON": the first word is the name, the rest shows only in help.
  std::string use;
  std::string shortHelp;
  std::string longHelp;
  std::string example;
  std::string version;  // set on the root to get --version
  // Without a rule, a command with subcommands refuses stray words as unknown
  // commands (at the root) and any other command accepts every word.
  std::optional<ArgRule> args;
  Action run;  // empty: the command only groups subcommands and prints help
  bool hidden = false;
  bool rawArgs = false;         // hand every argument to `run` without parsing flags
  bool completesFiles = false;  // shell completion offers file names for arguments

  explicit Command(std::string useLine, std::string shortText = "")
      : use(std::move(useLine)), shortHelp(std::move(shortText)) {}

  Command& Add(std::unique_ptr<Command> child);
  // Adds a flag; `Flag::persistent` makes it visible to every subcommand too.
  void AddFlag(Flag flag);

  std::string Name() const;
  std::string CommandPath() const;
  Command* Parent() const { return parent_; }
  const Command& Root() const;
  Command& Root() { return parent_ ? parent_->Root() : *this; }
  const std::vector<std::unique_ptr<Command>>& Children() const { return children_; }
  bool Runnable() const { return static_cast<bool>(run); }
  // Neither hidden nor the help command, and runnable or grouping commands.
  bool IsAvailable() const;
  bool HasAvailableChildren() const;

  // Output goes to the root's streams.
  void SetStreams(std::shared_ptr<Output> out, std::shared_ptr<Output> err);
  Output& Out() const;
  Output& Err() const;

  // Finds the command `args` names, parses its flags, checks its arguments and
  // runs it. Call on the root.
  Result<void> Execute(const Context& ctx, const std::vector<std::string>& argv);

  // The command `args` names below this one and the arguments left for it.
  Result<std::pair<Command*, std::vector<std::string>>> Find(const std::vector<std::string>& argv);

  // This command's own flags with -h/--help (and --version on the root).
  std::vector<const Flag*> LocalFlags() const;
  // Persistent flags of the ancestors.
  std::vector<const Flag*> InheritedFlags() const;
  std::string HelpText() const;
  std::string UsageText() const;
  // Adds -h/--help (and --version on the root); Find does this on the way.
  void AddBuiltinFlags();

 private:
  Result<void> ParseAndRun(const Context& ctx, const std::vector<std::string>& argv);
  Command* Child(const std::string& name) const;
  std::vector<const Flag*> AllFlags() const { return Concat(LocalFlags(), InheritedFlags()); }
  static std::vector<const Flag*> Concat(std::vector<const Flag*> a,
                                         const std::vector<const Flag*>& b);

  Command* parent_ = nullptr;
  std::vector<std::unique_ptr<Command>> children_;
  std::vector<Flag> flags_;
  std::vector<Flag> builtinFlags_;
  bool helpValue_ = false;
  bool versionValue_ = false;
  std::shared_ptr<Output> out_, err_;
};

// "unknown command %q for %q" with suggestions of similar names, as the tree
// reports a stray word.
Error UnknownCommandError(const Command& cmd, const std::string& word);

}  // namespace kelvra::cli
