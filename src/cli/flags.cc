/*
 * Parses command-line flags into variables that the commands own, and lays out their help text.
 * Flag's factory functions tie a flag to a target pointer. ParseFlags then walks the arguments:
 * each flag it meets goes through Flag::Set, which converts the text and writes to the target, and
 * the remaining words are returned as positional arguments. Targets must therefore outlive both
 * the flags and the parse. Parsing ends at the first error, with the flags before it already
 * stored.
 */
#include "cli/flags.h"

#include <algorithm>
#include <limits>

#include "base/quote.h"

namespace kelvra::cli {

namespace {

Flag Base(std::string name, char shorthand, std::string help, FlagKind kind) {
  Flag f;
  f.name = std::move(name);
  f.shorthand = shorthand;
  f.help = std::move(help);
  f.kind = kind;
  return f;
}

}  // namespace

Flag Flag::Bool(std::string name, char shorthand, bool* target, std::string help) {
  Flag f = Base(std::move(name), shorthand, std::move(help), FlagKind::Bool);
  f.boolTarget = target;
  return f;
}

Flag Flag::String(std::string name, char shorthand, std::string* target, std::string help) {
  Flag f = Base(std::move(name), shorthand, std::move(help), FlagKind::String);
  f.stringTarget = target;
  // The default shown in the help is whatever the target holds at this moment, so it must be set
  // before the flag is made. An empty string shows no default, nor does a zero in Int.
  if (!target->empty()) f.defaultText = Quote(*target);
  return f;
}

Flag Flag::Int(std::string name, char shorthand, std::int64_t* target, std::string help) {
  Flag f = Base(std::move(name), shorthand, std::move(help), FlagKind::Int);
  f.intTarget = target;
  if (*target != 0) f.defaultText = std::to_string(*target);
  return f;
}

std::string Flag::DisplayName() const {
  if (shorthand != 0) return std::string("-") + shorthand + ", --" + name;
  return "--" + name;
}

// Accepts just these spellings; "yes" or "tRUE" is an error, not false.
Result<bool> ParseBool(const std::string& text) {
  static const char* const kTrue[] = {"1", "t", "T", "TRUE", "true", "True"};
  static const char* const kFalse[] = {"0", "f", "F", "FALSE", "false", "False"};
  for (const char* t : kTrue) {
    if (text == t) return true;
  }
  for (const char* f : kFalse) {
    if (text == f) return false;
  }
  return Fail("strconv.ParseBool: parsing " + Quote(text) + ": invalid syntax");
}

namespace {

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  // Larger than every base in use, so the caller's `d >= base` test refuses the character.
  return 99;
}

// Splits off the base prefix; `underscores` tells whether digits may be
// separated by underscores (only after an explicit prefix).
int TakeBase(std::string_view& digits, bool& underscores) {
  underscores = false;
  if (digits.size() >= 2 && digits[0] == '0') {
    // Setting this bit turns an upper-case letter into lower case, so "0X1F" and "0x1F" are read
    // alike.
    char p = static_cast<char>(digits[1] | 0x20);
    int base = p == 'x' ? 16 : p == 'o' ? 8 : p == 'b' ? 2 : 0;
    if (base != 0) {
      digits.remove_prefix(2);
      underscores = true;
      return base;
    }
    // A leading zero alone means octal: "017" is 15, and "08" fails because 8 is not an octal
    // digit. A single "0" is too short to get here and is read as decimal.
    digits.remove_prefix(1);
    underscores = true;
    return 8;
  }
  return 10;
}

}  // namespace

// Reads the size of the number as unsigned and applies the sign last, so that the lowest 64-bit
// value can be parsed as well. The sign is taken off before the base prefix: "-0x10" gives -16.
Result<std::int64_t> ParseInt(const std::string& text) {
  auto syntax = [&] {
    return Fail("strconv.ParseInt: parsing " + Quote(text) + ": invalid syntax");
  };
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  bool underscores = false;
  int base = TakeBase(s, underscores);
  if (s.empty()) return syntax();
  unsigned long long value = 0;
  // Starting as true makes an underscore before the first digit an error. "0x1_F" is accepted;
  // "0x_1F", "0x1__F" and "0x1F_" are not.
  bool overflow = false, lastUnderscore = true;
  for (char c : s) {
    if (c == '_' && underscores && !lastUnderscore) {
      lastUnderscore = true;
      continue;
    }
    int d = DigitValue(c);
    if (d >= base) return syntax();
    lastUnderscore = false;
    // Tests for overflow before multiplying, as the product would wrap unnoticed. The loop goes on
    // afterwards so that a bad character further along is still reported as a syntax error, not as
    // a range error.
    if (value > (std::numeric_limits<unsigned long long>::max() - d) / base)
      overflow = true;
    else
      value = value * base + d;
  }
  if (!s.empty() && lastUnderscore) return syntax();
  // The negative side reaches one further: -9223372036854775808 is accepted, the same digits
  // without the sign are out of range.
  const unsigned long long limit = negative ? 1ULL << 63 : (1ULL << 63) - 1;
  if (overflow || value > limit) {
    return Fail("strconv.ParseInt: parsing " + Quote(text) + ": value out of range");
  }
  // Negating while still unsigned wraps around instead of overflowing: 0 - 5 becomes 2^64 - 5,
  // which converts to -5.
  return negative ? static_cast<std::int64_t>(0 - value) : static_cast<std::int64_t>(value);
}

// Const because it changes the target, not the flag. The target is written only after the text has
// been converted, so a bad value leaves the earlier one in place.
Result<void> Flag::Set(const std::string& value) const {
  Result<void> stored;
  switch (kind) {
    case FlagKind::Bool:
      if (auto b = ParseBool(value))
        *boolTarget = *b;
      else
        stored = Fail(b.error());
      break;
    case FlagKind::String:
      *stringTarget = value;
      break;
    case FlagKind::Int:
      if (auto i = ParseInt(value))
        *intTarget = *i;
      else
        stored = Fail(i.error());
      break;
  }
  if (!stored) {
    return Fail("invalid argument " + Quote(value) + " for " + Quote(DisplayName()) +
                " flag: " + stored.error().Text());
  }
  return {};
}

namespace {

// Holds the state of a single parse. It refers to the caller's flag list without copying it, and
// Run moves the positional words out, so an instance serves one call.
class Parser {
 public:
  explicit Parser(const std::vector<const Flag*>& flags) : flags_(flags) {}

  Result<std::vector<std::string>> Run(const std::vector<std::string>& args) {
    for (size_t i = 0; i < args.size(); ++i) {
      const std::string& s = args[i];
      // An empty argument and a lone "-" are ordinary words, not flags.
      if (s.size() < 2 || s[0] != '-') {
        positional_.push_back(s);
      } else if (s == "--") {
        // "--" itself is dropped and everything after it is positional, even words that begin with
        // a dash. This test must precede the next one, which would hand "--" to Long as a flag
        // without a name.
        positional_.insert(positional_.end(), args.begin() + static_cast<long>(i) + 1, args.end());
        break;
      } else if (auto r = s[1] == '-' ? Long(s, args, i) : Shorts(s, args, i); !r) {
        return Fail(r.error());
      }
    }
    return std::move(positional_);
  }

 private:
  const Flag* ByName(std::string_view name) const {
    for (const Flag* f : flags_) {
      if (f->name == name) return f;
    }
    return nullptr;
  }

  const Flag* ByShorthand(char c) const {
    for (const Flag* f : flags_) {
      if (f->shorthand == c) return f;
    }
    return nullptr;
  }

  static Result<void> Store(const Flag& flag, const std::string& value) { return flag.Set(value); }

  // Handles one "--name" argument. The index is taken by reference because a value in the next
  // argument is used up here, and Run must then skip it.
  Result<void> Long(const std::string& s, const std::vector<std::string>& args, size_t& i) {
    std::string_view name = std::string_view(s).substr(2);
    if (name.empty() || name[0] == '-' || name[0] == '=') return Fail("bad flag syntax: " + s);
    auto eq = name.find('=');
    // With no "=", eq is npos and substr takes the whole rest. "--days=3" gives the name "days"
    // and the value "3"; later equals signs stay in the value.
    const Flag* flag = ByName(name.substr(0, eq));
    if (flag == nullptr) return Fail("unknown flag: --" + std::string(name.substr(0, eq)));
    if (eq != std::string_view::npos) return Store(*flag, std::string(name.substr(eq + 1)));
    // A flag without a value never looks at the next word, so turning it off needs the "=false"
    // form.
    if (!flag->TakesValue()) return Store(*flag, "true");
    if (i + 1 >= args.size()) return Fail("flag needs an argument: " + s);
    // The next argument is taken as it stands, even if it looks like a flag.
    return Store(*flag, args[++i]);
  }

  // One or more one-letter flags after a single dash, e.g. -p "question" or -vh.
  Result<void> Shorts(const std::string& s, const std::vector<std::string>& args, size_t& i) {
    std::string_view rest = std::string_view(s).substr(1);
    while (!rest.empty()) {
      char c = rest[0];
      const Flag* flag = ByShorthand(c);
      if (flag == nullptr) {
        return Fail("unknown shorthand flag: " + QuoteChar(c) + " in -" + std::string(rest));
      }
      std::string value;
      // The order of these cases decides how a cluster is read. With v a switch and p taking a
      // value, "-vp hi" sets v, then gives p "hi"; "-phi" gives p "hi" from the same word, and
      // "-p=hi" does so without the equals sign.
      if (rest.size() > 2 && rest[1] == '=') {
        value = rest.substr(2);
        rest = {};
      } else if (!flag->TakesValue()) {
        value = "true";
        rest.remove_prefix(1);
      } else if (rest.size() > 1) {
        value = rest.substr(1);
        rest = {};
      } else if (i + 1 < args.size()) {
        value = args[++i];
        rest = {};
      } else {
        return Fail("flag needs an argument: " + QuoteChar(c) + " in -" + std::string(rest));
      }
      // Each letter is stored as it is read, so an unknown letter later in the cluster does not
      // undo those before it.
      if (auto r = Store(*flag, value); !r) return r;
    }
    return {};
  }

  const std::vector<const Flag*>& flags_;
  std::vector<std::string> positional_;
};

}  // namespace

Result<std::vector<std::string>> ParseFlags(const std::vector<const Flag*>& flags,
                                            const std::vector<std::string>& args) {
  return Parser(flags).Run(args);
}

// Takes the list by value, so sorting leaves the caller's order alone. The first pass builds the
// left column and finds its greatest width, the second adds the help texts.
std::string FlagUsages(std::vector<const Flag*> flags) {
  std::sort(flags.begin(), flags.end(),
            [](const Flag* a, const Flag* b) { return a->name < b->name; });
  std::vector<std::string> heads;
  size_t widest = 0;
  for (const Flag* f : flags) {
    // Both forms put eight characters before the name, so long names line up with or without a
    // shorthand.
    std::string head =
        f->shorthand ? std::string("  -") + f->shorthand + ", --" + f->name : "      --" + f->name;
    if (f->kind == FlagKind::String) head += " string";
    if (f->kind == FlagKind::Int) head += " int";
    widest = std::max(widest, head.size());
    heads.push_back(std::move(head));
  }
  std::string out;
  for (size_t k = 0; k < flags.size(); ++k) {
    out += heads[k];
    // Leaves three spaces after the widest head: if that is 14 long, a head of 10 gets 7 spaces.
    out.append(widest - heads[k].size() + 3, ' ');
    out += flags[k]->help;
    if (!flags[k]->defaultText.empty()) out += " (default " + flags[k]->defaultText + ")";
    out += '\n';
  }
  return out;
}

}  // namespace kelvra::cli
