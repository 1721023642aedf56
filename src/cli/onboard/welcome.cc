/*
 * Builds the whole welcome screen as one string and sends it to app.Out in a single write.
 */
#include "cli/onboard/onboard.h"

#include "cli/logo/logo.h"

namespace kelvra::onboard {

void welcome(cli::App& app, const std::string& version) {
  using namespace cli::palette;
  // Logo's second argument asks for the compact form, hence the negated fit test.
  std::string out = logo::Logo(app.Color, !logo::fitsMascot(*app.Out));
  out += "\n";
  out += "  " + app.style("Welcome to Kelvra Net", creamBold) + " " +
         app.style("v" + version + " · free beta", muted) + "\n";
  out += "  " + app.style("Mould risk, weather, flood and air-quality data from Vandrel,", cream) +
         "\n";
  out += "  " + app.style("in your terminal and in your AI agent.", cream) + "\n";
  out += "\n";
  app.Out->Write(out);
}

}  // namespace kelvra::onboard
