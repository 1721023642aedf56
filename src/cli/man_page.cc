/*
 * Builds a roff manual page from a command tree and a set of extra entries. ManPage flattens the
 * tree into one list, checks the examples against the tree and only then writes the sections, so a
 * stale example gives an error instead of a page. The section writers return pieces of roff text
 * that are joined at the end, and the order of the flattened list is the order of synopsis,
 * commands and examples. The tree is not read-only here: built-in flags are added to its commands
 * while their sections are written.
 */
#include "cli/man_page.h"

#include <algorithm>
#include <cctype>

#include "base/quote.h"
#include "cli/app.h"

namespace kelvra::cli {
namespace {

// The commands the help listings show (the help command too), below `cmd`,
// depth first in name order: what the page documents.
void ListedCommands(Command& cmd, std::vector<Command*>& out) {
  // The children are gathered as pointers so that sorting leaves the tree alone. An unlisted
  // command takes its whole subtree with it, because only the chosen ones are descended into.
  std::vector<Command*> children;
  for (const auto& c : cmd.Children()) {
    if (c->IsAvailable() || c->Name() == "help") children.push_back(c.get());
  }
  std::sort(children.begin(), children.end(),
            [](auto* a, auto* b) { return a->Name() < b->Name(); });
  for (Command* c : children) {
    out.push_back(c);
    ListedCommands(*c, out);
  }
}

// One command-line word or phrase, without the line feed RoffCode ends with.
std::string Code(std::string_view text) {
  std::string out = RoffCode(text);
  // The line feed would break the line this piece is set into. The test is needed because pop_back
  // on an empty string is undefined.
  if (!out.empty()) out.pop_back();
  return out;
}

std::string Bold(std::string_view text) {
  return "\\fB" + Code(text) + "\\fR";
}

std::string HelpOf(const Command& cmd) {
  return cmd.longHelp.empty() ? cmd.shortHelp : cmd.longHelp;
}

std::string UseLine(const Command& cmd) {
  return cmd.Parent() ? cmd.Parent()->CommandPath() + " " + cmd.use : cmd.use;
}

// "\fBkelvra history\fR \fILAT,LON\fR \fB\-\-from\fR ...": the command path
// bold, flags bold, placeholders italic.
std::string SynopsisLine(const Command& cmd) {
  std::string line = Bold(cmd.CommandPath());
  const std::string_view use = cmd.use;
  // Starts at the first space to skip the command's own name, which CommandPath has already given.
  // Without a space, find returns npos and the loop does not run.
  for (size_t at = use.find(' '); at < use.size();) {
    const size_t start = use.find_first_not_of(' ', at);
    if (start == std::string::npos) break;
    const size_t end = std::min(use.find(' ', start), use.size());
    const std::string word = Code(use.substr(start, end - start));
    line += (use[start] == '-' ? " \\fB" : " \\fI") + word + "\\fR";
    at = end;
  }
  if (!cmd.use.contains("[flags]")) line += " [\\fIflags\\fR]";
  return line + "\n";
}

std::string FlagHead(const Flag& f) {
  std::string head = f.shorthand ? Bold(std::string("-") + f.shorthand) + ", " : "";
  head += Bold("--" + f.name);
  if (f.kind == FlagKind::String) head += " \\fIstring\\fR";
  if (f.kind == FlagKind::Int) head += " \\fIint\\fR";
  return head + "\n";
}

std::string FlagEntry(const Flag& f) {
  std::string text = f.help;
  if (!f.defaultText.empty()) text += " (default " + f.defaultText + ")";
  // .TP takes the next line as the tag and what follows as the indented text, so FlagHead must
  // stay a single line.
  std::string out = ".TP\n" + FlagHead(f) + RoffText(text);
  if (f.persistent) out += ".br\nEvery command accepts this flag.\n";
  return out;
}

std::string FlagEntries(std::vector<const Flag*> flags) {
  std::sort(flags.begin(), flags.end(), [](auto* a, auto* b) { return a->name < b->name; });
  std::string out;
  for (const Flag* f : flags) out += FlagEntry(*f);
  return out;
}

std::string Entries(const std::vector<ManEntry>& entries) {
  std::string out;
  for (const auto& e : entries) out += ".TP\n" + Bold(e.term) + "\n" + RoffText(e.text);
  return out;
}

std::string Header(Command& root, const std::vector<Command*>& commands) {
  std::string name = root.Name();
  std::string upper = name;
  // toupper is undefined for negative values other than EOF, which a plain char can hold, hence
  // the unsigned char.
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  std::string out = ".\\\" Written from " + name +
                    "'s command tree at build time: change the help texts, not this page.\n";
  out += ".TH " + upper + " 1 \"\" " + RoffArgument(name + " " + root.version) +
         " \"User Commands\"\n";
  out += ".SH NAME\n" + Code(name) + " \\- " + RoffText(root.shortHelp);
  // Between .nf and .fi lines are not filled, so each synopsis keeps a line of its own.
  out += ".SH SYNOPSIS\n.nf\n" + SynopsisLine(root);
  for (Command* c : commands) {
    if (c->Runnable()) out += SynopsisLine(*c);
  }
  out += ".fi\n.SH DESCRIPTION\n" + RoffText(HelpOf(root));
  return out;
}

std::string Options(Command& root) {
  root.AddBuiltinFlags();
  return ".SH OPTIONS\n" + FlagEntries(root.LocalFlags());
}

std::string Commands(const std::vector<Command*>& commands) {
  std::string out =
      ".SH COMMANDS\nEvery command also takes \\fB\\-h\\fR, \\fB\\-\\-help\\fR and the flags "
      "every command accepts, above.\n";
  for (Command* c : commands) {
    out += ".SS " + RoffArgument(UseLine(*c)) + "\n" + RoffText(HelpOf(*c));
    std::vector<const Flag*> own;
    // The built-in flags have to be there before LocalFlags is read; help is then left out of the
    // list, as the section's opening covers it.
    c->AddBuiltinFlags();
    for (const Flag* f : c->LocalFlags()) {
      if (f->name != "help") own.push_back(f);
    }
    out += FlagEntries(own);
  }
  return out;
}

const ManEntry* ExtraExample(const ManExtras& extras, const std::string& path) {
  for (const auto& e : extras.examples) {
    if (e.term == path) return &e;
  }
  return nullptr;
}

// Every example checked against the tree, and each extra one belonging to a
// command without examples of its own.
Result<void> CheckExamples(Command& root, const std::vector<Command*>& commands,
                           const ManExtras& extras) {
  // Walks the extras and not the commands: an entry whose term matches no command would otherwise
  // just be missing from the page.
  for (const auto& e : extras.examples) {
    auto owner = std::find_if(commands.begin(), commands.end(),
                              [&](Command* c) { return c->CommandPath() == e.term; });
    if (owner == commands.end()) return Fail("example for " + Quote(e.term) + ": no such command");
    if (!(*owner)->example.empty())
      return Fail("example for " + Quote(e.term) + ": the command shows examples of its own");
  }
  for (Command* c : commands) {
    const ManEntry* extra = ExtraExample(extras, c->CommandPath());
    std::string_view lines = extra ? extra->text : c->example;
    while (!lines.empty()) {
      const size_t end = std::min(lines.find('\n'), lines.size());
      if (auto ok = CheckExample(root, c->CommandPath(), lines.substr(0, end)); !ok) return ok;
      // The min matters on a last line without a line feed, where end + 1 would pass the end:
      // "a\nb" leaves "b", then nothing. An empty line in between is checked too and fails.
      lines.remove_prefix(std::min(end + 1, lines.size()));
    }
  }
  return {};
}

std::string Examples(const std::vector<Command*>& commands, const ManExtras& extras) {
  std::string out = ".SH EXAMPLES\n";
  for (Command* c : commands) {
    // The same choice as in CheckExamples, so the lines printed are the ones that were checked.
    const ManEntry* extra = ExtraExample(extras, c->CommandPath());
    const std::string& lines = extra ? extra->text : c->example;
    if (lines.empty()) continue;
    out += ".PP\n" + RoffText(c->shortHelp + ":") + ".IP\n.nf\n" + RoffCode(lines) + ".fi\n";
  }
  return out;
}

// Splits at spaces outside double quotes; there are no escapes or single quotes. inWord is kept
// apart from the word's text so that "" still counts as an argument: scan "a b" "" gives scan, a b
// and an empty word.
Result<std::vector<std::string>> SplitWords(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, inWord = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if (c == ' ' && !quoted) {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (quoted) return Fail("unbalanced quotes");
  if (inWord) words.push_back(std::move(word));
  return words;
}

}  // namespace

Result<void> CheckExample(Command& root, const std::string& path, std::string_view line) {
  auto fail = [&](const std::string& why) {
    return Fail("example " + Quote(std::string(line)) + ": " + why);
  };
  auto words = SplitWords(line);
  if (!words) return fail(words.error().Text());
  // Also guarantees the first word that begin() + 1 skips below.
  if (words->empty() || words->front() != root.Name())
    return fail("does not start with " + root.Name());
  auto found = root.Find(GuardNegativeNumbers({words->begin() + 1, words->end()}));
  if (!found) return fail(found.error().Text());
  Command& cmd = *found->first;
  // A line may name a real command and still be shown under the wrong one, for example under its
  // parent.
  if (cmd.CommandPath() != path) return fail("runs " + Quote(cmd.CommandPath()) + ", not " + path);
  if (!cmd.Runnable()) return fail("the command only groups others");
  // ParseFlags gets the inherited flags as well, since a command line may use those defined on its
  // parents.
  std::vector<const Flag*> flags = cmd.LocalFlags();
  for (const Flag* f : cmd.InheritedFlags()) flags.push_back(f);
  auto positional = ParseFlags(flags, found->second);
  if (!positional) return fail(positional.error().Text());
  if (cmd.args) {
    if (auto counted = cmd.args->Check(positional->size()); !counted) {
      return fail(counted.error().Text());
    }
  }
  return {};
}

Result<std::string> ManPage(Command& root, const ManExtras& extras) {
  std::vector<Command*> commands;
  ListedCommands(root, commands);
  if (auto ok = CheckExamples(root, commands, extras); !ok) return Fail(ok.error());
  return Header(root, commands) + Options(root) + Commands(commands) + ".SH ENVIRONMENT\n" +
         Entries(extras.environment) + ".SH FILES\n" + Entries(extras.files) + ".SH EXIT STATUS\n" +
         Entries(extras.exitStatus) + Examples(commands, extras);
}

}  // namespace kelvra::cli
