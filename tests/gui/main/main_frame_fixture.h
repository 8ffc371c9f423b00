#pragma once
// A main window on one end of a socket pair: the test reads what the window
// writes to the server from the other end, and drives the window through
// its handlers as the session listener would.
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <wx/toplevel.h>
#include <wx/weakref.h>

#include "gui/support/gui_test.h"
#include "net/connection.h"
#include "net/session_events.h"
#include "ui/main/main_frame.h"

namespace zelvo::test {

// The server's end of the session connection.
class PeerEnd {
 public:
  PeerEnd();
  ~PeerEnd();
  PeerEnd(const PeerEnd&) = delete;
  PeerEnd& operator=(const PeerEnd&) = delete;

  std::shared_ptr<net::Connection> client;  // given to the window
  // Every complete line the client has written so far. The window writes
  // synchronously, so after a handler returns its lines are all here.
  std::vector<std::string> take_lines();
  // True once the client closed its end (after the lines it wrote).
  bool client_closed();
  // True when the client has written bytes not read yet; reads nothing.
  bool has_unread_bytes() const;
  // Writes `bytes` to the client, as the server would; returns once all are
  // taken (the client's reader must be running for a large write).
  void send(std::string_view bytes);

 private:
  void read_available();
  platform::socket_t fd_ = platform::kInvalidSocket;
  std::string pending_;
  std::vector<std::string> lines_;
  bool eof_ = false;
};

// Shows a window and waits until it is on screen (its content painted).
bool show_and_wait(wxTopLevelWindow* window);

// A contact object as the listener hands it over.
net::Contact contact(std::string user, bool online, std::string status_text = "online", bool blocked = false,
                     bool is_admin = false);

// One row of the contact list as the user sees it.
struct ShownRow {
  std::string user;
  std::string status;
  bool grey = false;
  friend bool operator==(const ShownRow&, const ShownRow&) = default;
  friend std::ostream& operator<<(std::ostream& out, const ShownRow& row) {
    return out << "{" << row.user << " | " << row.status << (row.grey ? " | grey" : "") << "}";
  }
};

class MainFrameTest : public testing::Test {
 public:
  static constexpr const char* OWN_NAME = "alice";

  void SetUp() override;
  void TearDown() override;

  // Creates and shows the window (the fixture does it in SetUp with the
  // default record; call again after changing user_config).
  void open_window();

  std::vector<ShownRow> rows() const;
  // Selects the row of the contact as a click would (selection handler run).
  void select(const std::string& user);
  std::vector<std::string> button_labels_in_creation_order() const;

  PeerEnd peer;
  wxWeakRef<ui::MainFrame> frame;
};

// The same, with a notification area: closing the window hides it to the tray.
class MainFrameWithTrayTest : public MainFrameTest {
 public:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace zelvo::test
