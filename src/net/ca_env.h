// Certificate authorities the user names beyond the system's, for networks
// whose TLS is inspected by a company proxy with its own authority.
#pragma once

#include <string>

namespace kelvra::net {

struct CaLocations {
  std::string file;  // a PEM bundle used instead of the system bundle; "" for the default
  std::string dir;   // hashed certificate folders, ":"-separated; "" for the default
};

// Read from the environment as the curl tool and Go programs read it: the
// bundle from CURL_CA_BUNDLE, else SSL_CERT_FILE; the folders from
// SSL_CERT_DIR. Empty variables count as unset.
CaLocations UserCaLocations();

}  // namespace kelvra::net
