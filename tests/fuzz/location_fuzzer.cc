// Location arguments: the input's lines are the positional arguments, guarded
// as the entry guards them; NUL bytes and every other byte pass through.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/app.h"
#include "cli/location.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  for (size_t start = 0, end; start <= text.size(); start = end + 1) {
    end = std::min(text.find('\n', start), text.size());
    args.push_back(text.substr(start, end - start));
  }
  auto place = kelvra::cli::ParseLocation(kelvra::cli::GuardNegativeNumbers(args));
  if (place && !(std::abs(place->first) <= 90 && std::abs(place->second) <= 180)) std::abort();
  (void)kelvra::cli::ParseFloat64(text);
  return 0;
}
