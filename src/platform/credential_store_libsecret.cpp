// Credential store on systems with a Secret Service (GNOME Keyring, KWallet's
// bridge, KeePassXC...), reached through libsecret.
#ifndef _WIN32

#include "settings/credential_store.h"

#include <libsecret/secret.h>

namespace zelvo::settings {
namespace {

// The generic schema with "service" and "username" attributes, so entries are
// also visible to secret-tool and other generic clients.
const SecretSchema* password_schema() {
    // Built at the first call and kept for the life of the process, so the pointer handed to
    // libsecret stays valid. C++ makes this initialisation thread-safe.
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "org.freedesktop.Secret.Generic";
        // Lookups compare the attributes alone, so an entry that another client stored under a
        // different schema name is still found.
        s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"username", SECRET_SCHEMA_ATTRIBUTE_STRING};
        // The null name ends the attribute list.
        s.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

// D-Bus only carries valid UTF-8; anything else would be a programming error
// inside libsecret rather than a clean failure.
void check_utf8(const std::string& text, const char* what) {
    // With an explicit length, an embedded zero byte fails the check as well. Without that,
    // c_str() in the callers would silently cut the text there.
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        throw CredentialError(std::string(what) + " is not valid UTF-8");
    }
}

// Takes ownership of the error, which may be null. The message is copied before the error is
// freed, since it lives inside it.
[[noreturn]] void throw_error(GError* error) {
    std::string message = error && error->message ? error->message : "unknown Secret Service error";
    g_clear_error(&error);
    throw CredentialError(message);
}

class SecretServiceStore final : public CredentialStore {
public:
    std::optional<std::string> get_password(const std::string& service, const std::string& account) override {
        check_utf8(service, "service name");
        check_utf8(account, "account name");
        GError* error = nullptr;
        gchar* secret = secret_password_lookup_sync(password_schema(), nullptr, &error, "service", service.c_str(),
                                                    "username", account.c_str(), nullptr);
        // Must come before the null test: a null secret alone means no match, while a failed
        // lookup also returns null but sets the error.
        if (error) throw_error(error);
        if (!secret) return std::nullopt;
        std::string password(secret);
        // Wipes libsecret's buffer before releasing it, so the copy has to be made first.
        secret_password_free(secret);
        return password;
    }

    void set_password(const std::string& service, const std::string& account,
                      const std::string& password) override {
        check_utf8(service, "service name");
        check_utf8(account, "account name");
        check_utf8(password, "password");
        const std::string label = "Password for '" + account + "' on '" + service + "'";
        GError* error = nullptr;
        // An entry in the default collection with the same two attributes is updated, so setting a
        // password twice leaves the later one.
        const gboolean stored =
            secret_password_store_sync(password_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), password.c_str(),
                                       nullptr, &error, "service", service.c_str(), "username", account.c_str(),
                                       nullptr);
        // A refusal without error details still throws, with the generic text from throw_error.
        if (error || !stored) throw_error(error);
    }

    bool delete_password(const std::string& service, const std::string& account) override {
        check_utf8(service, "service name");
        check_utf8(account, "account name");
        GError* error = nullptr;
        const gboolean removed = secret_password_clear_sync(password_schema(), nullptr, &error, "service",
                                                            service.c_str(), "username", account.c_str(), nullptr);
        // False without an error means that nothing matched, which is reported to the caller and
        // not thrown.
        if (error) throw_error(error);
        return removed;
    }
};

}  // namespace

std::unique_ptr<CredentialStore> make_system_credential_store() {
    return std::make_unique<SecretServiceStore>();
}

}  // namespace zelvo::settings

#endif  // !_WIN32
