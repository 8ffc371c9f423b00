// wincrypt.h before OpenSSL's headers, which undefine the names it takes.
#ifdef _WIN32
#include <winsock2.h>
#include <windows.h>
#include <wincrypt.h>
#endif

#include "system_store.h"

#include <optional>
#include <string>
#include <vector>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "portable.h"

namespace zelvo::test {

// Defined here so that the Windows certificate types stay out of the header.
struct SystemStoreFile::State {
#ifdef _WIN32
  HCERTSTORE store = nullptr;
  std::vector<PCCERT_CONTEXT> added;
#else
  // Empty when the variable was not set, which differs from being set to "".
  std::optional<std::string> old;
#endif
};

SystemStoreFile::SystemStoreFile(const std::filesystem::path& file) : state_(std::make_unique<State>()) {
#ifdef _WIN32
  // Leaves the store null and the list empty, so usable() is false and the destructor has nothing
  // to undo.
  if (!under_wine()) return;
  state_->store = CertOpenSystemStoreW(0, L"ROOT");
  BIO* bio = BIO_new_file(utf8(file).c_str(), "r");
  // Reads one certificate per round until the file holds no more. If the file could not be opened,
  // the loop does not run.
  while (X509* cert = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr) {
    unsigned char* der = nullptr;
    // Because der starts as null, OpenSSL allocates the buffer, which must be freed below.
    const int len = i2d_X509(cert, &der);
    PCCERT_CONTEXT added = nullptr;
    if (state_->store && len > 0 &&
        CertAddEncodedCertificateToStore(state_->store, X509_ASN_ENCODING, der, static_cast<DWORD>(len),
                                         CERT_STORE_ADD_REPLACE_EXISTING, &added))
      state_->added.push_back(added);
    OPENSSL_free(der);
    X509_free(cert);
  }
  // The read that ends the loop leaves an error in OpenSSL's queue, where later calls on this
  // thread could find it.
  ERR_clear_error();
  BIO_free(bio);
  // The program opens the store afresh: it sees only what is committed.
  if (state_->store) CertControlStore(state_->store, 0, CERT_STORE_CTRL_COMMIT, nullptr);
#else
  // Saved before the change, so the destructor can put it back.
  state_->old = get_env("SSL_CERT_FILE");
  set_env("SSL_CERT_FILE", file.c_str());
#endif
}

SystemStoreFile::~SystemStoreFile() {
#ifdef _WIN32
  for (PCCERT_CONTEXT c : state_->added) CertDeleteCertificateFromStore(c);  // also frees c
  if (state_->store) {
    CertControlStore(state_->store, 0, CERT_STORE_CTRL_COMMIT, nullptr);
    CertCloseStore(state_->store, 0);
  }
#else
  // Null removes the variable, restoring the state in which it was not set.
  set_env("SSL_CERT_FILE", state_->old ? state_->old->c_str() : nullptr);
#endif
}

bool SystemStoreFile::usable() const {
#ifdef _WIN32
  // One inserted certificate is enough.
  return !state_->added.empty();
#else
  return true;
#endif
}

}  // namespace zelvo::test
