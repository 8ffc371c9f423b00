// Offering, sending, accepting and saving files as the user sees it: the
// chooser and boxes, the lines written to the server, the chat rows, the cues
// and the files on disk. The main window sits on a socket pair whose other end
// plays the server.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/filedlg.h>
#include <wx/gauge.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "common/base64.h"
#include "common/worker_threads.h"
#include "gui/app/app_test_support.h"
#include "gui/main/main_frame_fixture.h"
#include "net/wire.h"
#include "settings/config_dir.h"
#include "transfer/transfer_texts.h"
#include "app/session_bridge.h"
#include "net/session_listener.h"
#include "ui/chat/chat_dialog.h"
#include "ui/chat/file_drop.h"
#include "ui/main/main_frame.h"
#include "ui/report_list.h"

namespace zelvo::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testing::ElementsAre;
using testing::IsEmpty;

struct Row {
  std::string sender;
  std::string text;
  bool red = false;
  friend bool operator==(const Row&, const Row&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Row& row) {
    return out << "{" << row.sender << " | " << row.text << (row.red ? " | red" : "") << "}";
  }
};

class FileTransfer : public MainFrameTest {
 protected:
  void SetUp() override {
    MainFrameTest::SetUp();
    const auto sounds = work_dir() / "sounds" / "default";
    for (const char* cue : {"file_send.wav", "file_receive.wav", "file_error.wav"})
      std::ofstream(sounds / cue) << "RIFF";
    files_ = work_dir() / "to-send";
    fs::create_directories(files_);
    // The sender reports back only while its session is the current one.
    app().session_state()->set_current(peer.client);
    app().pending_file_paths.clear();
    app().accepted_offers.clear();
    frame->load_contacts({contact("bob", true)});
  }
  void TearDown() override {
    fs::remove_all(files_);
    fs::remove_all(settings::get_home_dir() / "Documents");
    MainFrameTest::TearDown();
  }

  fs::path file(const std::string& rel, const std::string& content) {
    const auto path = files_ / rel;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  ui::ChatDialog* open_chat(const std::string& who = "bob") {
    auto* chat = new ui::ChatDialog(frame.get(), who, peer.client, OWN_NAME);
    chat->Show();
    return chat;
  }
  static std::vector<Row> rows_of(const ui::ChatDialog* chat) {
    std::vector<Row> rows;
    for (std::size_t i = 0; i < chat->hist->item_count(); ++i)
      rows.push_back({chat->hist->cell_text(i, 0).utf8_string(), chat->hist->cell_text(i, 1).utf8_string(),
                      chat->hist->row(i).colour == *wxRED});
    return rows;
  }
  void choose(const std::vector<fs::path>& paths) {
    wxArrayString answer;
    for (const auto& p : paths) answer.Add(p.string());
    fake_dialogs().file_answers.push_back(answer);
  }
  std::vector<json> sent() {
    std::vector<json> out;
    for (const auto& line : peer.take_lines()) out.push_back(json::parse(line));
    return out;
  }
  // Offers the paths to bob and returns the transfer id written.
  std::string offer(const std::vector<fs::path>& paths) {
    choose(paths);
    app().send_file_to("bob");
    const auto lines = sent();
    EXPECT_EQ(lines.size(), 1u);
    return lines.empty() ? "" : lines[0].value("transfer_id", "");
  }
  fs::path saved(const std::string& name) { return settings::get_home_dir() / "Documents/ZelvoMessenger/files" / name; }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static std::shared_ptr<net::ReceivedFileData> data_message(const std::string& line) {
    auto data = std::make_shared<net::ReceivedFileData>();
    data->message = json::parse(line);
    return data;
  }
  // The user answers `answer` to an offer from `from` of `files` (name,
  // size), asked on the main window; the answer written is taken.
  void answer_offer(const std::string& from, const std::string& transfer_id,
                    const std::vector<std::pair<std::string, std::uint64_t>>& files, int answer = wxYES) {
    json entries = json::array();
    for (const auto& [name, size] : files) entries.push_back({{"filename", name}, {"size", size}});
    const std::size_t boxes = fake_dialogs().boxes.size();
    fake_dialogs().box_answers.push_back(answer);
    app().on_file_offer({{"action", "file_offer"}, {"from", from}, {"files", entries}, {"transfer_id", transfer_id}});
    ASSERT_TRUE(pump_until([&] { return fake_dialogs().boxes.size() == boxes + 1; }, std::chrono::seconds(10)))
        << "asked";
    const auto written = sent();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].value("action", ""), answer == wxYES ? "file_accept" : "file_decline");
  }

  fs::path files_;
};

// ---- offering ----------------------------------------------------------------------

TEST_F(FileTransfer, ChooserOnTheChatWindowOrTheMainWindow) {
  for (int i = 0; i < 3; ++i) choose({});  // cancelled every time
  app().send_file_to("bob");
  ui::ChatDialog* chat = open_chat();
  app().send_file_to("bob");
  app().send_file_to("bob", frame.get());

  const auto& calls = fake_dialogs().file_choosers;
  ASSERT_EQ(calls.size(), 3u);
  for (const auto& call : calls) {
    EXPECT_EQ(call.title, "Choose file(s) to send");
    EXPECT_EQ(call.wildcard, "All files (*.*)|*.*");
    EXPECT_EQ(call.style, wxFD_OPEN | wxFD_FILE_MUST_EXIST | wxFD_MULTIPLE);
  }
  EXPECT_EQ(calls[0].parent, frame.get());
  EXPECT_EQ(calls[1].parent, chat);
  EXPECT_EQ(calls[2].parent, frame.get()) << "a given parent wins";
  EXPECT_THAT(peer.take_lines(), IsEmpty()) << "cancelled every time";
  EXPECT_THAT(rows_of(chat), IsEmpty());
}

TEST_F(FileTransfer, SendFileButtonsStartAnOffer) {
  wxCommandEvent click;
  frame->on_send_file(click);
  EXPECT_THAT(fake_dialogs().file_choosers, IsEmpty()) << "no contact selected";
  choose({});  // both choosers are cancelled
  choose({});
  select("bob");
  test::click(frame->btn_send_file);
  ui::ChatDialog* chat = open_chat();
  test::click(chat->btn_send_file);
  ASSERT_EQ(fake_dialogs().file_choosers.size(), 2u);
  EXPECT_EQ(fake_dialogs().file_choosers[1].parent, chat);
}

TEST_F(FileTransfer, OfferListsReadableFilesAndBoxesTheOthers) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // relative path, content ("-" : missing)
    std::vector<std::string> boxes;                          // names in "Cannot read file" boxes
    const char* offer_files;                                 // the `files` written, or nullptr for no offer
  };
  const Case cases[] = {
      {"unreadable only", {{"gone1", "-"}, {"gone2", "-"}}, {"gone1", "gone2"}, nullptr},
      {"one of two unreadable", {{"gone", "-"}, {"a.txt", "abc"}}, {"gone"},
       R"([{"filename": "a.txt", "size": 3}])"},
      {"empty file", {{"empty", ""}}, {}, R"([{"filename": "empty", "size": 0}])"},
      {"same name in two folders", {{"x/a.txt", "1"}, {"y/a.txt", "22"}}, {},
       R"([{"filename": "a.txt", "size": 1}, {"filename": "a.txt", "size": 2}])"},
  };
  ui::ChatDialog* chat = open_chat();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_dialogs().reset();
    app().pending_file_paths.clear();
    chat->hist->clear();
    std::vector<fs::path> paths, kept;
    std::vector<std::string> kept_names;
    for (const auto& [rel, content] : c.files) {
      paths.push_back(content == "-" ? files_ / rel : file(rel, content));
      if (content != "-") {
        kept.push_back(paths.back());
        kept_names.push_back(paths.back().filename().string());
      }
    }
    choose(paths);
    for (std::size_t k = 0; k < c.boxes.size(); ++k) fake_dialogs().box_answers.push_back(wxOK);
    app().send_file_to("bob");

    std::vector<std::string> boxes;
    for (const auto& box : fake_dialogs().boxes) {
      EXPECT_EQ(box.title, "File Error");
      EXPECT_EQ(box.style, wxOK | wxICON_ERROR);
      boxes.push_back(box.text);
    }
    ASSERT_EQ(boxes.size(), c.boxes.size());
    for (std::size_t k = 0; k < boxes.size(); ++k)
      EXPECT_THAT(boxes[k], testing::StartsWith("Cannot read file '" + c.boxes[k] + "': "));

    const auto raw = peer.take_lines();
    std::vector<json> lines;
    for (const auto& l : raw) lines.push_back(json::parse(l));
    if (!c.offer_files) {
      EXPECT_THAT(lines, IsEmpty());
      EXPECT_THAT(app().pending_file_paths, IsEmpty());
      EXPECT_THAT(rows_of(chat), IsEmpty());
      continue;
    }
    ASSERT_EQ(lines.size(), 1u);
    const std::string id = lines[0]["transfer_id"];
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    std::vector<net::wire::FileOfferItem> items;
    for (const auto& f : json::parse(c.offer_files)) items.push_back({f["filename"], f["size"]});
    EXPECT_EQ(raw[0], net::wire::file_offer("bob", items, id));
    EXPECT_EQ(app().pending_file_paths[id], kept);
    EXPECT_THAT(rows_of(chat),
                ElementsAre(Row{"System", transfer::sending_offer_line(kept_names), false}));
  }
}

// Files copied in a file manager and pasted into the input, or dropped on
// any part of the chat window, go as chosen ones: the same checks, offer and
// row, and nothing typed into the input. Text pastes and drops as text.
class PasteAndDrop : public FileTransfer {
 public:
  void SetUp() override {
    FileTransfer::SetUp();
    chat = open_chat();
    chat->Raise();
    ASSERT_TRUE(pump_until([&] { return chat->IsShownOnScreen() && chat->IsActive(); }));
  }
  void TearDown() override {
    if (wxTheClipboard->Open()) {
      wxTheClipboard->Clear();
      wxTheClipboard->Close();
    }
    FileTransfer::TearDown();
  }
  static void put_on_clipboard(wxDataObject* data) {
    wxClipboardLocker locked;
    ASSERT_FALSE(!locked);
    ASSERT_TRUE(wxTheClipboard->SetData(data));
  }
  // Ctrl+V with the focus in the input, as the user pastes.
  void press_paste() {
    chat->input_ctrl->SetFocus();
    ASSERT_TRUE(pump_until([&] { return wxWindow::FindFocus() == chat->input_ctrl; }));
    wxUIActionSimulator keyboard;
    keyboard.Char('v', wxMOD_CONTROL);
  }
  ui::ChatDrop& drop_target_of(wxWindow* part) {
    auto* target = dynamic_cast<ui::ChatDrop*>(part->GetDropTarget());
    if (!target) ADD_FAILURE() << "no drop target on " << part->GetName().utf8_string();
    static ui::ChatDrop none([](const wxArrayString&) {}, [](const wxString&) {});
    return target ? *target : none;
  }

  ui::ChatDialog* chat = nullptr;
};

TEST_F(PasteAndDrop, FilesGoAsChosenOnes) {
  struct Way {
    const char* name;
    std::function<void(PasteAndDrop&, const wxArrayString&)> hand_over;
  };
  const Way ways[] = {
      {"pasted with Ctrl+V",
       [](PasteAndDrop& t, const wxArrayString& files) {
         auto* data = new wxFileDataObject;
         for (const auto& f : files) data->AddFile(f);
         t.put_on_clipboard(data);
         t.press_paste();
       }},
      {"dropped on the window", [](PasteAndDrop& t, const wxArrayString& files) { t.drop_target_of(t.chat).take(files, ""); }},
      {"dropped on the conversation",
       [](PasteAndDrop& t, const wxArrayString& files) { t.drop_target_of(t.chat->hist).take(files, ""); }},
      {"dropped on the input",
       [](PasteAndDrop& t, const wxArrayString& files) { t.drop_target_of(t.chat->input_ctrl).take(files, ""); }},
  };
  const auto a = file("a.txt", "abc");
  const auto gone = files_ / "gone.bin";
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    fake_dialogs().reset();
    app().pending_file_paths.clear();
    chat->hist->clear();
    wxArrayString files;
    files.Add(gone.string());
    files.Add(a.string());
    fake_dialogs().box_answers.push_back(wxOK);  // the file that cannot be read
    way.hand_over(*this, files);

    std::vector<std::string> lines;
    ASSERT_TRUE(pump_until([&] {
      for (auto& line : peer.take_lines()) lines.push_back(std::move(line));
      return !lines.empty();
    })) << "no offer written";
    const std::string id = json::parse(lines[0]).value("transfer_id", "");
    EXPECT_THAT(lines, ElementsAre(net::wire::file_offer("bob", {{"a.txt", 3}}, id)));
    EXPECT_EQ(app().pending_file_paths[id], std::vector<fs::path>{a});
    ASSERT_EQ(fake_dialogs().boxes.size(), 1u) << "the file that cannot be read";
    EXPECT_THAT(fake_dialogs().boxes[0].text, testing::StartsWith("Cannot read file 'gone.bin': "));
    EXPECT_EQ(fake_dialogs().boxes[0].parent, chat);
    EXPECT_THAT(rows_of(chat), ElementsAre(Row{"System", transfer::sending_offer_line({"a.txt"}), false}));
    EXPECT_EQ(chat->input_ctrl->GetValue(), "") << "no path typed into the input";
    EXPECT_THAT(fake_dialogs().file_choosers, IsEmpty());
  }
}

TEST_F(PasteAndDrop, TextPastesAndDropsIntoTheInput) {
  put_on_clipboard(new wxTextDataObject("see /tmp/a.txt"));
  press_paste();
  ASSERT_TRUE(pump_until([&] { return chat->input_ctrl->GetValue() == "see /tmp/a.txt"; }))
      << "pasted: " << chat->input_ctrl->GetValue().utf8_string();
  chat->input_ctrl->Clear();
  drop_target_of(chat->hist).take({}, "dropped text");
  EXPECT_EQ(chat->input_ctrl->GetValue(), "dropped text");
  settle(std::chrono::milliseconds(200));
  EXPECT_THAT(peer.take_lines(), IsEmpty());
  EXPECT_THAT(fake_dialogs().boxes, IsEmpty());
}

// A paste whose offer is still to come when the session ends offers nothing.
TEST_F(PasteAndDrop, WindowGoneBeforeTheOfferOffersNothing) {
  wxArrayString files;
  files.Add(file("a.txt", "abc").string());
  drop_target_of(chat).take(files, "");
  chat->Destroy();
  settle(std::chrono::milliseconds(200));
  EXPECT_THAT(peer.take_lines(), IsEmpty());
  EXPECT_THAT(app().pending_file_paths, IsEmpty());
}

TEST_F(FileTransfer, EveryOfferHasANewIdAndNoLineWithoutAChatWindow) {
  const auto a = file("a.txt", "a");
  const std::string first = offer({a});
  const std::string second = offer({a});
  EXPECT_NE(first, second);
  EXPECT_EQ(app().pending_file_paths.size(), 2u);
  EXPECT_THAT(fake_dialogs().boxes, IsEmpty()) << "nothing shown without a chat window";
}

// ---- the answers to an offer ---------------------------------------------------------

TEST_F(FileTransfer, AcceptedOfferIsSentAndReported) {
  ui::ChatDialog* chat = open_chat();
  const auto a = file("one/a.txt", "first");
  const auto b = file("two/a.txt", "");
  const std::string id = offer({a, b});
  std::ofstream(a, std::ios::binary) << "changed before acceptance";
  chat->hist->clear();

  app().on_file_accepted({{"action", "file_accepted"}, {"transfer_id", id}, {"to", "bob"}, {"files", json::array()}});
  std::vector<std::string> lines;
  ASSERT_TRUE(pump_until([&] {
    for (auto& l : peer.take_lines()) lines.push_back(l);
    return !lines.empty() && !rows_of(chat).empty();
  }));
  EXPECT_EQ(lines[0], net::wire::file_data(id, "bob", {{"a.txt", "changed before acceptance"}, {"a.txt", ""}}));
  EXPECT_THAT(rows_of(chat), ElementsAre(Row{"System", "2 file(s) sent: a.txt, a.txt", false}));
  EXPECT_THAT(fake_sounds().file_names(), ElementsAre("file_send.wav"));
  EXPECT_THAT(app().pending_file_paths, IsEmpty());

  // The same id again: nothing is left to send.
  app().on_file_accepted({{"transfer_id", id}, {"to", "bob"}, {"files", json::array()}});
  EXPECT_EQ(rows_of(chat).back(), (Row{"System", "File transfer error: files no longer available.", true}));
  EXPECT_THAT(peer.take_lines(), IsEmpty());
}

TEST_F(FileTransfer, FileRemovedBeforeAcceptanceFailsTheTransfer) {
  ui::ChatDialog* chat = open_chat();
  const auto a = file("a.txt", "a");
  const auto b = file("b.txt", "b");
  const std::string id = offer({a, b});
  fs::remove(b);
  chat->hist->clear();

  app().on_file_accepted({{"transfer_id", id}, {"to", "bob"}, {"files", json::array()}});
  ASSERT_TRUE(pump_until([&] { return !rows_of(chat).empty(); }));
  const auto rows = rows_of(chat);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_THAT(rows[0].text, testing::StartsWith("Failed to send file(s): "));
  EXPECT_THAT(rows[0].text, testing::HasSubstr("b.txt"));
  EXPECT_TRUE(rows[0].red);
  EXPECT_THAT(fake_sounds().file_names(), ElementsAre("file_error.wav"));
  EXPECT_THAT(peer.take_lines(), IsEmpty()) << "none of the files went out";
}

// The session ends while the file_data line is being written, and the next
// one starts at once: the transfer stops, and nothing of it shows up.
TEST_F(FileTransfer, SessionEndingStopsARunningTransferWithoutAStrayRow) {
  ui::ChatDialog* chat = open_chat();
  // Far more than the socket buffers hold while nobody reads: the sender is
  // still writing when the session ends.
  const auto big = file("big.bin", std::string(8 << 20, 'x'));
  const std::string id = offer({big});
  chat->hist->clear();
  const std::weak_ptr<net::Connection> old = peer.client;
  const long holders_before = old.use_count();

  app().on_file_accepted({{"transfer_id", id}, {"to", "bob"}, {"files", json::array()}});
  EXPECT_GT(old.use_count(), holders_before) << "the sender thread runs";
  PeerEnd next_session;
  app().session_state()->set_current(next_session.client);
  peer.client->close();

  // The sender and the call it queued hold the connection until both are
  // done; the session state no longer does.
  ASSERT_TRUE(pump_until([&] { return old.use_count() == holders_before - 1; }));
  pump_events();
  EXPECT_THAT(rows_of(chat), IsEmpty());
  EXPECT_THAT(fake_sounds().file_names(), IsEmpty());
}

// Closes the connection when the test has not let go of it within a generous
// bound: a GUI thread stuck behind an upload that nobody reads then fails the
// test instead of hanging it.
class Unsticker {
 public:
  explicit Unsticker(std::shared_ptr<net::Connection> conn)
      : thread_([this, conn = std::move(conn)] {
          std::unique_lock lock(mutex_);
          if (!released_.wait_for(lock, std::chrono::seconds(60), [&] { return done_; })) {
            fired_ = true;
            conn->close();
          }
        }) {}
  ~Unsticker() { release(); }
  // True when the connection had to be closed to free the GUI thread.
  bool release() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    released_.notify_all();
    if (thread_.joinable()) thread_.join();
    return fired_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool done_ = false;
  bool fired_ = false;
  std::thread thread_;
};

class UploadNobodyReads : public FileTransfer {
 protected:
  // Accepts an offer of a file far larger than the socket buffers; returns
  // once the upload's line has started to go out, while nobody reads it.
  void start_upload(ui::ChatDialog* chat) {
    const auto big = file("big.bin", content_);
    id_ = offer({big});
    if (chat) chat->hist->clear();
    app().on_file_accepted({{"transfer_id", id_}, {"to", "bob"}, {"files", json::array()}});
    ASSERT_TRUE(pump_until([&] { return peer.has_unread_bytes(); }));
  }
  std::string upload_line() const { return net::wire::file_data(id_, "bob", {{"big.bin", content_}}); }

  const std::string content_ = std::string(8 << 20, 'u');
  std::string id_;
};

// A message typed while the upload is being written shows its row at once and
// goes out after the upload's line, both whole.
TEST_F(UploadNobodyReads, MessageTypedMeanwhileFollowsTheUploadLine) {
  ui::ChatDialog* chat = open_chat();
  start_upload(chat);
  chat->input_ctrl->SetValue("typed during the upload");
  {
    Unsticker unsticker(peer.client);
    wxCommandEvent click;
    chat->on_send(click);
    ASSERT_FALSE(unsticker.release()) << "the GUI thread waited for the upload";
  }
  EXPECT_THAT(rows_of(chat), ElementsAre(Row{OWN_NAME, "typed during the upload", false}));

  std::vector<std::string> lines;
  ASSERT_TRUE(pump_until([&] {
    for (auto& l : peer.take_lines()) lines.push_back(std::move(l));
    return lines.size() >= 2 && rows_of(chat).size() >= 2;
  }));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0] == upload_line()) << "the upload's line, whole, first";
  const json typed = json::parse(lines[1]);
  EXPECT_EQ(typed.value("action", ""), "msg");
  EXPECT_EQ(typed.value("msg", ""), "typed during the upload");
  EXPECT_EQ(rows_of(chat).back(), (Row{"System", "1 file(s) sent: big.bin", false}));
  EXPECT_EQ(chat->progress->label->GetLabel(), "Sent 1 file to bob");
  EXPECT_EQ(chat->progress->gauge->GetValue(), 100);
}

// Logout and Exit close the connection without waiting for the upload, which
// ends without a word.
struct LeaveCase {
  const char* name;
  void (ui::MainFrame::*press)(wxCommandEvent&);
  bool login_dialog;  // what follows: the login dialog, or the end of the event loop
};

class LeaveDuringUpload : public UploadNobodyReads, public testing::WithParamInterface<LeaveCase> {};

TEST_P(LeaveDuringUpload, ClosesWithoutWaitingAndTheUploadEndsSilently) {
  ui::ChatDialog* chat = open_chat();
  start_upload(chat);
  bool login_shown = false;
  if (GetParam().login_dialog)
    fake_dialogs().expect_modal<app::LoginDialog>([&](app::LoginDialog&) {
      login_shown = true;
      return wxID_CANCEL;
    });
  const std::weak_ptr<net::Connection> upload_conn = peer.client;
  const wxWeakRef<ui::ChatDialog> chat_ref = chat;
  {
    Unsticker unsticker(peer.client);
    wxCommandEvent click;
    (frame.get()->*GetParam().press)(click);
    ASSERT_FALSE(unsticker.release()) << "the GUI thread waited for the upload";
  }
  EXPECT_TRUE(upload_conn.lock()->is_closed());
  if (GetParam().login_dialog)
    EXPECT_TRUE(pump_until([&] { return login_shown; }));
  else
    EXPECT_TRUE(pump_until([] { return app().main_loop_exit_requested(); }));
  // The sender ends; its report adds nothing: no row (the ending closed the
  // chat window, and none opens again), no box, no notification, no cue.
  ASSERT_TRUE(pump_until([] { return common::running_workers() == 0; }));
  settle();
  EXPECT_FALSE(chat_ref) << "the session's ending closes the chat window";
  for (wxWindow* window : wxTopLevelWindows)
    EXPECT_EQ(dynamic_cast<ui::ChatDialog*>(window), nullptr) << "a chat window opened again";
  EXPECT_THAT(fake_dialogs().boxes, IsEmpty());
  EXPECT_THAT(fake_notifier().shown, IsEmpty());
  EXPECT_THAT(fake_sounds().file_names(), testing::Not(testing::Contains("file_error.wav")));
}

INSTANTIATE_TEST_SUITE_P(Ways, LeaveDuringUpload,
                         testing::Values(LeaveCase{"Logout", &ui::MainFrame::on_logout, true},
                                         LeaveCase{"Exit", &ui::MainFrame::on_exit, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileTransfer, AnswersWithAndWithoutAChatWindow) {
  struct Case {
    const char* name;
    json message;
    void (app::ClientApp::*handler)(const json&);
    std::vector<Row> rows;          // with bob's chat window
    std::vector<std::string> box;   // without it: text, title ("" for no box)
    long style;
    std::vector<std::string> cues;
  };
  const json files = json::array({{{"filename", "a.txt"}, {"size", 1}}, {{"filename", "b"}, {"size", 2}}});
  const Case cases[] = {
      {"refused", {{"to", "bob"}, {"reason", "a.exe is not allowed."}}, &app::ClientApp::on_file_offer_failed,
       {{"System", "File transfer failed: a.exe is not allowed.", true}},
       {"File transfer failed: a.exe is not allowed.", "File Transfer Error"}, wxOK | wxICON_ERROR,
       {"file_error.wav"}},
      {"refused without reason", {{"to", "bob"}}, &app::ClientApp::on_file_offer_failed,
       {{"System", "File transfer failed: Unknown error", true}},
       {"File transfer failed: Unknown error", "File Transfer Error"}, wxOK | wxICON_ERROR, {"file_error.wav"}},
      {"declined", {{"transfer_id", "t-9"}, {"to", "bob"}, {"files", files}}, &app::ClientApp::on_file_declined,
       {{"System", "bob declined your file(s): a.txt, b", false}},
       {"bob declined your file(s): a.txt, b", "File Declined"}, wxOK | wxICON_INFORMATION, {"file_error.wav"}},
      {"accepted for an unknown id", {{"transfer_id", "t-0"}, {"to", "bob"}, {"files", files}},
       &app::ClientApp::on_file_accepted, {{"System", "File transfer error: files no longer available.", true}}, {},
       0, {}},
      {"declined without files is dropped", {{"transfer_id", "t-9"}, {"to", "bob"}},
       &app::ClientApp::on_file_declined, {}, {}, 0, {}},
  };
  for (bool with_chat : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (with_chat ? " with a chat window" : " without one"));
      if (auto* old = frame->get_chat("bob")) old->Destroy();
      pump_events();
      fake_dialogs().reset();
      fake_sounds().reset();
      app().pending_file_paths["t-9"] = {files_ / "x"};
      ui::ChatDialog* chat = with_chat ? open_chat() : nullptr;
      if (!with_chat && !c.box.empty()) fake_dialogs().box_answers.push_back(wxOK);

      (app().*c.handler)(c.message);

      EXPECT_EQ(fake_sounds().file_names(), c.cues);
      if (with_chat) {
        EXPECT_EQ(rows_of(chat), c.rows);
        EXPECT_THAT(fake_dialogs().boxes, IsEmpty());
      } else if (c.box.empty()) {
        EXPECT_THAT(fake_dialogs().boxes, IsEmpty());
      } else {
        ASSERT_EQ(fake_dialogs().boxes.size(), 1u);
        EXPECT_EQ(fake_dialogs().boxes[0].text, c.box[0]);
        EXPECT_EQ(fake_dialogs().boxes[0].title, c.box[1]);
        EXPECT_EQ(fake_dialogs().boxes[0].style, c.style);
        EXPECT_EQ(fake_dialogs().boxes[0].parent, nullptr);
      }
      EXPECT_EQ(app().pending_file_paths.count("t-9"), std::string(c.name) == "declined" ? 0u : 1u)
          << "a refusal leaves the entry alone";
    }
  }
  EXPECT_THAT(peer.take_lines(), IsEmpty());
}

// ---- receiving ------------------------------------------------------------------------

TEST_F(FileTransfer, OfferQuestionAndTheAnswerWritten) {
  struct Case {
    const char* name;
    bool chat;
    int answer;
    const char* written;
    std::vector<Row> rows;
  };
  const Case cases[] = {
      {"yes in the chat window", true, wxYES, R"({"action": "file_accept", "transfer_id": "t-1"})",
       {{"System", "Accepting 2 file(s): a.txt, b.bin...", false}}},
      {"no in the chat window", true, wxNO, R"({"action": "file_decline", "transfer_id": "t-1"})",
       {{"System", "Declined 2 file(s) from bob", false}}},
      {"closed without a choice", true, wxCANCEL, R"({"action": "file_decline", "transfer_id": "t-1"})",
       {{"System", "Declined 2 file(s) from bob", false}}},
      {"yes without a chat window", false, wxYES, R"({"action": "file_accept", "transfer_id": "t-1"})", {}},
  };
  const json message = {{"action", "file_offer"},
                        {"from", "bob"},
                        {"files", {{{"filename", "a.txt"}, {"size", 100}}, {{"filename", "b.bin"}, {"size", 2048}}}},
                        {"transfer_id", "t-1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (auto* old = frame->get_chat("bob")) old->Destroy();
    pump_events();
    fake_dialogs().reset();
    fake_sounds().reset();
    ui::ChatDialog* chat = c.chat ? open_chat() : nullptr;
    fake_dialogs().box_answers.push_back(c.answer);

    app().on_file_offer(message);

    ASSERT_EQ(fake_dialogs().boxes.size(), 1u);
    const auto& box = fake_dialogs().boxes[0];
    EXPECT_EQ(box.text, "bob wants to send you 2 files (2.1 KB total):\n\n  a.txt (100 bytes)\n  b.bin (2.0 KB)\n\n"
                        "Do you want to accept?");
    EXPECT_EQ(box.title, "File Transfer Request");
    EXPECT_EQ(box.style, wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION) << "a stray Enter declines";
    EXPECT_EQ(box.parent, c.chat ? static_cast<wxWindow*>(chat) : frame.get());
    EXPECT_THAT(fake_sounds().file_names(), ElementsAre("file_receive.wav"));
    EXPECT_THAT(peer.take_lines(), ElementsAre(c.written));
    if (chat) {
      EXPECT_EQ(rows_of(chat), c.rows);
    }
  }
}

// A name the save would refuse for its line break is refused before any
// question: it could fake lines in the box.
TEST_F(FileTransfer, OfferWithALineBreakInANameIsDeclinedWithoutAQuestion) {
  ui::ChatDialog* chat = open_chat();
  const json message = {{"action", "file_offer"},
                        {"from", "bob"},
                        {"files", {{{"filename", "a.txt"}, {"size", 1}}, {{"filename", "b\n\nYes.txt"}, {"size", 1}}}},
                        {"transfer_id", "t-2"}};

  app().on_file_offer(message);

  EXPECT_THAT(fake_dialogs().boxes, IsEmpty());
  EXPECT_THAT(peer.take_lines(), ElementsAre(R"({"action": "file_decline", "transfer_id": "t-2"})"));
  EXPECT_THAT(fake_sounds().file_names(), ElementsAre("file_error.wav"));
  EXPECT_EQ(rows_of(chat), (std::vector<Row>{{"System",
                                              "Failed to save file 'b\\x0A\\x0AYes.txt': The file name contains "
                                              "control characters.",
                                              true}}));
}

// Resident memory in bytes (Linux), 0 where it cannot be read.
std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  if (!(statm >> pages >> resident)) return 0;
  return resident * 4096;
}

// A peer that sends offer after offer gets one question; the rest are
// declined as No would decline them, each with its row, while it is open.
TEST_F(FileTransfer, OfferFloodFromOneSenderAsksOnceAndDeclinesTheRest) {
  constexpr int FLOOD = 10000;
  ui::ChatDialog* chat = open_chat();
  const auto offer = [](int i) {
    return json{{"action", "file_offer"},
                {"from", "bob"},
                {"files", {{{"filename", "f" + std::to_string(i) + ".txt"}, {"size", 1}}}},
                {"transfer_id", "t-" + std::to_string(i)}};
  };
  std::vector<std::string> written;
  std::chrono::steady_clock::duration flood_time{};
  std::size_t memory_before = 0, memory_after = 0;
  fake_dialogs().box_answers.push_back(wxNO);
  bool flooded = false;
  fake_dialogs().on_box = [&](const auto&) {
    // The rest arrive while the question is up, as the listener's calls
    // would run in the box's own event loop.
    if (std::exchange(flooded, true)) return;
    memory_before = resident_bytes();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 1; i < FLOOD; ++i) {
      app().on_file_offer(offer(i));
      // The declines are read as they come, so the client never waits on a full socket.
      if (i % 500 == 0) std::ranges::move(peer.take_lines(), std::back_inserter(written));
    }
    flood_time = std::chrono::steady_clock::now() - start;
    memory_after = resident_bytes();
    std::ranges::move(peer.take_lines(), std::back_inserter(written));
  };

  app().on_file_offer(offer(0));
  ASSERT_TRUE(pump_until([&] { return fake_dialogs().boxes.size() == 1; }, std::chrono::seconds(10)));
  // Each take reads what has arrived so far.
  ASSERT_TRUE(pump_until(
      [&] {
        std::ranges::move(peer.take_lines(), std::back_inserter(written));
        return written.size() >= static_cast<std::size_t>(FLOOD);
      },
      std::chrono::seconds(20)))
      << written.size() << " declines read";

  EXPECT_EQ(fake_dialogs().boxes.size(), 1u) << "one question for the whole flood";
  ASSERT_EQ(written.size(), static_cast<std::size_t>(FLOOD));
  for (int i = 1; i < FLOOD; ++i)
    ASSERT_EQ(written[i - 1], net::wire::file_decline("t-" + std::to_string(i))) << "offer " << i;
  EXPECT_EQ(written.back(), net::wire::file_decline("t-0")) << "the user's own No comes last";
  const auto rows = rows_of(chat);
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(FLOOD));
  EXPECT_EQ(rows.front(), (Row{"System", transfer::declined_while_asking_line(1, "bob"), false}));
  EXPECT_EQ(rows.front().text,
            "Declined 1 file(s) from bob: another offer from bob is waiting for your answer");
  EXPECT_EQ(rows.back(), (Row{"System", "Declined 1 file(s) from bob", false}));
  EXPECT_THAT(fake_sounds().file_names(), ElementsAre("file_receive.wav")) << "one cue, for the question";
  std::cout << "[ measured ] " << FLOOD - 1 << " offers declined during the question: "
            << std::chrono::duration_cast<std::chrono::milliseconds>(flood_time).count() << " ms, resident memory "
            << (static_cast<long long>(memory_after) - static_cast<long long>(memory_before)) / 1024 << " KiB more" << std::endl;

  // Once answered, the sender's next offer is asked again.
  fake_dialogs().box_answers.push_back(wxNO);
  app().on_file_offer(offer(FLOOD));
  ASSERT_TRUE(pump_until([&] { return fake_dialogs().boxes.size() == 2; }, std::chrono::seconds(10)));
  EXPECT_THAT(peer.take_lines(), ElementsAre(net::wire::file_decline("t-" + std::to_string(FLOOD))));
}

// Keys typed for a window never answer the question: it waits until the
// user has paused typing, and the answer is still written.
TEST_F(FileTransfer, OfferQuestionWaitsWhileTheUserTypes) {
  ui::ChatDialog* chat = open_chat();
  chat->Raise();
  // The click and the key go to the active window: wait until the window
  // manager has made it this one.
  ASSERT_TRUE(pump_until([&] { return chat->IsShownOnScreen() && chat->IsActive(); }));
  wxUIActionSimulator keyboard;
  keyboard.MouseMove(chat->input_ctrl->GetScreenRect().GetRight() - 5, chat->input_ctrl->GetScreenRect().GetBottom() - 5);
  keyboard.MouseClick();
  ASSERT_TRUE(pump_until([&] { return wxWindow::FindFocus() == chat->input_ctrl; }));
  keyboard.Char('x');
  ASSERT_TRUE(pump_until([&] { return chat->input_ctrl->GetValue() == "x"; }));
  fake_dialogs().box_answers.push_back(wxNO);

  app().on_file_offer({{"action", "file_offer"},
                       {"from", "bob"},
                       {"files", {{{"filename", "a.txt"}, {"size", 100}}}},
                       {"transfer_id", "t-2"}});
  pump_events();
  EXPECT_TRUE(fake_dialogs().boxes.empty()) << "asked while the user was typing";
  EXPECT_THAT(fake_sounds().file_names(), ElementsAre("file_receive.wav")) << "the cue comes at once";
  ASSERT_TRUE(pump_until([&] { return !fake_dialogs().boxes.empty(); }, std::chrono::seconds(10)))
      << "asked once the user paused";
  EXPECT_EQ(fake_dialogs().boxes[0].title, "File Transfer Request");
  EXPECT_THAT(peer.take_lines(), ElementsAre(R"({"action": "file_decline", "transfer_id": "t-2"})"));
  EXPECT_EQ(chat->input_ctrl->GetValue(), "x");
}

TEST_F(FileTransfer, ReceivedFilesAreSavedAndReported) {
  const auto entry = [](const std::string& name, const std::string& data) {
    return json{{"filename", name}, {"data", data}};
  };
  const std::string one = common::base64_encode("one"), three = common::base64_encode("three");
  const std::string folder = (settings::get_home_dir() / "Documents" / "ZelvoMessenger" / "files").string();
  struct Case {
    const char* name;
    bool chat;
    json files;
    std::vector<Row> rows;
    std::vector<std::string> cues;
    std::vector<Notification> notes;
  };
  const Case cases[] = {
      {"second of three undecodable", true,
       {entry("1.txt", one), entry("2.txt", "Zg="), entry("3.txt", three)},
       {{"System", "Failed to save file '2.txt': The data is not valid Base64 (incorrect padding).", true},
        {"System", "2 file(s) received and saved: 1.txt, 3.txt", false}},
       {"file_error.wav", "file_receive.wav"},
       {}},
      {"no chat window: notification only", false, {entry("1.txt", one)}, {}, {"file_receive.wav"},
       {{"Files Received", "bob sent you 1 file(s): 1.txt. Saved in " + folder}}},
      {"no chat window: the names the files were saved under", false,
       {entry("1.txt", one), entry("2.txt", "Zg="), entry("3\u202E.txt", three)}, {},
       {"file_error.wav", "file_receive.wav"},
       {{"Files Received", "bob sent you 2 file(s): 1.txt, 3_.txt. Saved in " + folder}}},
      {"no chat window: failure is only the cue", false, {entry("..", one)}, {}, {"file_error.wav"}, {}},
      {"an entry without data ends it there", true, {entry("1.txt", one), json{{"filename", "x"}}, entry("3.txt", three)},
       {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (auto* old = frame->get_chat("bob")) old->Destroy();
    pump_events();
    fs::remove_all(settings::get_home_dir() / "Documents");
    std::vector<std::pair<std::string, std::uint64_t>> offered;
    for (const auto& f : c.files) offered.push_back({f["filename"], 100});
    answer_offer("bob", "t", offered);
    fake_sounds().reset();
    fake_notifier().reset();
    ui::ChatDialog* chat = c.chat ? open_chat() : nullptr;

    app().on_file_data(data_message(json{{"action", "file_data"}, {"from", "bob"}, {"transfer_id", "t"},
                                         {"files", c.files}}.dump()));
    // Saved on a worker: nothing of it has happened on the GUI thread yet.
    EXPECT_THAT(fake_sounds().file_names(), IsEmpty());
    ASSERT_TRUE(pump_until([] { return common::running_workers() == 0; }));
    pump_events();

    EXPECT_EQ(fake_sounds().file_names(), c.cues);
    EXPECT_EQ(fake_notifier().shown, c.notes);
    if (chat) {
      EXPECT_EQ(rows_of(chat), c.rows);
    }
    if (c.files[0]["filename"] == "1.txt") {
      EXPECT_EQ(read(saved("1.txt")), "one");
    }
  }
  EXPECT_EQ(read(saved("3.txt")), "") << "not reached after the entry without data";
}

// A long file_data line comes in pieces through the session connection and
// the real listener. The chat window's progress row shows the transfer from
// its first pieces on and grows while the line arrives; the screen reader
// hears each quarter once, then where the files went. The next transfer
// starts its own row: never the last one's "Saved in" or a full bar.
class ArrivingTransfer : public FileTransfer {
 protected:
  void SetUp() override {
    FileTransfer::SetUp();
    chat_ = open_chat();
    chat_->Raise();
    // Progress is said, as system lines are, in the window the user is in.
    ASSERT_TRUE(pump_until([&] { return chat_->IsShownOnScreen() && chat_->IsActive(); }));
    net::start_session_listener(peer.client, app().session_state(),
                                std::make_shared<app::SessionBridge>(
                                    app().lifeline(), net::SessionGuard(app().session_state(), peer.client),
                                    frame.get()));
  }
  void TearDown() override {
    // The listener ends with its connection, reporting nothing.
    app().session_state()->set_current(nullptr);
    peer.client->close();
    EXPECT_TRUE(pump_until([] { return common::running_workers() == 0; }));
    FileTransfer::TearDown();
  }

  static std::string data_line(const std::string& id, const std::string& name, const std::string& content) {
    return json{{"action", "file_data"},
                {"from", "bob"},
                {"transfer_id", id},
                {"files", json::array({json{{"filename", name}, {"data", common::base64_encode(content)}}})}}
               .dump() +
           "\n";
  }
  // Sends `line` up to `share` of it, then small pieces (the listener looks
  // at a growing line ten times a second) until the row shows this line
  // arriving at `percent` or more; the last bytes are never sent here.
  // Every (text, gauge) the row shows meanwhile goes to `shown_`.
  bool send_until(const std::string& line, double share, int percent) {
    constexpr std::size_t PIECE = 4096;
    const auto upto = static_cast<std::size_t>(static_cast<double>(line.size()) * share);
    if (upto > sent_) peer.send(std::string_view(line).substr(sent_, upto - sent_));
    sent_ = std::max(sent_, upto);
    return pump_until([&] {
      note_row();
      if (chat_->progress->label->GetLabel().StartsWith("Receiving") &&
          chat_->progress->gauge->GetValue() >= percent)
        return true;
      if (sent_ + 2 * PIECE < line.size()) {
        peer.send(std::string_view(line).substr(sent_, PIECE));
        sent_ += PIECE;
      }
      return false;
    });
  }
  void send_rest(const std::string& line) {
    peer.send(std::string_view(line).substr(sent_));
    sent_ = 0;
  }
  void note_row() {
    const std::pair<std::string, int> now{chat_->progress->label->GetLabel().utf8_string(),
                                          chat_->progress->gauge->GetValue()};
    if (!now.first.empty() && (shown_.empty() || shown_.back() != now)) shown_.push_back(now);
  }

  ui::ChatDialog* chat_ = nullptr;
  std::size_t sent_ = 0;
  std::vector<std::pair<std::string, int>> shown_;
};

TEST_F(ArrivingTransfer, ProgressGrowsWhileTheLineArrivesAndEachQuarterIsSaidOnce) {
  const std::string folder = (settings::get_home_dir() / "Documents" / "ZelvoMessenger" / "files").string();
  const std::string saved_text = "Saved in " + folder;
  const std::string big(6 << 20, 'b');
  answer_offer("bob", "t-big", {{"big.bin", big.size()}});
  const std::string line = data_line("t-big", "big.bin", big);
  std::optional<SpokenLines> spoken;
  spoken.emplace();

  // Each share of the line lies past a quarter of the bar (the line's
  // arrival fills 90% of it) and short of the next.
  const std::pair<double, int> steps[] = {{0.30, 25}, {0.60, 50}, {0.90, 75}};
  for (const auto& [share, percent] : steps) {
    SCOPED_TRACE(percent);
    ASSERT_TRUE(send_until(line, share, percent)) << "the row never reached " << percent << "%";
    const std::string text = chat_->progress->label->GetLabel().utf8_string();
    EXPECT_TRUE(text.starts_with("Receiving 1 file from bob: ")) << text;
    EXPECT_TRUE(text.ends_with(" of 6.0 MB)")) << text;
    EXPECT_LT(chat_->progress->gauge->GetValue(), 90) << "the line has not ended";
    EXPECT_THAT(rows_of(chat_), ElementsAre(Row{"System", "Accepting 1 file(s): big.bin...", false}));
  }
  send_rest(line);
  ASSERT_TRUE(pump_until([&] {
    note_row();
    return chat_->progress->label->GetLabel().utf8_string() == saved_text;
  }, std::chrono::seconds(30)));
  settle();
  EXPECT_EQ(chat_->progress->gauge->GetValue(), 100);
  EXPECT_EQ(read(saved("big.bin")), big);
  EXPECT_EQ(rows_of(chat_).back(), (Row{"System", "1 file(s) received and saved: big.bin", false}));
  EXPECT_THAT(spoken->lines(),
              ElementsAre("Receiving 1 file from bob: 25%", "Receiving 1 file from bob: 50%",
                          "Receiving 1 file from bob: 75%", "System: 1 file(s) received and saved: big.bin", saved_text));
  ASSERT_FALSE(shown_.empty());
  EXPECT_TRUE(shown_.front().first.starts_with("Receiving 1 file from bob: ")) << shown_.front().first;
  for (std::size_t k = 1; k < shown_.size(); ++k)
    EXPECT_GE(shown_[k].second, shown_[k - 1].second) << "the bar went back at " << shown_[k].first;

  // The next transfer: from its first pieces on the row is its own.
  const std::string second(2 << 20, 's');
  answer_offer("bob", "t-2", {{"second.bin", second.size()}});
  const std::string line2 = data_line("t-2", "second.bin", second);
  shown_.clear();
  spoken.reset();
  spoken.emplace();
  ASSERT_TRUE(send_until(line2, 0.05, 0));
  const std::string first_text = chat_->progress->label->GetLabel().utf8_string();
  EXPECT_TRUE(first_text.starts_with("Receiving 1 file from bob: ")) << first_text;
  EXPECT_TRUE(first_text.ends_with(" of 2.0 MB)")) << first_text;
  EXPECT_LT(chat_->progress->gauge->GetValue(), 25);
  ASSERT_TRUE(send_until(line2, 0.30, 25));
  send_rest(line2);
  ASSERT_TRUE(pump_until([&] {
    note_row();
    return rows_of(chat_).back().text == "1 file(s) received and saved: second.bin";
  }, std::chrono::seconds(30)));
  settle();
  // Before its first report the row still showed how the last transfer
  // ended; after it, never again.
  const auto first_own = std::find_if(shown_.begin(), shown_.end(),
                                      [](const auto& s) { return s.first.starts_with("Receiving"); });
  ASSERT_NE(first_own, shown_.end());
  for (auto it = first_own; std::next(it) != shown_.end(); ++it) {
    EXPECT_NE(it->first, saved_text) << "the last transfer's line came back";
    if (it->first.starts_with("Receiving")) {
      EXPECT_LT(it->second, 90) << it->first;
    }
  }
  EXPECT_EQ(shown_.back(), (std::pair<std::string, int>{saved_text, 100}));
  const auto& said = spoken->lines();
  ASSERT_GE(said.size(), 3u);
  EXPECT_EQ(said.front(), "Receiving 1 file from bob: 25%") << "the new transfer's quarters are its own";
  EXPECT_EQ(said[said.size() - 2], "System: 1 file(s) received and saved: second.bin");
  EXPECT_EQ(said.back(), saved_text);
  EXPECT_EQ(std::set<std::string>(said.begin(), said.end()).size(), said.size()) << "nothing said twice";
}

// Only the files of an offer the user accepted are saved, from the user who
// offered them, under the names offered and within the sizes offered.
// Anything else is dropped with one line on standard output: nothing is
// written, and nothing is shown or played.
TEST_F(FileTransfer, FileDataNobodyAcceptedWritesNothing) {
  const auto data = [](const std::string& from, const std::string& id, const std::string& name,
                       const std::string& content) {
    return json{{"action", "file_data"},
                {"from", from},
                {"transfer_id", id},
                {"files", json::array({json{{"filename", name}, {"data", common::base64_encode(content)}}})}}
        .dump();
  };
  struct Case {
    const char* name;
    int answer;                       // to bob's offer of a.txt (5 bytes) as t-1
    std::vector<std::string> arrive;  // file_data lines, in order
    std::vector<std::string> printed;
  };
  const Case cases[] = {
      {"no offer has the id", wxYES, {data("bob", "t-2", "a.txt", "hello")},
       {"Dropped file data from bob: no accepted offer has this transfer id."}},
      {"the offer was declined", wxNO, {data("bob", "t-1", "a.txt", "hello")},
       {"Dropped file data from bob: no accepted offer has this transfer id."}},
      {"another sender", wxYES, {data("mallory", "t-1", "a.txt", "hello")},
       {"Dropped file data from mallory: the offer came from bob."}},
      {"a name not offered", wxYES, {data("bob", "t-1", "a.txt.lnk", "hello")},
       {"Dropped file data from bob: a.txt.lnk was not offered."}},
      {"larger than offered", wxYES, {data("bob", "t-1", "a.txt", "hello!")},
       {"Dropped file data from bob: a.txt is larger than offered."}},
      {"the same id a second time", wxYES, {data("bob", "t-1", "a.txt", "hello!"), data("bob", "t-1", "a.txt", "hello")},
       {"Dropped file data from bob: a.txt is larger than offered.",
        "Dropped file data from bob: no accepted offer has this transfer id."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (auto* old = frame->get_chat("bob")) old->Destroy();
    pump_events();
    fs::remove_all(settings::get_home_dir() / "Documents");
    app().accepted_offers.clear();  // as a new session starts
    answer_offer("bob", "t-1", {{"a.txt", 5}}, c.answer);
    ui::ChatDialog* chat = open_chat();
    fake_sounds().reset();
    fake_notifier().reset();

    testing::internal::CaptureStdout();
    for (const auto& line : c.arrive) {
      app().on_file_data(data_message(line));
      ASSERT_TRUE(pump_until([] { return common::running_workers() == 0; }));
    }
    pump_events();
    std::istringstream out(testing::internal::GetCapturedStdout());
    std::vector<std::string> printed;
    for (std::string line; std::getline(out, line);) printed.push_back(line);

    EXPECT_EQ(printed, c.printed);
    EXPECT_FALSE(fs::exists(saved(""))) << "nothing written, not even the folder";
    EXPECT_THAT(rows_of(chat), IsEmpty());
    EXPECT_THAT(fake_sounds().file_names(), IsEmpty());
    EXPECT_THAT(fake_notifier().shown, IsEmpty());
  }
  // The offer answered after all that is still saved once its files come.
  answer_offer("bob", "t-3", {{"a.txt", 5}});
  app().on_file_data(data_message(data("bob", "t-3", "a.txt", "hello")));
  ASSERT_TRUE(pump_until([] { return common::running_workers() == 0; }));
  EXPECT_EQ(read(saved("a.txt")), "hello");
}

// The data of a transfer whose progress was showing turns out not to fit
// its offer: the row goes instead of staying at its last amount. A stray
// line for a transfer that already ended leaves its "Saved in" alone.
TEST_F(FileTransfer, DroppedTransferTakesItsProgressAway) {
  const auto data = [](const std::string& id, const std::string& content) {
    return json{{"action", "file_data"},
                {"from", "bob"},
                {"transfer_id", id},
                {"files", json::array({json{{"filename", "a.txt"}, {"data", common::base64_encode(content)}}})}}
        .dump();
  };
  const std::string folder = (settings::get_home_dir() / "Documents" / "ZelvoMessenger" / "files").string();
  struct Case {
    const char* name;
    std::vector<std::string> arrive;  // after t-1 (a.txt, 5 bytes) was accepted and showed 60%
    std::string row;                  // "" for a hidden row
  };
  const Case cases[] = {
      {"larger than offered", {data("t-1", "hello!")}, ""},
      {"saved, then the same id again", {data("t-1", "hello"), data("t-1", "hello")}, "Saved in " + folder},
      {"another transfer's stray line", {data("t-9", "hello")},
       "Receiving 1 file from bob: 54% (3 bytes of 5 bytes)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (auto* old = frame->get_chat("bob")) old->Destroy();
    pump_events();
    fs::remove_all(settings::get_home_dir() / "Documents");
    app().accepted_offers.clear();
    ui::ChatDialog* chat = open_chat();
    answer_offer("bob", "t-1", {{"a.txt", 5}});
    app()._on_file_data_arriving({{"t-1", "bob", 1, 5}, 3});
    ASSERT_TRUE(chat->progress->label->IsShown());
    testing::internal::CaptureStdout();
    for (const auto& line : c.arrive) {
      app().on_file_data(data_message(line));
      ASSERT_TRUE(pump_until([] { return common::running_workers() == 0; }));
      pump_events();
    }
    testing::internal::GetCapturedStdout();
    if (c.row.empty()) {
      EXPECT_FALSE(chat->progress->label->IsShown()) << chat->progress->label->GetLabel();
    } else {
      EXPECT_TRUE(chat->progress->label->IsShown());
      EXPECT_EQ(chat->progress->label->GetLabel().utf8_string(), c.row);
    }
  }
}

// While a large transfer is saved, the windows answer: a call posted after
// the transfer came runs before its last entry is written. A session that
// ends mid-save removes the unfinished file and adds no row.
TEST_F(FileTransfer, SavingKeepsTheWindowsAnsweringAndStopsWithTheSession) {
  struct Case {
    const char* name;
    bool end_session;
    std::vector<Row> rows;
    std::set<std::string> folder;  // besides 1.txt, which may have been saved before the session ended
  };
  const Case cases[] = {
      {"saved", false, {{"System", "2 file(s) received and saved: 1.txt, big.bin", false}}, {"big.bin"}},
      {"the session ends meanwhile", true, {}, {}},
  };
  const std::string big(6 << 20, 'b');
  const auto line = json{{"action", "file_data"},
                         {"from", "bob"},
                         {"transfer_id", "t"},
                         {"files", json::array({json{{"filename", "1.txt"}, {"data", common::base64_encode("one")}},
                                                json{{"filename", "big.bin"}, {"data", common::base64_encode(big)}}})}}
                        .dump();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (auto* old = frame->get_chat("bob")) old->Destroy();
    pump_events();
    fs::remove_all(settings::get_home_dir() / "Documents");
    app().session_state()->set_current(peer.client);
    answer_offer("bob", "t", {{"1.txt", 3}, {"big.bin", big.size()}});
    ui::ChatDialog* chat = open_chat();

    app().on_file_data(data_message(line));
    bool posted_ran = false, big_written_first = false;
    wxTheApp->CallAfter([&] {
      posted_ran = true;
      big_written_first = fs::exists(saved("big.bin"));
    });
    PeerEnd next_session;
    if (c.end_session) app().session_state()->set_current(next_session.client);
    ASSERT_TRUE(pump_until([&] { return posted_ran && common::running_workers() == 0; }));
    pump_events();
    EXPECT_FALSE(big_written_first);
    EXPECT_EQ(rows_of(chat), c.rows);
    if (!c.end_session) {
      // The progress line says where the files went.
      const auto folder = settings::get_home_dir() / "Documents" / "ZelvoMessenger" / "files";
      EXPECT_EQ(chat->progress->label->GetLabel().utf8_string(), "Saved in " + folder.string());
      EXPECT_TRUE(chat->progress->label->IsShown());
      EXPECT_EQ(chat->progress->gauge->GetValue(), 100);
    }
    std::set<std::string> folder;
    if (fs::exists(saved("")))
      for (const auto& e : fs::directory_iterator(saved(""))) {
        // Wine keeps a file's Zone.Identifier stream as a file beside it.
        const std::string name = e.path().filename().string();
        if (!name.ends_with(":Zone.Identifier")) folder.insert(name);
      }
    folder.erase("1.txt");
    EXPECT_EQ(folder, c.folder) << "no unfinished file is left";
  }
}

}  // namespace
}  // namespace zelvo::test
