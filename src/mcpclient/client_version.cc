#include "mcpclient/client_version.h"

namespace kelvra::mcpclient {

std::string clientVersion = "dev";

}  // namespace kelvra::mcpclient
