/*
 * Adds a help subcommand to the root; its handler resolves the arguments from the top of the tree
 * and prints the matched command's help. An unmatched path prints the topics and the root's usage,
 * yet still returns success.
 */
#include "cli/builtin_commands.h"

namespace kelvra::cli {

void AddHelpCommand(Command& root) {
  auto help = std::make_unique<Command>("help [command]", "Help about any command");
  help->longHelp = "Help provides help for any command in the application.\nSimply type " +
                   root.Name() + " help [path to command] for full details.";
  help->run = [](Command& cmd, const std::vector<std::string>& args,
                 const Context&) -> Result<void> {
    Command& top = cmd.Root();
    auto found = top.Find(args);
    if (!found || found->first == nullptr) {
      std::string topics;
      for (const auto& a : args) topics += (topics.empty() ? "`" : " `") + a + "`";
      cmd.Out().Write("Unknown help topic [" + topics + "]\n");
      top.AddBuiltinFlags();
      cmd.Out().Write(top.UsageText());
      return {};
    }
    // Must come before HelpText, which reads the flag lists at the moment it is called.
    found->first->AddBuiltinFlags();
    cmd.Out().Write(found->first->HelpText());
    return {};
  };
  root.Add(std::move(help));
}

}  // namespace kelvra::cli
