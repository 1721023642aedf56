/*
 * Answers shell completion for the command tree and prints the scripts that ask for it. A script
 * calls the hidden __complete command with the words typed so far, the one under the cursor last.
 * CompletionReply finds the command they lead to and answers with one candidate per line, then a
 * final line of a colon and a number. The script takes that line off and offers file names only if
 * there are no candidates and bit 4 of the number is clear. This format ties CompletionReply to
 * the three scripts, so a change to it must be made in all of them.
 */
#include <algorithm>

#include "cli/builtin_commands.h"

namespace kelvra::cli {
namespace {

// The scripts test this bit as a literal 4, so the value cannot change here alone.
constexpr int kNoFileCompletion = 4;

// IFS is set to a line feed so that a candidate or help text with spaces stays one entry. Bash
// shows bare words, so everything from the first tab on is cut off.
constexpr char kBashScript[] = R"SCRIPT(# bash completion for @NAME@
_@NAME@_complete() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local IFS=$'\n'
    local -a lines
    lines=($("${COMP_WORDS[0]}" __complete "${COMP_WORDS[@]:1:$((COMP_CWORD-1))}" "$cur" 2>/dev/null))
    local last=$(( ${#lines[@]} - 1 ))
    (( last < 0 )) && return
    local directive=${lines[last]#:}
    local line
    COMPREPLY=()
    for line in "${lines[@]:0:last}"; do COMPREPLY+=("${line%%$'\t'*}"); done
    if (( ${#COMPREPLY[@]} == 0 && (directive & 4) == 0 )); then
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
}
complete -F _@NAME@_complete @NAME@
)SCRIPT";

// _describe splits each entry at a colon into word and description, so colons within the word are
// escaped first. The test at the end lets the script work both ways: called as an autoloaded
// completion function it completes at once, otherwise it registers itself.
constexpr char kZshScript[] = R"SCRIPT(#compdef @NAME@
_@NAME@() {
  local -a lines completions
  local directive line
  lines=("${(@f)$(${words[1]} __complete "${(@)words[2,CURRENT-1]}" "${words[CURRENT]}" 2>/dev/null)}")
  directive=${lines[-1]#:}
  for line in "${(@)lines[1,-2]}"; do
    if [[ $line == *$'\t'* ]]; then
      completions+=("${${line%%$'\t'*}//:/\\:}:${line#*$'\t'}")
    else
      completions+=("${line//:/\\:}")
    fi
  done
  if (( ${#completions} )); then
    _describe '@NAME@' completions
  elif (( (directive & 4) == 0 )); then
    _files
  fi
}
if [ "$funcstack[1]" = "_@NAME@" ]; then
  _@NAME@ "$@"
else
  compdef _@NAME@ @NAME@
fi
)SCRIPT";

// Fish reads a tab as the border between word and description, so lines are passed on uncut. The
// -f option turns off fish's own file names, which is why the function asks for them itself when
// the reply allows it.
constexpr char kFishScript[] = R"SCRIPT(# fish completion for @NAME@
function __@NAME@_complete
    set -l args (commandline -opc)
    set -e args[1]
    set -l out (@NAME@ __complete $args (commandline -ct) 2>/dev/null)
    test (count $out) -gt 0; or return
    set -l directive (string replace ':' '' -- $out[-1])
    set -e out[-1]
    printf '%s\n' $out
    if test (count $out) -eq 0; and test (math "bitand($directive, 4)") -eq 0
        __fish_complete_path (commandline -ct)
    end
end
complete -c @NAME@ -f -a '(__@NAME@_complete)'
)SCRIPT";

// Each search starts again from the front, so the name must not contain the marker itself. The 6
// is the marker's length.
std::string Fill(std::string script, const std::string& name) {
  for (size_t at; (at = script.find("@NAME@")) != std::string::npos;) script.replace(at, 6, name);
  return script;
}

// An argument can carry a NUL as the negative-number guard's marker. Left in, it would spoil the
// prefix comparisons.
std::string StripNul(std::string s) {
  std::erase(s, '\0');
  return s;
}

// The lambda keeps only the script pointer, which is fine for the constant arrays above as they
// last as long as the program. The name is filled in at run time from the root command.
void AddShell(Command& completion, const std::string& shell, const char* script) {
  auto cmd = std::make_unique<Command>(shell, "Generate the autocompletion script for " + shell);
  cmd->args = ArgRule::Exactly(0);
  cmd->run = [script](Command& c, const std::vector<std::string>&, const Context&) -> Result<void> {
    c.Out().Write(Fill(script, c.Root().Name()));
    return {};
  };
  completion.Add(std::move(cmd));
}

// Names are compared with their two dashes, so "-" and "--" offer every flag in the list and
// "--da" would offer "--days". Sorting after the merge mixes inherited flags with the command's
// own.
std::string FlagCandidates(const Command& cmd, const std::string& typed) {
  std::vector<const Flag*> flags = cmd.LocalFlags();
  for (const Flag* f : cmd.InheritedFlags()) flags.push_back(f);
  std::sort(flags.begin(), flags.end(), [](auto* a, auto* b) { return a->name < b->name; });
  std::string out;
  for (const Flag* f : flags) {
    std::string name = "--" + f->name;
    if (name.starts_with(typed)) out += name + "\t" + f->help + "\n";
  }
  return out;
}

// The flag whose value the word under the cursor is, or null.
const Flag* PendingFlag(const Command& cmd, const std::vector<std::string>& before) {
  if (before.empty()) return nullptr;
  const std::string& last = before.back();
  // A word with "=" already holds its value, so the word under the cursor is a new one.
  if (!last.starts_with("-") || last.contains('=')) return nullptr;
  std::vector<const Flag*> flags = cmd.LocalFlags();
  for (const Flag* f : cmd.InheritedFlags()) flags.push_back(f);
  for (const Flag* f : flags) {
    bool named =
        last == "--" + f->name || (f->shorthand && last == std::string("-") + f->shorthand);
    if (named && f->TakesValue()) return f;
  }
  return nullptr;
}

}  // namespace

std::string CompletionReply(Command& root, std::vector<std::string> words) {
  for (auto& w : words) w = StripNul(std::move(w));
  std::string typed = words.empty() ? "" : words.back();
  // The last word is still being typed and must not take part in finding the command. With no
  // words at all nothing is subtracted, as stepping back from the end of an empty vector is
  // undefined.
  std::vector<std::string> before(words.begin(), words.end() - (words.empty() ? 0 : 1));
  auto found = root.Find(before);
  if (!found) return ":" + std::to_string(kNoFileCompletion) + "\n";
  Command& cmd = *found->first;
  // Has to come before the flags are collected below, or the built-in ones would be missing from
  // the candidates.
  cmd.AddBuiltinFlags();
  std::string out;
  int directive = kNoFileCompletion;
  // A pending flag comes first: after `--name`, the next word is its value even if it begins with
  // a dash. A flag without choices yields a bare ":4", so neither subcommands nor files are
  // suggested.
  if (const Flag* flag = PendingFlag(cmd, before)) {
    for (const auto& choice : flag->choices) {
      if (choice.starts_with(typed)) out += choice + "\n";
    }
  } else if (typed.starts_with("-")) {
    out = FlagCandidates(cmd, typed);
  } else if (!cmd.Children().empty()) {
    for (const auto& child : cmd.Children()) {
      // The help command is let through by name, whether or not IsAvailable accepts it.
      bool offered = child->IsAvailable() || child->Name() == "help";
      if (offered && child->Name().starts_with(typed))
        out += child->Name() + "\t" + child->shortHelp + "\n";
    }
  } else if (cmd.completesFiles) {
    // The one case that allows file names: no candidates and a directive of 0, so the reply is
    // just ":0".
    directive = 0;
  }
  return out + ":" + std::to_string(directive) + "\n";
}

void AddCompletionCommands(Command& root) {
  auto completion = std::make_unique<Command>(
      "completion", "Generate the autocompletion script for the specified shell");
  completion->longHelp = "Generate the autocompletion script for " + root.Name() +
                         " for the specified shell.\nSee each sub-command's help for details on "
                         "how to use the generated script.\n";
  AddShell(*completion, "bash", kBashScript);
  AddShell(*completion, "fish", kFishScript);
  AddShell(*completion, "zsh", kZshScript);
  root.Add(std::move(completion));

  auto request = std::make_unique<Command>("__complete", "Request completion choices");
  request->hidden = true;
  // The words to complete may include half-typed flags such as "--da", which have to arrive as
  // plain text rather than be parsed as flags of this command.
  request->rawArgs = true;
  request->run = [](Command& c, const std::vector<std::string>& args,
                    const Context&) -> Result<void> {
    c.Out().Write(CompletionReply(c.Root(), args));
    return {};
  };
  root.Add(std::move(request));
}

}  // namespace kelvra::cli
