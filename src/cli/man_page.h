// The manual page, written from the command tree at build time so that it
// says what --help says: every command with its help text and flags, plus the
// parts --help has no room for (environment, files, exit status, examples).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cli/command.h"

namespace kelvra::cli {

struct ManEntry {
  std::string term;  // set in bold: a variable name, a path, an exit status
  std::string text;
};

// What the tree does not hold.
struct ManExtras {
  std::vector<ManEntry> environment;
  std::vector<ManEntry> files;
  std::vector<ManEntry> exitStatus;
  // Examples for commands whose help shows none: the term is the command path
  // ("kelvra weather"), the text one command line per line, as in
  // `Command::example`.
  std::vector<ManEntry> examples;
};

// kelvra's own environment variables, files, exit statuses and examples.
ManExtras KelvraManExtras();

// The roff source of the section-1 page for `root`. Fails when an example
// no longer fits the tree (unknown command or flag, wrong argument count) or
// names a command that has examples of its own.
Result<std::string> ManPage(Command& root, const ManExtras& extras);

// Checks one example command line (program name first, double quotes group
// words) against the tree: it must reach the command at `path` and pass its
// flag parsing and argument rule.
Result<void> CheckExample(Command& root, const std::string& path, std::string_view line);

// `text` as filled roff body text: escapes, non-ASCII as \[uXXXX], lines
// that would read as requests made safe, a dash that starts a word as a
// minus sign, an empty line as a paragraph break.
std::string RoffText(std::string_view text);
// Command lines, one per line: like RoffText, but every dash is a minus sign
// and quotes stay plain, so that copied lines work in a shell.
std::string RoffCode(std::string_view text);
// One line as a quoted macro argument.
std::string RoffArgument(std::string_view text);

}  // namespace kelvra::cli
