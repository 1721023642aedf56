#include "cli/app.h"

namespace kelvra::cli {

Result<Json> App::call(const Context&, const std::string& tool, const Json&) {
  return Fail("calling " + tool + ": the service client is not built yet");
}

}  // namespace kelvra::cli
