/*
 * Builds the main window on one end of a socket pair and gives the tests the other end, so what
 * the window writes can be read back as lines. The client end is a shared connection handed to the
 * window and to the application object, while the server end stays a raw socket that is polled
 * without waiting. Setup writes the sound files before it opens the window, and teardown destroys
 * the window and pumps events before it removes them. The remaining helpers read the list and
 * buttons back as plain values, or select a contact by name.
 */
#include "gui/main/main_frame_fixture.h"

#include "desktop/zelvo_task_bar_icon.h"

#include "platform/socket.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <wx/button.h>
#include <wx/toplevel.h>

#include "ui/report_list.h"

namespace platform = zelvo::platform;

namespace zelvo::test {

PeerEnd::PeerEnd() {
  platform::socket_t fds[2];
  if (!platform::make_socket_pair(fds)) throw std::runtime_error("socketpair failed");
  client = net::Connection::from_fd(fds[0]);
  fd_ = fds[1];
}

PeerEnd::~PeerEnd() {
  if (client) client->close();
  if (fd_ != platform::kInvalidSocket) platform::close_socket(fd_);
}

// Drains what has arrived without blocking, since the poll timeout is zero, then moves complete
// lines from pending_ to lines_. With "a\nb" received, "a" becomes a line and "b" waits in
// pending_ for its newline.
void PeerEnd::read_available() {
  char buffer[4096];
  while (!eof_) {
    platform::PollEntry p{fd_, POLLIN, 0};
    if (platform::poll_sockets(&p, 1, 0) <= 0) break;
    const long n = platform::recv_some(fd_, buffer, sizeof buffer);
    // A read error counts as end of stream too. eof_ is never reset, so later calls skip the
    // socket and only split what is buffered.
    if (n <= 0) {
      eof_ = true;
      break;
    }
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
  for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
    lines_.push_back(pending_.substr(0, end));
    pending_.erase(0, end + 1);
  }
}

std::vector<std::string> PeerEnd::take_lines() {
  read_available();
  // Leaves lines_ empty, so each call returns only the lines that came after the previous one.
  return std::exchange(lines_, {});
}

bool PeerEnd::has_unread_bytes() const {
  platform::PollEntry p{fd_, POLLIN, 0};
  return platform::poll_sockets(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

void PeerEnd::send(std::string_view bytes) {
  while (!bytes.empty()) {
    const long n = platform::send_some(fd_, bytes.data(), bytes.size());
    if (n <= 0) throw std::runtime_error("write to the client failed");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

bool PeerEnd::client_closed() {
  // Lines found while looking for the close stay in lines_, so a later take_lines() still returns
  // them.
  read_available();
  return eof_;
}

net::Contact contact(std::string user, bool online, std::string status_text, bool blocked, bool is_admin) {
  net::Contact c;
  c.user = std::move(user);
  c.online = online;
  c.status_text = std::move(status_text);
  c.blocked = blocked;
  c.is_admin = is_admin;
  return c;
}

bool show_and_wait(wxTopLevelWindow* window) {
  // The first paint of its content comes after the window is mapped; until
  // then a late map notification would undo a Hide() done by the test.
  wxWindow* content = window->GetChildren().empty() ? window : window->GetChildren().front();
  // Shared with the handlers, which stay bound after this function returns; a local flag would be
  // written to by later paints when it no longer exists.
  auto painted = std::make_shared<bool>(false);
  // A dialog without a panel (the toolkit's progress dialog) paints itself.
  for (wxWindow* target : {content, static_cast<wxWindow*>(window)}) {
    target->Bind(wxEVT_PAINT, [painted](wxPaintEvent& event) {
      *painted = true;
      // Lets the window's own paint handling run as well.
      event.Skip();
    });
    // A window without children is its own content, so both list entries are the same and one
    // binding is enough.
    if (target == window) break;
  }
  window->Show();
  window->Raise();
  return pump_until([&] { return *painted; });
}

void MainFrameTest::SetUp() {
  // The cues exist, so the recording player hears them.
  const auto sounds = work_dir() / "sounds" / "default";
  std::filesystem::create_directories(sounds);
  for (const char* cue : {"contact_online.wav", "contact_offline.wav", "logout.wav", "login.wav"})
    std::ofstream(sounds / cue) << "RIFF";
  open_window();
}

void MainFrameTest::TearDown() {
  if (frame) frame->Destroy();
  pump_events();
  std::filesystem::remove_all(work_dir() / "sounds");
}

void MainFrameWithTrayTest::SetUp() {
  // Must come before the base setup, which already creates the window.
  desktop::force_tray_available(true);
  MainFrameTest::SetUp();
}

void MainFrameWithTrayTest::TearDown() {
  MainFrameTest::TearDown();
  desktop::force_tray_available(std::nullopt);
}

void MainFrameTest::open_window() {
  if (frame) frame->Destroy();
  auto* window = new ui::MainFrame(OWN_NAME, peer.client);
  show_and_wait(window);
  frame = window;
  app().frame = window;
  app().sock = peer.client;
  app().username = OWN_NAME;
}

std::vector<ShownRow> MainFrameTest::rows() const {
  std::vector<ShownRow> shown;
  for (std::size_t i = 0; i < frame->lv->item_count(); ++i) {
    const auto& row = frame->lv->row(i);
    shown.push_back({frame->lv->cell_text(i, 0).utf8_string(), frame->lv->cell_text(i, 1).utf8_string(),
                     row.colour == wxColour(150, 150, 150)});
  }
  return shown;
}

void MainFrameTest::select(const std::string& user) {
  for (std::size_t i = 0; i < frame->lv->item_count(); ++i) {
    if (frame->lv->cell_text(i, 0).utf8_string() == user) {
      frame->lv->select_row(i);
      frame->update_button_states();
      return;
    }
  }
  // FAIL() returns from this helper only; the calling test is marked failed but keeps running.
  FAIL() << "no row for " << user;
}

std::vector<std::string> MainFrameTest::button_labels_in_creation_order() const {
  std::vector<std::string> labels;
  for (wxWindow* button : {frame->btn_block, frame->btn_add, frame->btn_send, frame->btn_delete,
                           frame->btn_send_file, frame->btn_info, frame->btn_status, frame->btn_admin,
                           frame->btn_settings, frame->btn_update, frame->btn_logout, frame->btn_exit})
    labels.push_back(button->GetLabel().utf8_string());
  return labels;
}

}  // namespace zelvo::test
