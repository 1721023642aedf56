#include "mcpclient/client_version.h"

namespace kelvra::mcpclient {

// "dev" fits the string's inline buffer: nothing is allocated, nothing can throw.
std::string clientVersion = "dev";  // NOLINT(bugprone-throwing-static-initialization)

}  // namespace kelvra::mcpclient
