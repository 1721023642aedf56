// The Windows generic-credential store (Credential Manager). One entry per
// (service, user): its target name is "service:user", its user name the user,
// its blob the secret's bytes exactly as given.
#include "platform/secret_store.h"
#include "platform/wide_windows.h"

// Needs windows.h first.
#include <wincred.h>

namespace kelvra::platform {
namespace {

std::wstring TargetName(const std::string& service, const std::string& user) {
  return Widen(service + ":" + user);
}

Error StoreError(const char* action, DWORD code) {
  if (code == ERROR_NOT_FOUND) return Error("secret not found");
  return Error(std::string("credential store ") + action + ": " + WindowsErrorText(code));
}

class CredentialManager : public SecretStore {
 public:
  Result<std::string> Get(const std::string& service, const std::string& user) override {
    PCREDENTIALW cred = nullptr;
    if (!CredReadW(TargetName(service, user).c_str(), CRED_TYPE_GENERIC, 0, &cred))
      return Fail(StoreError("read", GetLastError()));
    std::string secret(reinterpret_cast<const char*>(cred->CredentialBlob),
                       cred->CredentialBlobSize);
    CredFree(cred);
    return secret;
  }

  Result<void> Set(const std::string& service, const std::string& user,
                   const std::string& secret) override {
    // The system's limit, checked here too since not every implementation
    // of the store enforces it.
    if (secret.size() > CRED_MAX_CREDENTIAL_BLOB_SIZE)
      return Fail("credential store write: the secret is too large");
    std::wstring target = TargetName(service, user);
    std::wstring userName = Widen(user);
    CREDENTIALW cred{};
    cred.Type = CRED_TYPE_GENERIC;
    cred.TargetName = target.data();
    cred.UserName = userName.data();
    cred.CredentialBlobSize = static_cast<DWORD>(secret.size());
    cred.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(secret.data()));
    cred.Persist = CRED_PERSIST_LOCAL_MACHINE;
    if (!CredWriteW(&cred, 0)) return Fail(StoreError("write", GetLastError()));
    return {};
  }

  Result<void> Delete(const std::string& service, const std::string& user) override {
    if (!CredDeleteW(TargetName(service, user).c_str(), CRED_TYPE_GENERIC, 0))
      return Fail(StoreError("delete", GetLastError()));
    return {};
  }
};

}  // namespace

std::unique_ptr<SecretStore> NewSystemSecretStore() {
  return std::make_unique<CredentialManager>();
}

}  // namespace kelvra::platform
