// Certificate checks that failed, said in a user's words rather than the TLS
// library's.
#pragma once

#include <string>
#include <string_view>

namespace kelvra::net {

// The cause of a refused server certificate, from the verification result
// (an X509_V_ERR code, 0 where the TLS library gives none) and the transfer
// library's own text (`detail`), which with Schannel names the cause, e.g.
// "tls: certificate is not valid for 127.0.0.1". Unknown causes keep `detail`.
std::string CertificateFailureText(long verifyResult, std::string_view detail);

}  // namespace kelvra::net
