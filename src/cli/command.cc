/*
 * Turns an argument list into a call on one node of a command tree. Execute has Find walk down
 * from the root, removing one command word per level, and then ParseAndRun parses the remaining
 * arguments against the flags of the node reached and calls its action. Find also installs the
 * built-in flags on each node it visits, so it has to come before parsing. Children are owned by
 * their parent and point back to it, which is how flags, paths and output streams are looked up
 * through the ancestors.
 */
#include "cli/command.h"

#include <algorithm>
#include <cctype>

#include "base/quote.h"

namespace kelvra::cli {

// The three tests differ mainly in wording: open-ended rules, exact counts, then ranges.
// Between(1, 2) with 3 arguments reaches the last one, while Between(1, 1) reports like
// Exactly(1). A count that passes its own test falls through to success.
Result<void> ArgRule::Check(size_t count) const {
  const auto n = static_cast<long>(count);
  if (max_ < 0 && n < min_) {
    return Fail("requires at least " + std::to_string(min_) + " arg(s), only received " +
                std::to_string(n));
  }
  if (min_ == max_ && n != min_) {
    return Fail("accepts " + std::to_string(min_) + " arg(s), received " + std::to_string(n));
  }
  if (max_ >= 0 && (n < min_ || n > max_)) {
    return Fail("accepts between " + std::to_string(min_) + " and " + std::to_string(max_) +
                " arg(s), received " + std::to_string(n));
  }
  return {};
}

Command& Command::Add(std::unique_ptr<Command> child) {
  // The child keeps a plain pointer to this command, so this command must stay at its address
  // while it has children. The child itself lives on the heap, so the returned reference survives
  // later growth of the vector.
  child->parent_ = this;
  children_.push_back(std::move(child));
  return *children_.back();
}

void Command::AddFlag(Flag flag) {
  flags_.push_back(std::move(flag));
}

// With no blank in `use`, find gives npos and the whole string is the name; "air LAT,LON" gives
// "air".
std::string Command::Name() const {
  return use.substr(0, use.find(' '));
}

std::string Command::CommandPath() const {
  return parent_ ? parent_->CommandPath() + " " + Name() : Name();
}

const Command& Command::Root() const {
  return parent_ ? parent_->Root() : *this;
}

// A group whose children are all unavailable is unavailable too, since the check recurses. The
// name "help" only excludes a command that has a parent.
bool Command::IsAvailable() const {
  if (hidden || (parent_ && Name() == "help")) return false;
  return Runnable() || HasAvailableChildren();
}

bool Command::HasAvailableChildren() const {
  return std::any_of(children_.begin(), children_.end(),
                     [](const auto& c) { return c->IsAvailable(); });
}

void Command::SetStreams(std::shared_ptr<Output> out, std::shared_ptr<Output> err) {
  out_ = std::move(out);
  err_ = std::move(err);
}

// The call climbs to the root and dereferences its stream there, so SetStreams must have given the
// root a stream before anything is written. Streams set on a subcommand are not used.
Output& Command::Out() const {
  return parent_ ? parent_->Out() : *out_;
}
Output& Command::Err() const {
  return parent_ ? parent_->Err() : *err_;
}

void Command::AddBuiltinFlags() {
  // Clearing first keeps repeated calls from piling up duplicates, but it invalidates pointers
  // that LocalFlags returned earlier. Flag lists must be collected again after this call.
  builtinFlags_.clear();
  builtinFlags_.push_back(Flag::Bool("help", 'h', &helpValue_, "help for " + Name()));
  if (!version.empty() && parent_ == nullptr) {
    builtinFlags_.push_back(Flag::Bool("version", 'v', &versionValue_, "version for " + Name()));
  }
}

std::vector<const Flag*> Command::Concat(std::vector<const Flag*> a,
                                         const std::vector<const Flag*>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<const Flag*> Command::LocalFlags() const {
  std::vector<const Flag*> out;
  for (const Flag& f : flags_) out.push_back(&f);
  for (const Flag& f : builtinFlags_) out.push_back(&f);
  return out;
}

// Nearest ancestors come first. Only `flags_` is searched, so an ancestor's own help and version
// flags are not inherited.
std::vector<const Flag*> Command::InheritedFlags() const {
  std::vector<const Flag*> out;
  for (const Command* c = parent_; c != nullptr; c = c->parent_) {
    for (const Flag& f : c->flags_) {
      if (f.persistent) out.push_back(&f);
    }
  }
  return out;
}

Command* Command::Child(const std::string& name) const {
  for (const auto& c : children_) {
    if (c->Name() == name) return c.get();
  }
  return nullptr;
}

namespace {

// The first match wins. AllFlags puts local flags ahead of inherited ones, so a command's own flag
// hides an ancestor's flag of the same name.
const Flag* FindFlag(const std::vector<const Flag*>& flags, std::string_view name) {
  for (const Flag* f : flags) {
    if (f->name == name) return f;
  }
  return nullptr;
}

const Flag* FindShorthand(const std::vector<const Flag*>& flags, char c) {
  for (const Flag* f : flags) {
    if (f->shorthand == c) return f;
  }
  return nullptr;
}

// Whether `arg`, a flag without "=value", consumes the next argument. Unknown
// flags are assumed to take one, so their value is never read as a command.
bool ConsumesNext(const std::string& arg, const std::vector<const Flag*>& flags) {
  if (arg.contains('=')) return false;
  if (arg.starts_with("--")) {
    const Flag* f = FindFlag(flags, std::string_view(arg).substr(2));
    return f == nullptr || f->TakesValue();
  }
  // Only a lone short flag such as "-d" can take the next argument; a longer form such as "-d7" is
  // taken to be complete in itself.
  if (arg.size() == 2 && arg[0] == '-') {
    const Flag* f = FindShorthand(flags, arg[1]);
    return f == nullptr || f->TakesValue();
  }
  return false;
}

// The words of `argv` that are not flags or flag values.
std::vector<std::string> StripFlags(const std::vector<std::string>& argv,
                                    const std::vector<const Flag*>& flags) {
  std::vector<std::string> words;
  for (size_t i = 0; i < argv.size(); ++i) {
    const std::string& s = argv[i];
    // Everything after "--" is positional, so the search for command words ends here.
    if (s == "--") break;
    if (s.starts_with("-") && ConsumesNext(s, flags)) {
      ++i;
    } else if (!s.empty() && s[0] != '-') {
      words.push_back(s);
    }
  }
  return words;
}

// `argv` without the first occurrence of the command word `name`.
std::vector<std::string> WithoutWord(std::vector<std::string> argv, const std::string& name,
                                     const std::vector<const Flag*>& flags) {
  // This walk skips flag values just as StripFlags does, so a value that happens to equal the
  // command name is kept and the real command word is removed.
  for (size_t i = 0; i < argv.size(); ++i) {
    const std::string& s = argv[i];
    if (s == "--") break;
    if (s.starts_with("-") && ConsumesNext(s, flags)) {
      ++i;
    } else if (s == name) {
      argv.erase(argv.begin() + static_cast<long>(i));
      break;
    }
  }
  return argv;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Counts the insertions, deletions and substitutions that turn `a` into `b`, keeping a single row
// of the table. "flod" and "flood" are 1 apart.
size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    // `diagonal` holds the previous row's value one column to the left, which the single row has
    // already overwritten by the time it is needed.
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

Error UnknownCommandError(const Command& cmd, const std::string& word) {
  std::string text = "unknown command " + Quote(word) + " for " + Quote(cmd.CommandPath());
  std::string suggestions;
  const std::string typed = Lower(word);
  for (const auto& child : cmd.Children()) {
    if (!child->IsAvailable()) continue;
    const std::string name = Lower(child->Name());
    // The prefix test catches abbreviations that the distance misses: "hist" is 3 edits from
    // "history" but is still suggested.
    if (EditDistance(typed, name) <= 2 || name.starts_with(typed)) {
      suggestions += "\t" + child->Name() + "\n";
    }
  }
  if (!suggestions.empty()) text += "\n\nDid you mean this?\n" + suggestions;
  return Error(text);
}

Result<std::pair<Command*, std::vector<std::string>>> Command::Find(
    const std::vector<std::string>& argv) {
  Command* cmd = this;
  std::vector<std::string> rest = argv;
  for (;;) {
    // The built-in flags must exist before the words are picked out. Otherwise -h would count as
    // unknown and swallow the word after it.
    cmd->AddBuiltinFlags();
    auto words = StripFlags(rest, cmd->AllFlags());
    Command* next = words.empty() ? nullptr : cmd->Child(words[0]);
    // A command with `rawArgs` ends the descent even if the next word names a child, so that word
    // stays among its arguments.
    if (next == nullptr || cmd->rawArgs) break;
    // Flags placed before the command word survive for the command to parse. In "--days 3 flood X"
    // the root does not know --days, so it skips 3, finds "flood" and passes on "--days 3 X".
    rest = WithoutWord(std::move(rest), words[0], cmd->AllFlags());
    cmd = next;
  }
  // Without a rule of its own, the root refuses words that name no command.
  if (!cmd->args && !cmd->children_.empty() && cmd->parent_ == nullptr && !cmd->rawArgs) {
    auto words = StripFlags(rest, cmd->AllFlags());
    if (!words.empty()) return Fail(UnknownCommandError(*cmd, words[0]));
  }
  return std::pair{cmd, std::move(rest)};
}

Result<void> Command::Execute(const Context& ctx, const std::vector<std::string>& argv) {
  auto found = Find(argv);
  if (!found) return Fail(found.error());
  return found->first->ParseAndRun(ctx, found->second);
}

Result<void> Command::ParseAndRun(const Context& ctx, const std::vector<std::string>& argv) {
  if (rawArgs) return run(*this, argv, ctx);
  auto positional = ParseFlags(AllFlags(), argv);
  if (!positional) return Fail(positional.error());
  // Help and version are answered before the argument count is checked, so "air --help" works
  // without a location. A command with no action prints its help here, which also guarantees that
  // `run` is set further down.
  if (helpValue_ || !Runnable()) {
    Out().Write(HelpText());
    return {};
  }
  if (versionValue_) {
    Out().Write(Name() + " version " + version + "\n");
    return {};
  }
  if (args) {
    if (auto r = args->Check(positional->size()); !r) return r;
  }
  return run(*this, *positional, ctx);
}

}  // namespace kelvra::cli
