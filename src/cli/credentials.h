// The developer key: from KELVRA_KEY, else the OS credential store, else a
// file in the user's configuration folder.
#pragma once

#include <memory>
#include <string>

#include "base/error.h"
#include "platform/secret_store.h"

namespace kelvra::cli {

class Credentials {
 public:
  virtual ~Credentials() = default;
  virtual Result<void> Delete() = 0;
  virtual Result<std::string> Get() = 0;
  virtual Result<void> Set(const std::string& key) = 0;
};

// The credentials file: <config dir>/kelvra/credentials, or a path relative
// to the working directory when the configuration folder is unknown.
std::string credFile();

// The file-backed store: the key and a line feed, owner-only permissions.
class fileCreds final : public Credentials {
 public:
  Result<void> Delete() override;
  Result<std::string> Get() override;  // trimmed of surrounding white space
  Result<void> Set(const std::string& key) override;
};

// Layers the environment, the credential store and the file. Store errors are
// never shown: the file stands in for the store whenever it fails. A key
// holding a control character is refused, whichever place it comes from.
class keychain final : public Credentials {
 public:
  explicit keychain(std::shared_ptr<platform::SecretStore> store) : store_(std::move(store)) {}
  Result<void> Delete() override;
  Result<std::string> Get() override;
  Result<void> Set(const std::string& key) override;

 private:
  std::shared_ptr<platform::SecretStore> store_;
  fileCreds file_;
};

// The error of a missing key: "not signed in: run `kelvra login`".
const char* NotSignedInText();

}  // namespace kelvra::cli
