/*
 * Builds a small certificate authority and four server certificates in memory, then writes them as
 * PEM files for tests to load. Each certificate goes through the same steps: a fresh P-256 key, a
 * request describing names and dates, signing by the CA or by itself, and a .crt and .key file
 * sharing a stem. The CA must be made first because its certificate and key sign three of the
 * others. OpenSSL objects are held in owning pointers, and a failed check throws.
 */
#include "tls_certs.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

#include "portable.h"

namespace zelvo::test {

namespace {

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

// Turns a failed OpenSSL result into an exception that names the step.
void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

KeyPtr new_key() {
  KeyPtr k(EVP_EC_gen("P-256"));
  check(k != nullptr, "key generation");
  return k;
}

// Builds the extension from OpenSSL's configuration syntax. The issuer is the certificate itself
// when it is self-signed.
void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  // States that there is no configuration database, as value strings are the sole input.
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(ext != nullptr, value);
  X509_add_ext(cert, ext, -1);
  // X509_add_ext stores a copy, so this one is still ours to free.
  X509_EXTENSION_free(ext);
}

// Filled by position in TestPki, so the order of the fields matters. The day counts are relative
// to now, and the defaults make a certificate valid from yesterday for 30 more days.
struct CertRequest {
  std::string common_name;
  std::string alt_names;  // subjectAltName value, empty for a CA
  bool ca = false;
  long not_before_days = -1;
  long not_after_days = 30;
};

// A certificate for key, signed by issuer_key (issuer == nullptr: self-signed).
CertPtr make_cert(const CertRequest& request, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key) {
  CertPtr cert(X509_new());
  check(cert != nullptr, "X509_new");
  // The field counts from zero: 2 means version 3, which extensions require.
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // Clears the top bit of the first byte, for example 0xF3 becomes 0x73.
  serial[0] &= 0x7F;  // positive
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  // Days become seconds from now: -1 gives -86400, a start one day ago, which leaves room for
  // small clock differences.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), request.not_before_days * 86400L);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), request.not_after_days * 86400L);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Zelvo Test"), -1, -1,
                             0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(request.common_name.c_str()), -1, -1, 0);
  X509* signer = issuer ? issuer : cert.get();
  // Must follow the subject entries above, because a self-signed certificate copies its own
  // subject here.
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));

  // A CA may sign certificates and nothing else; a leaf may serve TLS and needs its host names in
  // subjectAltName.
  if (request.ca) {
    add_ext(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    add_ext(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_ext(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    add_ext(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
    add_ext(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    add_ext(cert.get(), signer, NID_subject_alt_name, request.alt_names.c_str());
  }
  // Comes before the authority identifier, which is taken from the issuer's subject key
  // identifier. For a self-signed certificate that is the extension added here.
  add_ext(cert.get(), signer, NID_subject_key_identifier, "hash");
  add_ext(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
  // Signing comes last because the signature covers all the fields and extensions set above.
  check(X509_sign(cert.get(), issuer_key ? issuer_key : key, EVP_sha256()) > 0, "signing");
  return cert;
}

// Through a BIO, which takes the name as UTF-8 on every system.
void write_cert(const std::filesystem::path& path, X509* cert) {
  BIO* f = BIO_new_file(utf8(path).c_str(), "w");
  check(f != nullptr, "open cert file");
  // The result is kept so that the file is closed before a failure throws.
  const bool ok = PEM_write_bio_X509(f, cert) == 1;
  BIO_free(f);
  check(ok, "write cert");
}

void write_key(const std::filesystem::path& path, EVP_PKEY* key) {
  BIO* f = BIO_new_file(utf8(path).c_str(), "w");
  check(f != nullptr, "open key file");
  // No cipher is given, so the key is written unencrypted and loads without a password.
  const bool ok = PEM_write_bio_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  BIO_free(f);
  check(ok, "write key");
}

// The stem "leaf" gives leaf.crt and leaf.key in the folder.
CertFiles write_pair(const std::filesystem::path& dir, const char* stem, X509* cert, EVP_PKEY* key) {
  CertFiles files{dir / (std::string(stem) + ".crt"), dir / (std::string(stem) + ".key")};
  write_cert(files.cert, cert);
  write_key(files.key, key);
  return files;
}

}  // namespace

TestPki::TestPki() : dir_(make_temp_dir("zelvo-pki-")) {
  KeyPtr ca_key = new_key();
  // The CA is valid for 365 days, longer than the 30 of the leaves it signs. Its key is not
  // written to disk and is gone after the constructor.
  CertPtr ca = make_cert({"Zelvo Test CA", "", true, -1, 365}, ca_key.get(), nullptr, nullptr);
  ca_file_ = dir_ / "ca.crt";
  write_cert(ca_file_, ca.get());

  const std::string localhost = "DNS:localhost,IP:127.0.0.1";
  KeyPtr k1 = new_key();
  CertPtr leaf = make_cert({"localhost", localhost}, k1.get(), ca.get(), ca_key.get());
  leaf_ = write_pair(dir_, "leaf", leaf.get(), k1.get());

  KeyPtr k2 = new_key();
  // Has the same names as the leaf, so a client that rejects it does so for its issuer and not for
  // its host.
  CertPtr self = make_cert({"localhost", localhost}, k2.get(), nullptr, nullptr);
  self_signed_ = write_pair(dir_, "self", self.get(), k2.get());

  KeyPtr k3 = new_key();
  // Valid from 30 days ago until yesterday, with name and issuer correct, so the dates alone are
  // at fault.
  CertPtr old = make_cert({"localhost", localhost, false, -30, -1}, k3.get(), ca.get(), ca_key.get());
  expired_ = write_pair(dir_, "expired", old.get(), k3.get());

  KeyPtr k4 = new_key();
  // Dates and issuer are good here; just the name differs from localhost.
  CertPtr other = make_cert({"other.invalid", "DNS:other.invalid"}, k4.get(), ca.get(), ca_key.get());
  wrong_host_ = write_pair(dir_, "wrong_host", other.get(), k4.get());
}

TestPki::~TestPki() {
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

const TestPki& shared_test_pki() {
  // Made once even if several threads call at the same time, and destroyed at normal program exit,
  // which removes the folder.
  static TestPki pki;
  return pki;
}

}  // namespace zelvo::test
