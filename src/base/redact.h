// Keeping secrets out of texts the user or a model sees.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelvra {

// The shortest run of a secret's characters taken to be a leak of it: shorter
// runs turn up by chance in ordinary text.
inline constexpr size_t kSecretRunLength = 8;

// `text` with every run of kSecretRunLength or more characters of `secret`
// replaced by "[redacted]". Letter case is ignored, and runs are also found
// where `text` writes them with JSON string escapes ("\u0041", "\/"), as an
// answer that echoes a key inside JSON does, or percent-encoded ("%5F"), as
// one that echoes a URL does.
std::string RedactSecret(std::string_view text, std::string_view secret);

// `text` with every one of `secrets` redacted; a text that holds none comes
// back as it went in, without a copy.
std::string RedactSecrets(std::string text, const std::vector<std::string>& secrets);

// `text` with the password of every URL in it replaced by "xxxxx"
// ("https://user:xxxxx@host/"); user names are kept.
std::string RedactURLPasswords(std::string_view text);

}  // namespace kelvra
