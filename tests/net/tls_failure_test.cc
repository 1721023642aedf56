// Refused certificates in plain words, from OpenSSL's verification results
// and from the texts libcurl writes for Schannel.
#include <gtest/gtest.h>

#include "net/tls_failure.h"

namespace kelvra::net {
namespace {

// A self-signed certificate (18), a missing issuer (20), a partial chain and an untrusted root
// share this text, since the remedy it names is the same for them.
const std::string kUnknownAuthority =
    "tls: certificate signed by unknown authority (to trust your own, name it in SSL_CERT_FILE)";
// One text for too early and too late, because Schannel's CERT_TRUST_IS_NOT_TIME_VALID does not
// say which of the two it was.
const std::string kDates = "tls: certificate has expired or is not yet valid";
// Reached from OpenSSL's result 23 and from two Schannel spellings, CERT_TRUST_IS_REVOKED and
// CRYPT_E_REVOKED.
const std::string kRevoked = "tls: certificate has been revoked";

TEST(CertificateFailureText, NamesTheCauseWhateverTheTlsLibrary) {
  struct Case {
    long verifyResult;
    std::string detail;
    std::string text;
  } cases[] = {
      // OpenSSL, by verification result.
      {20, "SSL certificate problem: unable to get local issuer certificate", kUnknownAuthority},
      {18, "SSL certificate problem: self-signed certificate", kUnknownAuthority},
      {10, "SSL certificate problem: certificate has expired", kDates},
      {23, "SSL certificate problem: certificate revoked", kRevoked},
      {0, "SSL: no alternative certificate subject name matches target host name '127.0.0.1'",
       "tls: certificate is not valid for 127.0.0.1"},
      // Schannel, libcurl checking a CA file itself.
      {0, "schannel: CertGetCertificateChain trust error CERT_TRUST_IS_REVOKED", kRevoked},
      {0, "schannel: CertGetCertificateChain trust error CERT_TRUST_IS_PARTIAL_CHAIN",
       kUnknownAuthority},
      {0, "schannel: CertGetCertificateChain trust error CERT_TRUST_IS_UNTRUSTED_ROOT",
       kUnknownAuthority},
      {0, "schannel: CertGetCertificateChain trust error CERT_TRUST_IS_NOT_TIME_VALID", kDates},
      {0,
       "schannel: CertGetNameString() failed to match connection hostname (localhost) against "
       "server certificate names",
       "tls: certificate is not valid for localhost"},
      // Schannel, Windows checking against its own store.
      {0,
       "schannel: next InitializeSecurityContext failed: CRYPT_E_REVOKED (0x80092010) - The "
       "certificate is revoked",
       kRevoked},
      {0,
       "schannel: next InitializeSecurityContext failed: SEC_E_UNTRUSTED_ROOT (0x80090325) - The "
       "certificate chain was issued by an authority that is not trusted",
       kUnknownAuthority},
      {0,
       "schannel: next InitializeSecurityContext failed: SEC_E_CERT_EXPIRED (0x80090328) - The "
       "received certificate has expired",
       kDates},
      // Anything else keeps the library's words.
      {1, "OpenSSL/3.0.11: error:0A00010B:SSL routines::wrong version number",
       "OpenSSL/3.0.11: error:0A00010B:SSL routines::wrong version number"},
      {0, "schannel: failed to receive handshake, SSL/TLS connection failed",
       "schannel: failed to receive handshake, SSL/TLS connection failed"},
  };
  // The detail labels a failing row, because many rows share the result 0.
  for (const Case& c : cases)
    EXPECT_EQ(CertificateFailureText(c.verifyResult, c.detail), c.text) << c.detail;
}

}  // namespace
}  // namespace kelvra::net
