// Credential store on Windows: generic credentials of the Credential Manager,
// one per service and account, target name "<service>:<account>".
#ifdef _WIN32

#include "settings/credential_store.h"

#include <windows.h>
#include <wincred.h>

#ifdef _MSC_VER
#pragma comment(lib, "advapi32.lib")
#endif

#include <string>

namespace zelvo::settings {
namespace {

// Converts in two passes: the first call has no buffer and returns the length needed, the second
// fills it. Empty text returns early because the API gives 0 for a zero length, which would be
// taken for invalid UTF-8.
std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0);
    if (n <= 0) throw CredentialError("text is not valid UTF-8");
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

// The length -1 makes the API count the terminator: "ab" gives n = 3, and the result is cut back
// to 2. A count of 1 is empty text and 0 is a failure; both give an empty string.
std::string narrow(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(n - 1));
    return out;
}

std::string error_message(DWORD code) {
    wchar_t* buffer = nullptr;
    // Windows allocates the text itself, hence the cast pointer to a pointer and the LocalFree
    // below. Inserts are ignored because no arguments are passed for placeholders such as %1.
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    std::string message = n && buffer ? narrow(buffer) : "Windows error " + std::to_string(code);
    if (buffer) LocalFree(buffer);
    // System messages usually end in a line break, which would spoil an exception text.
    while (!message.empty() && (message.back() == '\r' || message.back() == '\n' || message.back() == ' ')) {
        message.pop_back();
    }
    return message;
}

// The lookup key for reading, writing and deleting alike; changing its form would leave entries
// already stored unfound.
std::wstring target_name(const std::string& service, const std::string& account) {
    return widen(service + ":" + account);
}

class CredentialManagerStore final : public CredentialStore {
public:
    std::optional<std::string> get_password(const std::string& service, const std::string& account) override {
        const std::wstring target = target_name(service, account);
        PCREDENTIALW credential = nullptr;
        if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
            // Read at once, before another call can overwrite it. Not found is an ordinary answer;
            // any other code throws.
            const DWORD code = GetLastError();
            if (code == ERROR_NOT_FOUND) return std::nullopt;
            throw CredentialError(error_message(code));
        }
        std::string password;
        // The blob is counted in bytes and has no terminator. An entry with an empty blob gives an
        // empty password, which differs from no entry at all.
        if (credential->CredentialBlob && credential->CredentialBlobSize > 0) {
            password.assign(reinterpret_cast<const char*>(credential->CredentialBlob),
                            credential->CredentialBlobSize);
            // Wipes the API's copy before its memory is given back.
            SecureZeroMemory(credential->CredentialBlob, credential->CredentialBlobSize);
        }
        CredFree(credential);
        return password;
    }

    void set_password(const std::string& service, const std::string& account,
                      const std::string& password) override {
        // CREDENTIALW takes non-const pointers, so these are writable copies. They must live until
        // CredWriteW returns.
        std::wstring target = target_name(service, account);
        std::wstring user = widen(account);
        std::string blob = password;  // stored as UTF-8 bytes
        CREDENTIALW credential{};
        credential.Type = CRED_TYPE_GENERIC;
        credential.TargetName = target.data();
        credential.UserName = user.data();
        credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
        credential.CredentialBlob = reinterpret_cast<LPBYTE>(blob.data());
        // Kept for the user's later logons on this computer, but not carried to others.
        credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
        // An existing credential with the same target name and type is replaced.
        const BOOL written = CredWriteW(&credential, 0);
        const DWORD code = GetLastError();
        SecureZeroMemory(blob.data(), blob.size());
        if (!written) throw CredentialError(error_message(code));
    }

    bool delete_password(const std::string& service, const std::string& account) override {
        const std::wstring target = target_name(service, account);
        if (CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0)) return true;
        const DWORD code = GetLastError();
        // Nothing to delete gives false; other failures throw.
        if (code == ERROR_NOT_FOUND) return false;
        throw CredentialError(error_message(code));
    }
};

}  // namespace

std::unique_ptr<CredentialStore> make_system_credential_store() {
    return std::make_unique<CredentialManagerStore>();
}

}  // namespace zelvo::settings

#endif  // _WIN32
