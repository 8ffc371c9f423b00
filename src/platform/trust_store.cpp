#include "platform/trust_store.h"

// wincrypt.h first: OpenSSL's headers undefine the names it takes.
#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <wincrypt.h>
#endif

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace zelvo::platform {

#ifdef _WIN32

bool load_system_trust_store(SSL_CTX* ctx) {
  HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
  if (!store) return false;
  X509_STORE* verify_store = SSL_CTX_get_cert_store(ctx);
  PCCERT_CONTEXT cert = nullptr;
  while ((cert = CertEnumCertificatesInStore(store, cert)) != nullptr) {
    const unsigned char* der = cert->pbCertEncoded;
    X509* x = d2i_X509(nullptr, &der, static_cast<long>(cert->cbCertEncoded));
    if (!x) continue;  // a certificate OpenSSL cannot parse cannot anchor a chain either
    X509_STORE_add_cert(verify_store, x);  // a duplicate is not an error worth stopping for
    X509_free(x);
  }
  CertCloseStore(store, 0);
  ERR_clear_error();
  return true;
}

#else

bool load_system_trust_store(SSL_CTX* ctx) { return SSL_CTX_set_default_verify_paths(ctx) == 1; }

#endif

}  // namespace zelvo::platform
