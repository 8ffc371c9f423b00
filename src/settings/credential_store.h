#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace zelvo::settings {

// Service name of the program's entries in the system credential store.
inline constexpr const char* KEYRING_SERVICE = "ZelvoMessenger";

// The credential store could not be reached or refused the operation;
// what() is the store's own error text.
struct CredentialError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Secrets addressed by service name and account name.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // The stored secret, or nullopt when there is no entry.
    virtual std::optional<std::string> get_password(const std::string& service, const std::string& account) = 0;
    // Creates or replaces the entry.
    virtual void set_password(const std::string& service, const std::string& account,
                              const std::string& password) = 0;
    // True when an entry was removed, false when there was none.
    virtual bool delete_password(const std::string& service, const std::string& account) = 0;
};

// The operating system's store: libsecret (Secret Service over D-Bus) on Linux,
// Credential Manager on Windows.
std::unique_ptr<CredentialStore> make_system_credential_store();

// Process-wide store used by load_user_config and save_user_config; the system
// store unless replaced.
CredentialStore& credential_store();
// Replaces the process-wide store (tests); nullptr goes back to the system
// store. Returns the previous one.
std::shared_ptr<CredentialStore> set_credential_store(std::shared_ptr<CredentialStore> store);

}  // namespace zelvo::settings
