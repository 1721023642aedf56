/*
 * Assembles the system prompt from a fixed introduction, then the server's guidance, then the
 * skills in the order given.
 */
#include "agent/agent.h"

namespace kelvra::agent {

std::string SystemPrompt(const std::string& guidance, const std::vector<std::string>& skills) {
  std::string prompt =
      "You are Kelvra Net, Vandrel's terminal assistant for mould risk and building dampness.\n"
      "Always use the Vandrel tools for numbers; never invent data. If the user names a place "
      "without "
      "coordinates, use the approximate coordinates of a well-known place by that name and say "
      "they are "
      "approximate.\n"
      "Answer in plain language, briefly, with the key numbers first. Mention the data's limits "
      "(decision "
      "support, not a medical, laboratory or inspection result). Do not repeat the source credits: "
      "the app "
      "prints them after your answer.\n";
  // Empty guidance leaves out its heading too.
  if (!guidance.empty()) prompt += "\nServer guidance:\n" + guidance + "\n";
  // Each skill gets a heading of its own; its text goes in unchanged, and an empty skill still
  // adds the heading.
  for (const std::string& skill : skills) prompt += "\nSkill:\n" + skill + "\n";
  return prompt;
}

}  // namespace kelvra::agent
