/*
 * Even in update mode the text is read back from disk, so a failed write shows as a missing or
 * different file, not as a match with `actual`.
 */
#include "support/golden.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kelvra::testing {

std::string Golden(const std::string& name, const std::string& actual) {
  const std::string path = KELVRA_SOURCE_DIR "/tests/golden/" + name;
  if (std::getenv("KELVRA_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(path, std::ios::binary) << actual;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("no golden file " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace kelvra::testing
