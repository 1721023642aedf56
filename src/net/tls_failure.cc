#include "net/tls_failure.h"

#include <array>

namespace kelvra::net {
namespace {

enum class Cause { kOther, kUnknownAuthority, kDates, kRevoked };

// OpenSSL's X509_V_ERR_* values, which libcurl passes on unchanged.
enum VerifyResult : long {
  kUnableToGetIssuer = 2,
  kNotYetValid = 9,
  kExpired = 10,
  kDepthZeroSelfSigned = 18,
  kSelfSignedInChain = 19,
  kUnableToGetIssuerLocally = 20,
  kUnableToVerifyLeaf = 21,
  kRevoked = 23,
};

Cause OpenSslCause(long verifyResult) {
  switch (verifyResult) {
    case kUnableToGetIssuer:
    case kDepthZeroSelfSigned:
    case kSelfSignedInChain:
    case kUnableToGetIssuerLocally:
    case kUnableToVerifyLeaf:
      return Cause::kUnknownAuthority;
    case kNotYetValid:
    case kExpired:
      return Cause::kDates;
    case kRevoked:
      return Cause::kRevoked;
    default:
      return Cause::kOther;
  }
}

// The names Schannel's failures go by in libcurl's texts: the chain check's
// flags where libcurl checks a CA file itself, the handshake's errors where
// Windows checks against its own store.
struct SchannelName {
  std::string_view name;
  Cause cause;
};
constexpr std::array<SchannelName, 10> kSchannelNames = {{
    {"CERT_TRUST_IS_REVOKED", Cause::kRevoked},
    {"CRYPT_E_REVOKED", Cause::kRevoked},
    {"CERT_TRUST_IS_PARTIAL_CHAIN", Cause::kUnknownAuthority},
    {"CERT_TRUST_IS_UNTRUSTED_ROOT", Cause::kUnknownAuthority},
    {"SEC_E_UNTRUSTED_ROOT", Cause::kUnknownAuthority},
    {"CERT_E_UNTRUSTEDROOT", Cause::kUnknownAuthority},
    {"CERT_E_CHAINING", Cause::kUnknownAuthority},
    {"CERT_TRUST_IS_NOT_TIME_VALID", Cause::kDates},
    {"SEC_E_CERT_EXPIRED", Cause::kDates},
    {"CERT_E_EXPIRED", Cause::kDates},
}};

Cause SchannelCause(std::string_view detail) {
  for (const SchannelName& known : kSchannelNames) {
    if (detail.contains(known.name)) return known.cause;
  }
  return Cause::kOther;
}

// The text between `open` and the `close` that ends `detail` after `marker`.
std::string Enclosed(std::string_view detail, std::string_view marker, char open, char close) {
  auto at = detail.find(marker);
  if (at == std::string_view::npos) return "";
  auto start = detail.find(open, at + marker.size());
  auto end = start == std::string_view::npos ? start : detail.find(close, start + 1);
  if (end == std::string_view::npos) return "";
  return std::string(detail.substr(start + 1, end - start - 1));
}

// The host name a name-mismatch text quotes: OpenSSL's ("... target host
// name '127.0.0.1'") or Schannel's ("... connection hostname (localhost)
// against ..."), or "".
std::string MismatchedHost(std::string_view detail) {
  std::string host = Enclosed(detail, "target host name", '\'', '\'');
  return host.empty() ? Enclosed(detail, "connection hostname", '(', ')') : host;
}

}  // namespace

std::string CertificateFailureText(long verifyResult, std::string_view detail) {
  if (std::string host = MismatchedHost(detail); !host.empty())
    return "tls: certificate is not valid for " + host;
  Cause cause = OpenSslCause(verifyResult);
  if (cause == Cause::kOther) cause = SchannelCause(detail);
  switch (cause) {
    case Cause::kUnknownAuthority:
      return "tls: certificate signed by unknown authority (to trust your own, name it in "
             "SSL_CERT_FILE)";
    case Cause::kDates:
      return "tls: certificate has expired or is not yet valid";
    case Cause::kRevoked:
      return "tls: certificate has been revoked";
    case Cause::kOther:
      break;
  }
  return std::string(detail);
}

}  // namespace kelvra::net
