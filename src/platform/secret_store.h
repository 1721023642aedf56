// The operating system's credential store, addressed by (service, user).
#pragma once

#include <memory>
#include <string>

#include "base/error.h"

namespace kelvra::platform {

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // The secret stored for (service, user), exactly as it was given to Set.
  // Fails when there is no entry or the store cannot be used.
  virtual Result<std::string> Get(const std::string& service, const std::string& user) = 0;
  // Stores `secret` for (service, user), replacing any earlier one.
  virtual Result<void> Set(const std::string& service, const std::string& user,
                           const std::string& secret) = 0;
  // Removes the entry for (service, user); fails when there is none.
  virtual Result<void> Delete(const std::string& service, const std::string& user) = 0;
};

// The system store: the Secret Service over D-Bus (libsecret, loaded on first
// use so commands that never touch secrets do not pay for it). Every call is
// bounded in time and never prompts the user; when there is no session bus,
// no service, or the keyring is locked, calls fail with an error whose text
// begins "secret store unavailable".
std::unique_ptr<SecretStore> NewSystemSecretStore();

}  // namespace kelvra::platform
