// Command-line flags in the GNU long/short style: --name=value, --name value,
// -n value, -nvalue, grouped boolean shorthands (-abc), "--" ending flags.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"

namespace kelvra::cli {

enum class FlagKind { Bool, String, Int };

struct Flag {
  std::string name;
  char shorthand = 0;  // 0 when the flag has no one-letter form
  std::string help;
  FlagKind kind = FlagKind::Bool;
  // Exactly one target is set, matching `kind`.
  bool* boolTarget = nullptr;
  std::string* stringTarget = nullptr;
  std::int64_t* intTarget = nullptr;
  std::string defaultText;           // the default as shown in help; empty shows none
  bool persistent = false;           // inherited by subcommands
  std::vector<std::string> choices;  // values offered by shell completion

  static Flag Bool(std::string name, char shorthand, bool* target, std::string help);
  static Flag String(std::string name, char shorthand, std::string* target, std::string help);
  static Flag Int(std::string name, char shorthand, std::int64_t* target, std::string help);

  bool TakesValue() const { return kind != FlagKind::Bool; }
  // "-p, --print" or "--json", as error texts name flags.
  std::string DisplayName() const;
  // Parses and stores `value`; the error names the flag and the value.
  Result<void> Set(const std::string& value) const;
};

// Parses the flags in `args` against `flags`, storing values through their
// targets, and returns the remaining positional arguments in order.
Result<std::vector<std::string>> ParseFlags(const std::vector<const Flag*>& flags,
                                            const std::vector<std::string>& args);

// Help lines for `flags` in name order, with the help texts aligned in one
// column three blanks after the longest flag.
std::string FlagUsages(std::vector<const Flag*> flags);

// Parses a boolean as flag values are written: 1 t T TRUE true True and
// 0 f F FALSE false False.
Result<bool> ParseBool(const std::string& text);
// Parses a 64-bit integer with an optional sign and a 0x, 0o, 0b or 0 prefix,
// underscores allowed between digits after a prefix.
Result<std::int64_t> ParseInt(const std::string& text);

}  // namespace kelvra::cli
