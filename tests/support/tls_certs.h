#pragma once
// Certificates made at test time with the OpenSSL API: a test CA with a leaf
// for "localhost" (and 127.0.0.1), a self-signed leaf, an expired leaf and a
// leaf for another host name, all written as PEM files into a fresh
// temporary folder that is removed with the object.
#include <filesystem>
#include <string>

namespace zelvo::test {

struct CertFiles {
  std::filesystem::path cert;  // PEM certificate
  std::filesystem::path key;   // PEM private key
};

class TestPki {
 public:
  TestPki();
  ~TestPki();
  TestPki(const TestPki&) = delete;
  TestPki& operator=(const TestPki&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  const std::filesystem::path& ca_file() const { return ca_file_; }  // the CA certificate only
  const CertFiles& leaf() const { return leaf_; }                    // localhost, signed by the CA
  const CertFiles& self_signed() const { return self_signed_; }      // localhost, its own issuer
  const CertFiles& expired() const { return expired_; }              // localhost, CA-signed, expired
  const CertFiles& wrong_host() const { return wrong_host_; }        // other.invalid, CA-signed

 private:
  std::filesystem::path dir_;
  std::filesystem::path ca_file_;
  CertFiles leaf_, self_signed_, expired_, wrong_host_;
};

// One TestPki for the whole test run (made on first use).
const TestPki& shared_test_pki();

}  // namespace zelvo::test
