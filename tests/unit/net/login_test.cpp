/*
 * Runs the login and the one-shot requests against real loopback servers and checks both what the
 * client reports and what the server saw. A fixture test first hands `serve` a scripted reply,
 * then passes `endpoint()` to the client call, and last asks the same server for its counts and
 * lines. Failures surface in three ways: `perform_login` fills a result with an outcome and box
 * texts, `one_shot_request` throws `NetError`, and `OneShotCall::run` returns the error as text.
 * The abandon test builds its own listeners, because it needs servers that stay silent at a chosen
 * step.
 */
#include "net/login.h"

#include <future>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "net/wire.h"
#include "thread_probe.h"
#include "tls_certs.h"
#include "tls_server.h"

using namespace zelvo::net;
using zelvo::test::LoopbackServer;
using zelvo::test::ServerConn;
using zelvo::test::shared_test_pki;

namespace {

// A TLS server that reads one line and then runs `reply` on the connection.
class NetExchange : public ::testing::Test {
 protected:
  // Each call replaces the server of the call before, so port, counts and recorded lines start
  // afresh. After the reply the handler keeps reading until the stream ends; it therefore finishes
  // only when the connection is closed, which is what lets the tests check that the client closed
  // its end.
  void serve(std::function<void(ServerConn&)> reply) {
    server_.emplace(zelvo::test::LoopbackServerOptions{shared_test_pki().leaf(), true, 0},
                    [reply = std::move(reply)](ServerConn& c) {
                      std::string line;
                      if (!c.read_line(line)) return;
                      reply(c);
                      while (c.read_line(line)) {
                      }
                    });
  }
  // Call `serve` first: the port is read from the current server, and `server_` is empty until
  // then. The CA file comes from the same test PKI as the server's leaf certificate.
  ServerEndpoint endpoint() const { return {"localhost", server_->port(), shared_test_pki().ca_file().string()}; }
  LoopbackServer& server() { return *server_; }

  // Takes the expected text from the JSON library itself, so no test spells out its wording. Pass
  // the line without its newline, as the message tells the position of the error. Text that does
  // parse comes back as a dump, which then fails the comparison.
  static std::string parser_text(const std::string& line) {
    try {
      const auto parsed = nlohmann::json::parse(line);
      return parsed.dump();
    } catch (const nlohmann::json::exception& e) {
      return e.what();
    }
  }

  std::optional<LoopbackServer> server_;
};

// The closure owns its bytes, so it may outlive the caller's string and be copied into a
// `std::function`. They go out in one write, line ends included.
auto send(std::string bytes) {
  return [bytes = std::move(bytes)](ServerConn& c) { c.write(bytes); };
}

// Both lines leave the server in one write, so the client may receive the second while it reads
// the first. It must stay readable on the connection handed over, or the contact list would be
// lost.
TEST_F(NetExchange, LoginOkKeepsLinesOfTheSamePacket) {
  serve(send("{\"status\": \"ok\"}\n{\"action\": \"contact_list\", \"contacts\": []}\n"));
  const LoginResult r = perform_login(endpoint(), nullptr, "alice", "p\xC3\xA4ss");
  ASSERT_TRUE(r.success) << r.box_text;
  EXPECT_EQ(r.outcome, LoginResult::Outcome::ok);
  EXPECT_EQ(r.reason, "Success");
  EXPECT_TRUE(r.box_text.empty());
  ASSERT_TRUE(r.connection);
  EXPECT_TRUE(r.connection->is_tls());
  std::string line;
  ASSERT_TRUE(r.connection->read_line(line));
  EXPECT_EQ(line, "{\"action\": \"contact_list\", \"contacts\": []}");
  // On success the connection belongs to the caller, and the server's handler reads on until it is
  // closed.
  r.connection->close();
  EXPECT_EQ(server().settle(), 1);
  EXPECT_EQ(server().lines().at(0), R"({"action": "login", "user": "alice", "pass": "p\u00e4ss"})");
}

struct LoginCase {
  const char* name;
  std::function<void(ServerConn&)> reply;
  LoginResult::Outcome outcome;
  std::string reason;  // empty: the parser's text for `parse`
  std::string parse;
};

// The dividing line is whether the reply decodes to an object: one without an ok status is a
// refusal, while a line that cannot be decoded is a connection error. A server that closes without
// a word falls on the refusal side, with the default reason.
TEST_F(NetExchange, LoginFailures) {
  const LoginCase cases[] = {
      {"refused with reason", send("{\"status\": \"error\", \"reason\": \"Invalid credentials\"}\n"),
       LoginResult::Outcome::refused, "Invalid credentials", ""},
      {"refused without reason", send("{\"status\": \"banned\"}\n"), LoginResult::Outcome::refused, "Unknown error",
       ""},
      {"server closes after the login line", [](ServerConn& c) { c.close(); }, LoginResult::Outcome::refused,
       "Unknown error", ""},
      {"reply is not JSON", send("Welcome to the server\n"), LoginResult::Outcome::connection_error, "",
       "Welcome to the server"},
      {"reply is not an object", send("[\"ok\"]\n"), LoginResult::Outcome::connection_error,
       std::string(kReplyNotObject), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    serve(c.reply);
    const LoginResult r = perform_login(endpoint(), nullptr, "alice", "pw");
    // For the reply that is not JSON, `reason` is empty and the expected text is what the parser
    // says of "Welcome to the server".
    const std::string reason = c.reason.empty() ? parser_text(c.parse) : c.reason;
    EXPECT_FALSE(r.success);
    EXPECT_FALSE(r.connection);
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_EQ(r.reason, reason);
    if (c.outcome == LoginResult::Outcome::refused) {
      EXPECT_EQ(r.box_text, "Login failed: " + reason);
      EXPECT_EQ(r.box_title, "Login Failed");
    } else {
      EXPECT_EQ(r.box_text, "A connection error occurred: " + reason);
      EXPECT_EQ(r.box_title, "Connection Error");
    }
    // The client closed its end: the server's handler saw end of stream.
    EXPECT_EQ(server().settle(), 1);
    EXPECT_EQ(server().handled(), 1);
  }
}

// A refusal whose reason nests the whole reply `levels` deep.
std::string refusal_nested(std::size_t levels) {
  // The object is one level and the brackets make up the rest: 3 levels give {"status": "no",
  // "reason": [[]]}. Use at least 2, since 1 leaves the reason without a value and 0 wraps around
  // in the subtraction.
  return R"({"status": "no", "reason": )" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}\n";
}

// A hostile reply to the login: whatever its reason holds, the client
// neither crashes nor shows anything but the default or a connection error.
TEST_F(NetExchange, LoginReasonThatIsNotAStringOrNestsTooDeep) {
  struct Case {
    const char* name;
    std::string reply;
    LoginResult::Outcome outcome;
    std::string box_text;
  };
  // The limit lies between 64 and 65 levels. At 64 the reply still decodes and its reason, being
  // an array, gives way to the default; at 65 the whole reply is turned down, so its status no
  // longer counts.
  const Case cases[] = {
      {"a number", "{\"status\": \"no\", \"reason\": 42}\n", LoginResult::Outcome::refused,
       "Login failed: Unknown error"},
      {"an object", "{\"status\": \"no\", \"reason\": {\"a\": [1]}}\n", LoginResult::Outcome::refused,
       "Login failed: Unknown error"},
      {"nested 64 deep", refusal_nested(64), LoginResult::Outcome::refused, "Login failed: Unknown error"},
      {"nested 65 deep", refusal_nested(65), LoginResult::Outcome::connection_error,
       "A connection error occurred: " + std::string(kReplyTooDeep)},
      // About 200 KB: this one ended the process with a stack overflow.
      {"nested 100,000 deep", refusal_nested(100000), LoginResult::Outcome::connection_error,
       "A connection error occurred: " + std::string(kReplyTooDeep)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    serve(send(c.reply));
    const LoginResult r = perform_login(endpoint(), nullptr, "alice", "pw");
    EXPECT_FALSE(r.success);
    EXPECT_FALSE(r.connection);
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_EQ(r.box_text, c.box_text);
    EXPECT_EQ(server().settle(), 1);
  }
}

TEST_F(NetExchange, OneShotReplyNested100000DeepIsAnError) {
  serve(send(refusal_nested(100000)));
  try {
    one_shot_request(endpoint(), nullptr, wire::request_reset("bob"));
    ADD_FAILURE() << "no error";
  } catch (const NetError& e) {
    EXPECT_EQ(std::string(e.what()), kReplyTooDeep);
  }
  EXPECT_EQ(server().settle(), 1);
  EXPECT_EQ(server().handled(), 1) << "the client closed the connection";

  // The same reply again through `OneShotCall`, which must hand back as a value the error that was
  // thrown above. The new server replaces the first, whose counts have been checked by now.
  serve(send(refusal_nested(100000)));
  OneShotCall call;
  const OneShotAnswer got = call.run(endpoint(), false, wire::reset_password("bob", "1", "pw"), {});
  EXPECT_EQ(got.error, std::optional<std::string>(kReplyTooDeep));
}

// No server is started here, so the endpoint is written out instead of taken from `endpoint()`.
TEST_F(NetExchange, LoginConnectionRefused) {
  const auto port = zelvo::test::unused_port();
  const LoginResult r = perform_login({"127.0.0.1", port, ""}, nullptr, "alice", "pw");
  EXPECT_EQ(r.outcome, LoginResult::Outcome::connection_error);
  EXPECT_EQ(r.reason, "Could not connect to 127.0.0.1:" + std::to_string(port) + ": Connection refused");
  EXPECT_EQ(r.box_text, "A connection error occurred: " + r.reason);
  EXPECT_EQ(r.box_title, "Connection Error");
}

// The handler's reading loop holds the connection open after the empty reply. If it closed
// instead, the client would see the end of the stream and report a refusal, and the time limit
// would go untested.
TEST_F(NetExchange, LoginReplyWaitIsBounded) {
  serve([](ServerConn&) {});  // reads the login line, never answers
  ExchangeOptions options;
  options.reply_timeout = std::chrono::milliseconds(100);
  const LoginResult r = perform_login(endpoint(), nullptr, "alice", "pw", options);
  EXPECT_EQ(r.outcome, LoginResult::Outcome::connection_error);
  EXPECT_EQ(r.reason, "Timed out waiting for the server's reply");
  EXPECT_EQ(server().settle(), 1);
}

TEST_F(NetExchange, OneShotReturnsTheReplyAndCloses) {
  serve(send("{\"action\": \"verify_pending\", \"note\": \"caf\\u00e9\"}\n"));
  const auto reply = one_shot_request(endpoint(), nullptr, wire::create_account("bob", "pw", "b@example.org"));
  EXPECT_EQ(reply, nlohmann::json({{"action", "verify_pending"}, {"note", "caf\xC3\xA9"}}));
  EXPECT_EQ(server().settle(), 1);
  EXPECT_EQ(server().handled(), 1) << "the client closed the connection";
  EXPECT_EQ(server().lines(),
            std::vector<std::string>{R"({"action": "create_account", "user": "bob", "pass": "pw", "email": "b@example.org"})"});
}

// The empty object keeps a silent close apart from a failure: nothing is thrown, and the caller
// finds no fields.
TEST_F(NetExchange, OneShotClosedWithoutReplyIsAnEmptyObject) {
  serve([](ServerConn& c) { c.close(); });
  const auto reply = one_shot_request(endpoint(), nullptr, wire::request_reset("bob"));
  EXPECT_EQ(reply, nlohmann::json::object());
}

TEST_F(NetExchange, OneShotReplyThatIsNotJsonIsAnError) {
  serve(send("{\"status\": \n"));
  try {
    one_shot_request(endpoint(), nullptr, wire::verify_account("bob", "1"));
    ADD_FAILURE() << "no error";
  } catch (const NetError& e) {
    EXPECT_EQ(std::string(e.what()), parser_text("{\"status\": "));
  }
  EXPECT_EQ(server().settle(), 1);
  EXPECT_EQ(server().handled(), 1);
}

TEST_F(NetExchange, OneShotConnectionRefusedIsAnError) {
  EXPECT_THROW(one_shot_request({"127.0.0.1", zelvo::test::unused_port(), ""}, nullptr, wire::logout()), NetError);
}

// A request given up ends at once at every step where it can wait on the
// server: the connect, the TLS handshake, the reply. The time limits are
// far beyond the test's own, so only the abandon can end the wait.
TEST(OneShotCallTest, AbandonEndsTheWaitAtEachStep) {
  using zelvo::test::LoopbackServerOptions;
  enum class Step { connect, handshake, reply };
  for (const Step step : {Step::connect, Step::handshake, Step::reply}) {
    SCOPED_TRACE(static_cast<int>(step));
    std::optional<zelvo::test::SilentListener> silent;
    std::optional<LoopbackServer> server;
    ServerEndpoint endpoint{"127.0.0.1", 0, ""};
    if (step == Step::connect) {
      silent.emplace("127.0.0.1");
      endpoint.port = silent->port();
    } else {
      // Plain TCP: the client's handshake gets no answer (handshake step),
      // or, once that fails, the plain request gets none (reply step).
      LoopbackServerOptions options;
      options.close_on_binary = step == Step::reply;
      server.emplace(options, [](ServerConn& c) {
        std::string line;
        while (c.read_line(line)) {
        }
      });
      endpoint.port = server->port();
    }
    ExchangeOptions options;
    options.connect.timeout = std::chrono::minutes(10);
    options.reply_timeout = std::chrono::minutes(10);
    OneShotCall call;
    // Taken after the listener is up, so that threads already running are left out. `std::async`
    // has started its thread by the time it returns, so the second look finds it.
    const auto before = zelvo::test::thread_ids();
    auto answer = std::async(std::launch::async, [&] { return call.run(endpoint, false, wire::logout(), options); });
    std::set<long> started;
    for (const long tid : zelvo::test::thread_ids())
      if (!before.count(tid)) started.insert(tid);
    // Without this the poll seen below could still be the connect's, and the handshake would go
    // untested.
    if (step == Step::handshake) {
      ASSERT_TRUE(LoopbackServer::wait_until([&] { return server->connections() == 1; }));
    }
    // A recorded line means the plain request has arrived, so the failed handshake is behind the
    // client and only the reply is awaited.
    if (step == Step::reply) {
      ASSERT_TRUE(LoopbackServer::wait_until([&] { return server->lines().size() == 1; }));
    }
    // The call waits for the server at this step: its thread is seen in the
    // poll (the connect's, which the silent listener never answers, or the
    // read's), so the abandon below is what ends that wait.
    const long waiting = zelvo::test::thread_waiting_in(zelvo::test::Wait::poll, started);
    // A failed assertion leaves the test, and the destructor of `answer` then blocks until `run`
    // returns, which could take the full ten minutes.
    if (waiting == 0) call.abandon();  // lets the call end before the test fails
    ASSERT_NE(waiting, 0) << "the call never waited";
    call.abandon();
    const OneShotAnswer got = answer.get();
    ASSERT_TRUE(got.error.has_value());
    EXPECT_EQ(*got.error, ABANDONED_TEXT);
    EXPECT_TRUE(call.abandoned());
  }
}

// The counterpart to the abandon test: a call left alone returns the reply with no error set, and
// its abandoned flag stays false.
TEST(OneShotCallTest, AnswersAsTheOneShotRequestDoes) {
  LoopbackServer server(zelvo::test::LoopbackServerOptions{shared_test_pki().leaf(), true, 0}, [](ServerConn& c) {
    std::string line;
    if (c.read_line(line)) c.write("{\"status\": \"ok\"}\n");
  });
  OneShotCall call;
  const OneShotAnswer got =
      call.run({"localhost", server.port(), shared_test_pki().ca_file().string()}, false, wire::logout(), {});
  EXPECT_FALSE(got.error.has_value());
  EXPECT_EQ(got.reply, nlohmann::json({{"status", "ok"}}));
  EXPECT_TRUE(got.tls_verified) << "the caller records the host";
  EXPECT_FALSE(call.abandoned());
}

}  // namespace
