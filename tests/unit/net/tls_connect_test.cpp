/*
 * Checks when create_secure_socket gives a verified TLS session, a plain session or an error. The
 * connecting tests start a loopback server with a chosen certificate, or with none for a server
 * without TLS, and compare what the client got with the connections, handshakes, SNI names and
 * lines the server counted. A fallback to plain shows up as a second connection, so the count from
 * settle carries much of the proof. The host memory ties sessions together: a verified TLS session
 * is remembered by host and port, and that entry later forbids a plain one.
 */
#include "net/secure_socket.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <vector>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "portable.h"
#include "system_store.h"
#include "tls_certs.h"
#include "tls_server.h"

using namespace zelvo::net;
using zelvo::test::CertFiles;
using zelvo::test::LoopbackServer;
using zelvo::test::LoopbackServerOptions;
using zelvo::test::ServerConn;
using zelvo::test::shared_test_pki;
using zelvo::test::SystemStoreFile;

namespace {

// Answers every line with "echo: " and the line, until end of stream.
void echo(ServerConn& c) {
  std::string line;
  while (c.read_line(line)) c.write("echo: " + line + "\n");
}

// The last value is the port, where 0 leaves the choice to the system; tests read the result from
// server.port().
LoopbackServerOptions tls_with(const CertFiles& cert) { return {cert, true, 0}; }

// An empty cafile path becomes an empty string, which stands for a configuration that names no CA
// file.
ServerEndpoint endpoint(const LoopbackServer& server, const std::filesystem::path& cafile,
                        std::string host = "localhost") {
  return {std::move(host), server.port(), zelvo::test::utf8(cafile)};
}

// A failed ASSERT_TRUE leaves only this function; the calling test goes on.
void expect_echo(Connection& conn) {
  conn.send_line("hello");
  std::string line;
  ASSERT_TRUE(conn.read_line(line));
  EXPECT_EQ(line, "echo: hello");
}

TEST(NetTls, TrustedThroughCafileIsEncryptedAndSendsSni) {
  const auto& pki = shared_test_pki();
  LoopbackServer server(tls_with(pki.leaf()), echo);
  InMemoryTlsHostMemory memory;
  auto conn = create_secure_socket(endpoint(server, pki.ca_file()), &memory);
  EXPECT_TRUE(conn->is_tls());
  expect_echo(*conn);
  conn->close();
  EXPECT_EQ(server.sni(), std::vector<std::string>{"localhost"});
  EXPECT_TRUE(memory.known("localhost", server.port()));
  // Host names are matched without regard to case, and the port is part of the key: the next port
  // on the same host is still unknown.
  EXPECT_TRUE(memory.known("LocalHost", server.port()));
  EXPECT_FALSE(memory.known("localhost", static_cast<std::uint16_t>(server.port() + 1)));
  EXPECT_EQ(server.settle(), 1);
}

// The leaf certificate used for "localhost" must also be valid for the address 127.0.0.1. Passing
// nullptr shows that the host memory is optional.
TEST(NetTls, IpAddressIsCheckedAgainstTheCertificate) {
  const auto& pki = shared_test_pki();
  LoopbackServer server(tls_with(pki.leaf()), echo);
  auto conn = create_secure_socket(endpoint(server, pki.ca_file(), "127.0.0.1"), nullptr);
  EXPECT_TRUE(conn->is_tls());
  expect_echo(*conn);
}

// The certificate is a pointer to a TestPki getter, so a table row can name one without holding
// the certificate itself.
struct VerifyCase {
  const char* name;
  const CertFiles& (zelvo::test::TestPki::*cert)() const;
  bool missing_cafile;
  const char* error;
};

// Every verification failure is an error: no retry, no plain connection, and
// the host is not remembered as a TLS host.
TEST(NetTls, VerificationFailuresAreErrorsWithoutRetry) {
  const VerifyCase cases[] = {
      {"cafile missing: system store does not know the test CA", &zelvo::test::TestPki::leaf, true,
       "certificate verify failed: unable to get local issuer certificate"},
      {"self-signed leaf not in cafile", &zelvo::test::TestPki::self_signed, false,
       "certificate verify failed: self-signed certificate"},
      {"expired", &zelvo::test::TestPki::expired, false, "certificate verify failed: certificate has expired"},
      {"wrong host name", &zelvo::test::TestPki::wrong_host, false, "certificate verify failed: hostname mismatch"},
  };
  const auto& pki = shared_test_pki();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The brackets around pki.*c.cert are needed because a call binds more tightly than the .*
    // operator.
    LoopbackServer server(tls_with((pki.*c.cert)()), echo);
    InMemoryTlsHostMemory memory;
    // The missing file is a path in the PKI directory that nothing creates, which leaves the
    // decision to the system store.
    const std::string cafile = c.missing_cafile ? (pki.dir() / "no-such-ca.pem").string() : pki.ca_file().string();
    try {
      create_secure_socket(endpoint(server, cafile), &memory);
      ADD_FAILURE() << "connected";
    } catch (const NetError& e) {
      // The whole message is compared, including the reason worded by the TLS library, so a change
      // in that wording fails the test.
      EXPECT_EQ(std::string(e.what()), c.error);
    }
    EXPECT_EQ(server.settle(), 1) << "exactly one connection";
    // The client gives up on the certificate, so the connection is counted but the server never
    // completes a handshake.
    EXPECT_EQ(server.handshakes(), 0);
    EXPECT_TRUE(server.lines().empty());
    EXPECT_FALSE(memory.known("localhost", server.port()));
  }
}

// Without a cafile the system store alone decides: a server whose CA it
// holds verifies, others fail with the verification error.
TEST(NetTls, WithoutCafileTheSystemStoreDecides) {
  using zelvo::test::TestPki;
  const auto& pki = shared_test_pki();
  struct Case {
    const char* name;
    std::filesystem::path store;
    const CertFiles& (TestPki::*server_cert)() const;
    const char* error;  // null: verifies
  };
  const Case cases[] = {
      {"CA in the store", pki.ca_file(), &TestPki::leaf, nullptr},
      {"CA not in the store", pki.self_signed().cert, &TestPki::leaf,
       "certificate verify failed: unable to get local issuer certificate"},
      {"self-signed server, not in the store", pki.ca_file(), &TestPki::self_signed,
       "certificate verify failed: self-signed certificate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Must be set up before create_secure_socket runs, since this store decides whether the server
    // verifies.
    SystemStoreFile system_store(c.store);
    ZELVO_REQUIRE_SYSTEM_STORE(system_store);
    LoopbackServer server(tls_with((pki.*c.server_cert)()), echo);
    InMemoryTlsHostMemory memory;
    try {
      auto conn = create_secure_socket(endpoint(server, ""), &memory);
      // Reached only if the connection succeeded, so a case that expects an error fails here.
      EXPECT_EQ(c.error, nullptr) << "connected";
      EXPECT_TRUE(conn->is_tls());
      expect_echo(*conn);
      conn->close();
      EXPECT_TRUE(memory.known("localhost", server.port()));
    } catch (const NetError& e) {
      // A case that should verify has a null error. Comparing with an empty text instead makes an
      // unexpected exception fail and prints its message.
      EXPECT_STREQ(e.what(), c.error ? c.error : "");
      EXPECT_FALSE(memory.known("localhost", server.port()));
    }
    EXPECT_EQ(server.settle(), 1) << "no plain retry";
  }
}

// A cafile that does not exist is passed over silently and the system store
// verifies the server; here the system store is made to hold the test CA.
TEST(NetTls, MissingCafileVerifiesThroughTheSystemStore) {
  const auto& pki = shared_test_pki();
  SystemStoreFile system_store(pki.ca_file());
  ZELVO_REQUIRE_SYSTEM_STORE(system_store);
  LoopbackServer server(tls_with(pki.leaf()), echo);
  InMemoryTlsHostMemory memory;
  auto conn = create_secure_socket(endpoint(server, (pki.dir() / "no-such-ca.pem").string()), &memory);
  EXPECT_TRUE(conn->is_tls());
  expect_echo(*conn);
  conn->close();
  EXPECT_EQ(server.sni(), std::vector<std::string>{"localhost"});
  EXPECT_TRUE(memory.known("localhost", server.port())) << "a verified TLS session";
  EXPECT_EQ(server.settle(), 1) << "no plain retry";
}

// Unlike a missing CA file, one that exists but holds no certificate is an error. It is raised
// before any connection is made, so the server counts 0.
TEST(NetTls, UnloadableCafileFailsTheConnection) {
  const auto& pki = shared_test_pki();
  const auto bad = pki.dir() / "garbage.pem";
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // client reads it.
  std::ofstream(bad) << "not a certificate\n";
  LoopbackServer server(tls_with(pki.leaf()), echo);
  try {
    create_secure_socket(endpoint(server, bad.string()), nullptr);
    ADD_FAILURE() << "connected";
  } catch (const NetError& e) {
    // Searching with rfind from position 0 is a "starts with" check; the library's reason after
    // the colon is left open.
    EXPECT_EQ(std::string(e.what()).rfind("Could not load the CA file " + bad.string() + ": ", 0), 0u) << e.what();
  }
  EXPECT_EQ(server.settle(), 0);
}

// Plain is accepted here because no CA file is named and the memory does not know the host. The
// server sees two connections but only one line, so nothing readable was sent on the first, and
// the plain session is not remembered as TLS.
TEST(NetTls, ServerWithoutTlsFallsBackToPlainOnlyWithoutACaFile) {
  LoopbackServer server({std::nullopt, true, 0}, echo);
  InMemoryTlsHostMemory memory;
  auto conn = create_secure_socket(endpoint(server, ""), &memory);
  EXPECT_FALSE(conn->is_tls());
  expect_echo(*conn);
  conn->close();
  EXPECT_EQ(server.settle(), 2) << "the refused TLS attempt, then the plain session";
  EXPECT_EQ(server.lines(), std::vector<std::string>{"hello"});
  EXPECT_FALSE(memory.known("localhost", server.port()));
}

// A named CA file asks for verified TLS, whether the file exists or not: a
// server that cannot speak it gets nothing in the clear.
TEST(NetTls, NamedCaFileRefusesThePlainFallback) {
  const auto& pki = shared_test_pki();
  for (const auto& cafile : {pki.ca_file(), pki.dir() / "no-such-ca.pem"}) {
    SCOPED_TRACE(cafile.string());
    LoopbackServer server({std::nullopt, true, 0}, echo);
    InMemoryTlsHostMemory memory;
    try {
      create_secure_socket(endpoint(server, cafile), &memory);
      ADD_FAILURE() << "connected";
    } catch (const NetError& e) {
      // Only the text up to the opening bracket is fixed; the cause inside it may vary.
      EXPECT_EQ(std::string(e.what()).rfind(ca_file_refuses_plain_text("localhost", server.port()) + " (", 0), 0u)
          << e.what();
    }
    EXPECT_EQ(server.settle(), 1) << "no plain reconnect";
    EXPECT_TRUE(server.lines().empty()) << "nothing sent in plain";
  }
  // The loop compares the error with the output of this same function, so the wording itself has
  // to be checked once against a literal.
  EXPECT_EQ(ca_file_refuses_plain_text("localhost", 2005),
            "The secure connection to the server at localhost:2005 could not be set up, and the configuration "
            "names a CA file; not connecting without encryption");
}

// A first TLS session fills the memory, then a server without TLS takes over the same port. The
// second call names a CA file too, yet the expected error is the downgrade one, so the remembered
// host takes precedence over the CA file rule.
TEST(NetTls, HostThatUsedTlsBeforeIsNeverDowngraded) {
  const auto& pki = shared_test_pki();
  InMemoryTlsHostMemory memory;
  std::uint16_t port;
  {
    // Lives only in this block, which frees the port for the plain server; the memory is keyed by
    // port, so another number would not match.
    LoopbackServer tls_server(tls_with(pki.leaf()), echo);
    port = tls_server.port();
    auto conn = create_secure_socket(endpoint(tls_server, pki.ca_file()), &memory);
    ASSERT_TRUE(conn->is_tls());
    conn->close();
  }
  LoopbackServer plain_server({std::nullopt, true, port}, echo);
  try {
    create_secure_socket({"localhost", port, pki.ca_file().string()}, &memory);
    ADD_FAILURE() << "connected";
  } catch (const NetError& e) {
    EXPECT_EQ(std::string(e.what()).rfind(downgrade_refused_text("localhost", port), 0), 0u) << e.what();
  }
  EXPECT_EQ(plain_server.settle(), 1) << "no plain reconnect";
  EXPECT_TRUE(plain_server.lines().empty()) << "nothing sent in plain";
}

// Hosts are stored in lower case as "host:port". The second remember differs only in case, so it
// adds no entry and triggers no save, which is why saves stays at 1.
TEST(NetTls, SettingsBackedMemoryUsesTlsHosts) {
  nlohmann::json record = {{"username", "alice"}};
  int saves = 0;
  // Works directly on the caller's record, where the new entry is read back below, so the record
  // must outlive the memory.
  JsonTlsHostMemory memory(record, [&] { ++saves; });
  EXPECT_FALSE(memory.known("Example.org", 2005));
  memory.remember("Example.org", 2005);
  memory.remember("example.org", 2005);
  EXPECT_TRUE(memory.known("example.org", 2005));
  EXPECT_FALSE(memory.known("example.org", 2006));
  EXPECT_EQ(record["tls_hosts"], nlohmann::json::array({"example.org:2005"}));
  EXPECT_EQ(saves, 1);

  // A tls_hosts value that is not a list counts as empty and is replaced by a list at the first
  // remember. A null save callback is accepted.
  nlohmann::json odd = {{"tls_hosts", "not a list"}};
  JsonTlsHostMemory odd_memory(odd, nullptr);
  EXPECT_FALSE(odd_memory.known("a", 1));
  odd_memory.remember("a", 1);
  EXPECT_EQ(odd["tls_hosts"], nlohmann::json::array({"a:1"}));
}

// With nothing listening on the port the TCP connection itself fails, and the message joins host,
// port and the system's reason.
TEST(NetTls, ConnectionRefusedIsAnError) {
  const auto port = zelvo::test::unused_port();
  try {
    create_secure_socket({"127.0.0.1", port, ""}, nullptr);
    ADD_FAILURE() << "connected";
  } catch (const NetError& e) {
    EXPECT_EQ(std::string(e.what()), "Could not connect to 127.0.0.1:" + std::to_string(port) + ": Connection refused");
  }
}

}  // namespace
