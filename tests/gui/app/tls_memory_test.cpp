// The downgrade guard's memory is the settings member "tls_hosts": a server
// that completed a verified TLS login is remembered (and saved), and a
// remembered server that later cannot do TLS gets no plain connection.
#include <gtest/gtest.h>

#include "app/client_app.h"
#include "app/login_dialog.h"
#include "gui/app/app_test_support.h"
#include "gui/support/chat_server_stub.h"
#include "gui/support/gui_test.h"
#include "net/secure_socket.h"
#include "settings/server_config.h"
#include "settings/user_config.h"
#include "tls_certs.h"
#include "tls_server.h"

namespace zelvo::app {
namespace {

using test::app;
using test::fake_dialogs;
using test::submit;

// Runs the login flow against loopback servers and checks which connections the client accepts and
// what it remembers about them. The first test logs in over TLS and expects the server's key in
// the settings, in memory and on disk. The other two use a plain TCP stub and rule out a plain
// connection in different ways, by a remembered host or by a named CA file. Both expect one error
// box, a failed login and a server that received no login request.
TEST(TlsHostMemory, VerifiedLoginIsRememberedInTheSettings) {
  test::LoopbackServer server(test::LoopbackServerOptions{test::shared_test_pki().leaf(), true, 0},
                              [](test::ServerConn& c) {
                                std::string line;
                                if (!c.read_line(line)) return;
                                c.write("{\"status\": \"ok\"}\n");
                                // Reads on until the client disconnects, so the handler stays with
                                // the connection while the test looks at the socket.
                                while (c.read_line(line)) {
                                }
                              });
  settings::ServerConfig config;
  config.host = "localhost";
  config.port = server.port();
  // The server's certificate comes from the test PKI, so the client needs that PKI's CA file to
  // verify it.
  config.cafile = test::shared_test_pki().ca_file().string();
  settings::set_server_config(config);

  fake_dialogs().expect_modal<LoginDialog>([](LoginDialog& d) { return submit(d, "tina", "pw"); });
  ASSERT_TRUE(app().show_login_dialog());
  ASSERT_TRUE(app().sock->is_tls());

  const std::string key = net::tls_host_key("localhost", server.port());
  EXPECT_EQ(settings::tls_hosts(app().user_config), std::vector<std::string>{key});
  EXPECT_EQ(test::read_settings_file()["tls_hosts"], nlohmann::json::array({key}));
  // The login used "localhost"; asking in capitals shows that the lookup ignores the case of the
  // host name.
  EXPECT_TRUE(app().tls_memory().known("LOCALHOST", server.port()));
  test::reset_app_state();
}

TEST(TlsHostMemory, RememberedServerWithoutTlsIsRefused) {
  test::ChatServerStub server(std::map<std::string, std::string>{{"uma", "pw"}});  // plain TCP only
  server.use_for_app();
  // Puts the key in by hand in place of an earlier TLS login; it must name the same host and port
  // that the app is about to connect to.
  app().user_config["tls_hosts"] = {net::tls_host_key("127.0.0.1", server.port())};

  fake_dialogs().expect_modal<LoginDialog>([](LoginDialog& d) { return submit(d, "uma", "pw"); });
  fake_dialogs().box_answers.push_back(wxOK);
  // The user closes the fresh dialog that follows the failure.
  fake_dialogs().expect_modal<LoginDialog>([](LoginDialog&) { return wxID_CANCEL; });
  EXPECT_FALSE(app().show_login_dialog());

  ASSERT_EQ(fake_dialogs().boxes.size(), 1u);
  EXPECT_EQ(fake_dialogs().boxes[0].title, "Connection Error");
  EXPECT_NE(fake_dialogs().boxes[0].text.find(net::downgrade_refused_text("127.0.0.1", server.port())),
            std::string::npos)
      << fake_dialogs().boxes[0].text;
  EXPECT_TRUE(server.login_requests().empty()) << "nothing was sent in the clear";
}

TEST(TlsHostMemory, ServerWithoutTlsIsRefusedWhenACaFileIsNamed) {
  test::ChatServerStub server(std::map<std::string, std::string>{{"uma", "pw"}});  // plain TCP only
  server.use_for_app();
  // Starts from the configuration that use_for_app has just set, so host and port stay the stub's
  // and only the CA file is added. The test adds no remembered host, so the refusal has to come
  // from that file.
  settings::ServerConfig config = settings::SERVER_CONFIG;
  config.cafile = test::shared_test_pki().ca_file().string();
  settings::set_server_config(config);

  fake_dialogs().expect_modal<LoginDialog>([](LoginDialog& d) { return submit(d, "uma", "pw"); });
  fake_dialogs().box_answers.push_back(wxOK);
  // The user closes the fresh dialog that follows the failure.
  fake_dialogs().expect_modal<LoginDialog>([](LoginDialog&) { return wxID_CANCEL; });
  EXPECT_FALSE(app().show_login_dialog());

  ASSERT_EQ(fake_dialogs().boxes.size(), 1u);
  EXPECT_EQ(fake_dialogs().boxes[0].title, "Connection Error");
  EXPECT_NE(fake_dialogs().boxes[0].text.find(net::ca_file_refuses_plain_text("127.0.0.1", server.port())),
            std::string::npos)
      << fake_dialogs().boxes[0].text;
  EXPECT_TRUE(server.login_requests().empty()) << "nothing was sent in the clear";
  test::reset_app_state();
}

}  // namespace
}  // namespace zelvo::app
