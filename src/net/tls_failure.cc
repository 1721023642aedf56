#include "net/tls_failure.h"

namespace kelvra::net {
namespace {

// OpenSSL's X509_V_ERR_* values, which libcurl passes on unchanged.
enum VerifyResult : long {
  kUnableToGetIssuer = 2,
  kNotYetValid = 9,
  kExpired = 10,
  kDepthZeroSelfSigned = 18,
  kSelfSignedInChain = 19,
  kUnableToGetIssuerLocally = 20,
  kUnableToVerifyLeaf = 21,
};

// The host name libcurl quotes at the end of its name-mismatch texts
// ("... target host name '127.0.0.1'"), or "".
std::string QuotedHost(std::string_view detail) {
  if (detail.find("target host name") == std::string_view::npos) return "";
  auto close = detail.rfind('\'');
  if (close == std::string_view::npos || close == 0) return "";
  auto open = detail.rfind('\'', close - 1);
  if (open == std::string_view::npos) return "";
  return std::string(detail.substr(open + 1, close - open - 1));
}

}  // namespace

std::string CertificateFailureText(long verifyResult, std::string_view detail) {
  if (std::string host = QuotedHost(detail); !host.empty())
    return "tls: certificate is not valid for " + host;
  switch (verifyResult) {
    case kUnableToGetIssuer:
    case kDepthZeroSelfSigned:
    case kSelfSignedInChain:
    case kUnableToGetIssuerLocally:
    case kUnableToVerifyLeaf:
      return "tls: certificate signed by unknown authority (to trust your own, name it in "
             "SSL_CERT_FILE)";
    case kNotYetValid:
    case kExpired:
      return "tls: certificate has expired or is not yet valid";
    default:
      return std::string(detail);
  }
}

}  // namespace kelvra::net
