// The self-update of the main window: the release check and its boxes, the
// download under the progress dialog, the hand-over that ends the session,
// and endings that come while a box or the progress dialog is open. The
// release service is a local HTTPS server; the release key is made at test
// time (tests/support/minisign_signer.h).
#include <unistd.h>
#ifdef _WIN32
#include <wx/msw/wrapwin.h>
#include <shlobj.h>
#include <tlhelp32.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/eventfilter.h>
#include <wx/msgdlg.h>
#include <wx/progdlg.h>
#include <wx/uiaction.h>

#include "app/client_app.h"
#include "gui/main/main_frame_fixture.h"
#include "gui/support/gui_test.h"
#include "https_responder.h"
#include "minisign_signer.h"
#include "net/wire.h"
#include "platform/private_dir.h"
#include "platform/update_launch.h"
#include "portable.h"
#include "tls_server.h"
#include "ui/main/updater.h"
#include "ui/report_list.h"
#include "update/handover.h"
#include "update/version.h"

namespace zelvo::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::StartsWith;

constexpr const char* LATEST = "/repos/Quorvex/ZelvoMessenger/releases/latest";
constexpr const char* BY_TAG = "/repos/Quorvex/ZelvoMessenger/releases/tags/v2026-alpha15";
constexpr const char* NEW_TAG = "v2026-alpha15";

const MinisignSigner& signer() {
  static const MinisignSigner instance;
  return instance;
}

std::string package_of(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 13 + i / 1009) & 0xff);
  return bytes;
}

// Counts the queued calls (CallAfter) that run while it lives.
class QueuedCallWatch : public wxEventFilter {
 public:
  QueuedCallWatch() { wxEvtHandler::AddFilter(this); }
  ~QueuedCallWatch() override { wxEvtHandler::RemoveFilter(this); }
  int FilterEvent(wxEvent& event) override {
    if (event.GetEventType() == wxEVT_ASYNC_METHOD_CALL) ++count;
    return Event_Skip;
  }
  int count = 0;
};

// Counts the menu events (what an accelerator key sends) while it lives.
class MenuEventWatch : public wxEventFilter {
 public:
  MenuEventWatch() { wxEvtHandler::AddFilter(this); }
  ~MenuEventWatch() override { wxEvtHandler::RemoveFilter(this); }
  int FilterEvent(wxEvent& event) override {
    if (event.GetEventType() == wxEVT_MENU) ++count;
    return Event_Skip;
  }
  int count = 0;
};

class UpdateTest : public MainFrameTest {
 public:
  void SetUp() override {
    MainFrameTest::SetUp();
    app().session_state()->set_current(peer.client);
    dir_ = std::filesystem::temp_directory_path() / ("zelvo-update-gui-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "program");
    std::filesystem::create_directories(dir_ / "temp");
    auto& s = app().update_settings;
    s.service.api_base = server_.base();
    s.service.http.ca_file = server_.ca_file();
    s.public_key = signer().public_key();
    s.program_dir = dir_ / "program";
    s.temp_dir = dir_ / "temp";
    s.hand_over = true;
    s.start_script = [this](const std::filesystem::path& script) -> std::optional<std::string> {
      started_.push_back(script);
      return start_error_;
    };
  }
  void TearDown() override {
    released_ = true;
    MainFrameTest::TearDown();
    std::filesystem::remove_all(dir_);
  }

  void latest_is(const std::string& body) { server_.route(LATEST, json_reply(body)); }

  // Whether the script removed its folder. Wine's interpreter holds the
  // running script open, so there the folder is emptied and stays.
  bool folder_gone_or_emptied() const {
    const auto folder = update_folder();
    return folder.empty() || std::filesystem::is_empty(folder);
  }

  // The update's private folder in the temporary folder (empty when there is
  // none), and that there is at most one.
  std::filesystem::path update_folder() const {
    std::filesystem::path found;
    for (const auto& entry : std::filesystem::directory_iterator(dir_ / "temp")) {
      if (entry.path().filename().string().rfind(update::UPDATE_FOLDER_PREFIX, 0) != 0) continue;
      EXPECT_TRUE(found.empty()) << "two update folders: " << found << " and " << entry.path();
      found = entry.path();
    }
    return found;
  }

  // The release v2026-alpha15 with both packages and their signatures; the
  // signatures name `signed_tag` in their trusted comments.
  void publish(const std::string& package, HttpReply framing = {}, const std::string& signed_tag = NEW_TAG) {
    const auto original = dir_ / "original";
    write_file(original, package);
    framing.body = package;
    for (const char* name : {"zelvo_messenger.zip", "zelvo_messenger_installer.exe"}) {
      HttpReply sig;
      sig.body = signer().sign(original, "timestamp:1760000000\tfile:" + std::string(name) + " " + signed_tag);
      server_.route(std::string("/dl/") + name, framing);
      server_.route(std::string("/dl/") + name + ".minisig", sig);
    }
    std::string assets;
    for (const char* name : {"zelvo_messenger_installer.exe", "zelvo_messenger.zip"}) {
      for (const std::string suffix : {"", ".minisig"}) {
        if (!assets.empty()) assets += ", ";
        assets += "{\"name\": \"" + std::string(name) + suffix + "\", \"browser_download_url\": \"" + server_.base() +
                  "/dl/" + name + suffix + "\"}";
      }
    }
    HttpReply info = info_framing_;
    info.body = "{\"tag_name\": \"v2026-alpha15\", \"assets\": [" + assets + "]}";
    info.headers.push_back({"Content-Type", "application/json"});
    server_.route(BY_TAG, info);
  }

  // Runs a check of the given kind to its end (the button enabled again).
  void run_check(bool silent) {
    frame->on_check_updates(nullptr, silent);
    EXPECT_FALSE(frame->btn_update->IsEnabled()) << "disabled while the check runs";
    ASSERT_TRUE(pump_until([&] { return frame && frame->btn_update->IsEnabled(); }));
  }

  // Accepts the release offered by a check and waits until the download's
  // completion has run (the progress dialog closed).
  void accept_and_download() {
    latest_is(R"({"tag_name": "v2026-alpha15"})");
    fake_dialogs().box_answers.push_back(wxYES);
    frame->on_check_updates(nullptr, false);
    ASSERT_TRUE(pump_until([&] {
      auto& progress = fake_dialogs().progress_dialogs;
      return !progress.empty() && !progress.back()->open;
    }));
  }

#ifdef _WIN32
  struct HandOver {
    bool replaced = false;     // release.txt names release B
    bool new_started = false;  // a process of the program's file runs (and was ended)
  };
  HandOver hand_over(const std::filesystem::path& program, const std::string& package);
#endif

  std::string server_base() const { return server_.base(); }
  void fail_script_start(const std::string& error) { start_error_ = error; }

  std::vector<std::string> box_texts() const {
    std::vector<std::string> texts;
    for (const auto& box : fake_dialogs().boxes) texts.push_back(box.title + " | " + box.text);
    return texts;
  }

  // The session is still usable: the window is there and nothing ended it.
  void expect_session_goes_on() {
    ASSERT_TRUE(frame);
    EXPECT_FALSE(frame->is_exiting);
    EXPECT_FALSE(app().intentional_disconnect);
    EXPECT_FALSE(app().main_loop_exit_requested());
    EXPECT_TRUE(frame->btn_update->IsEnabled());
    EXPECT_FALSE(peer.client_closed());
  }

  std::filesystem::path dir_;
  std::atomic<bool> released_{false};
  HttpsResponder server_;
  // How publish() frames the release's description (pauses, trickles).
  HttpReply info_framing_;
  std::vector<std::filesystem::path> started_;
  std::optional<std::string> start_error_;
};

// ---- the release check --------------------------------------------------------

struct CheckCase {
  const char* name;
  const char* reply;  // nullptr: the service answers 404
  bool silent;
  // "title | text" of the box shown, nullptr for none; a text ending in
  // "..." gives only its beginning.
  const char* box;
  long icon = 0;
};

void PrintTo(const CheckCase& c, std::ostream* out) { *out << c.name; }

class ReleaseCheckBoxes : public UpdateTest, public testing::WithParamInterface<CheckCase> {};

TEST_P(ReleaseCheckBoxes, ShowTheOutcomeAndEnableTheButtonAgain) {
  const auto& c = GetParam();
  if (c.reply) latest_is(c.reply);
  // The offer is declined; any other box is closed with OK.
  if (c.box) {
    fake_dialogs().box_answers.push_back(std::string_view(c.box).starts_with("Update Available") ? wxNO : wxOK);
  }
  run_check(c.silent);

  if (!c.box) {
    EXPECT_THAT(box_texts(), IsEmpty());
  } else {
    ASSERT_EQ(fake_dialogs().boxes.size(), 1u);
    const auto& box = fake_dialogs().boxes[0];
    std::string expected = c.box;
    if (expected.size() > 3 && expected.substr(expected.size() - 3) == "...") {
      EXPECT_THAT(box.title + " | " + box.text, StartsWith(expected.substr(0, expected.size() - 3)));
    } else {
      EXPECT_EQ(box.title + " | " + box.text, expected);
    }
    EXPECT_EQ(box.style & (wxICON_ERROR | wxICON_INFORMATION), c.icon);
    const bool question = box.title == "Update Available";
    EXPECT_EQ((box.style & wxYES_NO) == wxYES_NO, question);
    EXPECT_EQ(box.parent, question ? frame.get() : nullptr);
  }
  EXPECT_EQ(server_.count(BY_TAG), 0u) << "nothing is downloaded";
  EXPECT_EQ(server_.count(LATEST), 1u);
}

constexpr const char* OFFER_15 =
    "Update Available | A new version is available: v2026-alpha15\nYou are currently running v2026-alpha14.\n\n"
    "Would you like to download and install it?";

INSTANTIATE_TEST_SUITE_P(
    Outcomes, ReleaseCheckBoxes,
    testing::Values(
        CheckCase{"NewerManual", R"({"tag_name": "v2026-alpha15"})", false, OFFER_15, wxICON_INFORMATION},
        CheckCase{"NewerSilent", R"({"tag_name": "v2026-alpha15"})", true, OFFER_15, wxICON_INFORMATION},
        CheckCase{"OlderSilent", R"({"tag_name": "v2026-alpha13"})", true,
                  "Update Available | A new version is available: v2026-alpha13\n...", wxICON_INFORMATION},
        CheckCase{"SameManual", R"({"tag_name": "v2026-alpha14.0"})", false,
                  "No Updates | You are running the latest version, v2026-alpha14.", wxICON_INFORMATION},
        CheckCase{"SameSilent", R"({"tag_name": "v2026-alpha14.0"})", true, nullptr},
        CheckCase{"UnrecognisedManual", R"({"tag_name": "V2026-alpha15"})", false,
                  "Update Check Failed | Could not check for updates:\nUnrecognized release tag: V2026-alpha15",
                  wxICON_ERROR},
        CheckCase{"UnrecognisedSilent", R"({"tag_name": "v2026-beta1"})", true, nullptr},
        CheckCase{"NoTagNameManual", R"({"name": "x"})", false,
                  "Update Check Failed | Could not check for updates:\nUnrecognized release tag: ", wxICON_ERROR},
        CheckCase{"HttpErrorManual", nullptr, false,
                  "Update Check Failed | Could not check for updates:\nThe requested URL returned error: 404...",
                  wxICON_ERROR},
        CheckCase{"HttpErrorSilent", nullptr, true, nullptr},
        CheckCase{"NotJsonManual", "Service Unavailable", false,
                  "Update Check Failed | Could not check for updates:\n[json.exception.parse_error...", wxICON_ERROR}),
    [](const testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

TEST_F(UpdateTest, WhileACheckIsOutTheButtonCannotStartASecond) {
  HttpReply silent;
  silent.silent = true;
  server_.route(LATEST, silent);
  // Long enough for the key below to come while the check is still out.
  app().update_settings.service.http.timeout = std::chrono::seconds(3);
  fake_dialogs().box_answers.push_back(wxOK);  // the time-out's box
  // The button itself, as the user presses it.
  wxCommandEvent click(wxEVT_BUTTON, frame->btn_update->GetId());
  click.SetEventObject(frame->btn_update);
  frame->btn_update->ProcessWindowEvent(click);
  EXPECT_FALSE(frame->btn_update->IsEnabled());
  ASSERT_TRUE(pump_until([&] { return server_.count(LATEST) == 1; }));
  // Alt+P while the check runs, pressed for real (X test extension), so it
  // goes through the window's accelerator table to whatever handles it.
  frame->lv->SetFocus();
  ASSERT_TRUE(pump_until([&] { return wxWindow::FindFocus() == frame->lv; }));
  {
    MenuEventWatch menu_events;
    wxUIActionSimulator keyboard;
    keyboard.Char('P', wxMOD_ALT);
    ASSERT_TRUE(pump_until([&] { return menu_events.count > 0; })) << "Alt+P reached the window";
    pump_events();  // its handler has run
  }
  EXPECT_FALSE(frame->btn_update->IsEnabled());

  ASSERT_TRUE(pump_until([&] { return frame->btn_update->IsEnabled(); })) << "the time-out ends the check";
  // The server serves one connection at a time: a second check's request
  // would be read just after the first connection closed.
  EXPECT_FALSE(pump_until([&] { return server_.count(LATEST) > 1; }, std::chrono::seconds(1)))
      << "Alt+P started a second check";
  EXPECT_EQ(server_.count(LATEST), 1u);
  ASSERT_EQ(fake_dialogs().boxes.size(), 1u) << "the button's check is not silent";
  EXPECT_EQ(fake_dialogs().boxes[0].text,
            "Could not check for updates:\nThe request timed out: no reply for 3 seconds.");
}

// A service that sends a byte now and then, never slow enough for the stall
// limit, is cut off by the limit on the whole request.
struct TrickleCase {
  const char* name;
  bool release_info;  // the release-by-tag request trickles, else the check
  const char* box;
};

void PrintTo(const TrickleCase& c, std::ostream* out) { *out << c.name; }

class TricklingService : public UpdateTest, public testing::WithParamInterface<TrickleCase> {};

TEST_P(TricklingService, EndsInTheFailureBox) {
  const auto& c = GetParam();
  app().update_settings.service.http.total_timeout = std::chrono::seconds(2);
  // A byte every 100 ms: the release's description (about 500 bytes) would
  // take nearly a minute, the check's reply 30 s.
  HttpReply trickle;
  trickle.trickle = std::chrono::milliseconds(100);
  if (c.release_info) {
    info_framing_ = trickle;
    publish(package_of(1000));
    latest_is(R"({"tag_name": "v2026-alpha15"})");
    fake_dialogs().box_answers.push_back(wxYES);
  } else {
    trickle.body = R"({"tag_name": "v2026-alpha15", "body": ")" + std::string(260, ' ') + "\"}";
    server_.route(LATEST, trickle);
  }
  fake_dialogs().box_answers.push_back(wxOK);  // the failure's box
  frame->on_check_updates(nullptr, false);
  ASSERT_TRUE(pump_until([&] { return fake_dialogs().boxes.size() == (c.release_info ? 2u : 1u); }));
  EXPECT_EQ(box_texts().back(), c.box);
  EXPECT_TRUE(fake_dialogs().progress_dialogs.empty());
  EXPECT_TRUE(started_.empty());
  expect_session_goes_on();
}

INSTANTIATE_TEST_SUITE_P(
    Requests, TricklingService,
    testing::Values(TrickleCase{"ReleaseCheck", false,
                                "Update Check Failed | Could not check for updates:\n"
                                "The request did not finish within 2 seconds."},
                    TrickleCase{"ReleaseByTag", true,
                                "Update Error | Failed to fetch release info:\n"
                                "The request did not finish within 2 seconds."}),
    [](const testing::TestParamInfo<TrickleCase>& info) { return std::string(info.param.name); });

TEST_F(UpdateTest, NoServiceAtSessionStartShowsNothing) {
  app().update_settings.service.api_base = "https://127.0.0.1:" + std::to_string(unused_port());
  run_check(true);
  EXPECT_THAT(box_texts(), IsEmpty());
}

TEST_F(UpdateTest, AnOutcomeAfterTheWindowIsGoneIsDropped) {
  std::atomic<bool> asked{false};
  HttpReply held = json_reply(R"({"tag_name": "v2026-alpha15"})");
  held.pause_at = 0;
  held.pause = [&] {
    asked = true;
    LoopbackServer::wait_until([&] { return released_.load(); });
  };
  server_.route(LATEST, held);
  frame->on_check_updates(nullptr, false);
  ASSERT_TRUE(pump_until([&] { return asked.load(); }));
  frame->is_exiting = true;
  frame->Destroy();
  ASSERT_TRUE(pump_until([&] { return !frame; }));

  QueuedCallWatch watch;
  released_ = true;
  ASSERT_TRUE(pump_until([&] { return watch.count > 0; })) << "the outcome was handed over";
  pump_events();
  EXPECT_THAT(box_texts(), IsEmpty());
}

// ---- download and hand-over ------------------------------------------------------

TEST_F(UpdateTest, ArchiveBuildDownloadsVerifiesWritesTheScriptAndEndsTheSession) {
  const std::string package = package_of(1048576);
  publish(package);
  wxWindow* window = frame.get();
  accept_and_download();

  ASSERT_EQ(fake_dialogs().progress_dialogs.size(), 1u);
  const auto& progress = *fake_dialogs().progress_dialogs[0];
  EXPECT_EQ(progress.title, "Downloading Update");
  EXPECT_EQ(progress.message, "Starting download...");
  EXPECT_EQ(progress.maximum, 100);
  EXPECT_EQ(progress.style, wxPD_APP_MODAL | wxPD_AUTO_HIDE | wxPD_CAN_ABORT | wxPD_SMOOTH);
  EXPECT_EQ(progress.parent, window);
  ASSERT_EQ(progress.updates.size(), 16u) << "one per 64 KiB chunk";
  EXPECT_EQ(progress.updates[0], std::make_pair(6, std::string("Downloaded 64 KB of 1024 KB")));
  EXPECT_EQ(progress.updates.back(), std::make_pair(100, std::string("Downloaded 1024 KB of 1024 KB")));

  // Everything in the update's own folder, of this user's alone.
  const auto temp = update_folder();
  ASSERT_FALSE(temp.empty());
  EXPECT_TRUE(platform::is_private_dir(temp));
  EXPECT_EQ(read_file(temp / "zelvo_update.zip"), package);
  EXPECT_EQ(server_.count("/dl/zelvo_messenger.zip"), 1u);
  EXPECT_EQ(server_.count("/dl/zelvo_messenger_installer.exe"), 0u);
  EXPECT_EQ(read_file(temp / "zelvo_update.cmd"),
            update::archive_script((temp / "zelvo_update.zip").string(),
                                   (dir_ / "program" / "zelvo_messenger.exe").string(), (dir_ / "program").string(),
                                   (temp / "zelvo_update_extract").string(), static_cast<std::uint64_t>(::getpid())));
  EXPECT_THAT(started_, ElementsAre(temp / "zelvo_update.cmd"));

  // The session ends: logout on the wire, the connection closed, the window
  // gone and the event loop asked to end.
  EXPECT_THAT(peer.take_lines(), ElementsAre(net::wire::logout()));
  EXPECT_TRUE(peer.client_closed());
  EXPECT_TRUE(app().intentional_disconnect);
  ASSERT_TRUE(pump_until([&] { return !frame; }));
  EXPECT_TRUE(app().main_loop_exit_requested());
  EXPECT_THAT(box_texts(), ElementsAre(StartsWith("Update Available | ")));
}

TEST_F(UpdateTest, InstallerBuildFetchesTheInstallerAndWritesItsScript) {
  std::ofstream(dir_ / "program" / "unins000.exe") << "MZ";
  const std::string package = package_of(200000);
  publish(package);
  accept_and_download();

  const auto temp = update_folder();
  ASSERT_FALSE(temp.empty());
  EXPECT_TRUE(platform::is_private_dir(temp));
  EXPECT_EQ(read_file(temp / "zelvo_update.exe"), package);
  EXPECT_EQ(server_.count("/dl/zelvo_messenger_installer.exe"), 1u);
  EXPECT_EQ(server_.count("/dl/zelvo_messenger.zip"), 0u);
  EXPECT_EQ(read_file(temp / "zelvo_update.cmd"),
            update::installer_script((temp / "zelvo_update.exe").string(),
                                     (dir_ / "program" / "zelvo_messenger.exe").string(),
                                     (dir_ / "program").string()));
  EXPECT_EQ(started_.size(), 1u);
  ASSERT_TRUE(pump_until([&] { return !frame; }));
}

TEST_F(UpdateTest, WithoutContentLengthTheDialogKeepsItsFirstMessage) {
  HttpReply chunked;
  chunked.chunked = true;
  publish(package_of(300000), chunked);
  accept_and_download();
  ASSERT_EQ(fake_dialogs().progress_dialogs.size(), 1u);
  EXPECT_THAT(fake_dialogs().progress_dialogs[0]->updates, IsEmpty());
  EXPECT_EQ(started_.size(), 1u);
}

struct FailureCase {
  const char* name;
  std::function<void(UpdateTest&, HttpsResponder&)> arrange;
  const char* box;  // "Update Error | ..." beginning
  bool downloads;   // the progress dialog was opened
  bool script_tried = false;  // the package passed and its script was written and started
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class UpdateFailure : public UpdateTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(UpdateFailure, IsReportedAndTheSessionGoesOn) {
  const auto& c = GetParam();
  publish(package_of(300000));
  c.arrange(*this, server_);
  latest_is(R"({"tag_name": "v2026-alpha15"})");
  fake_dialogs().box_answers.push_back(wxYES);
  fake_dialogs().box_answers.push_back(wxOK);  // the failure's box
  frame->on_check_updates(nullptr, false);
  ASSERT_TRUE(pump_until([&] { return fake_dialogs().boxes.size() == 2; }));

  const auto& box = fake_dialogs().boxes[1];
  EXPECT_THAT(box.title + " | " + box.text, StartsWith(c.box));
  EXPECT_TRUE(box.style & wxICON_ERROR);
  EXPECT_EQ(box.parent, nullptr);
  EXPECT_EQ(fake_dialogs().progress_dialogs.size(), c.downloads ? 1u : 0u);
  if (c.downloads) {
    EXPECT_FALSE(fake_dialogs().progress_dialogs[0]->open) << "closed before the box";
  }
  // Whatever failed, the update's folder (package and script) is gone.
  EXPECT_TRUE(update_folder().empty()) << "the failed update's folder is removed";
  EXPECT_EQ(started_.size(), c.script_tried ? 1u : 0u) << "nothing is run";
  expect_session_goes_on();
}

INSTANTIATE_TEST_SUITE_P(
    Failures, UpdateFailure,
    testing::Values(
        FailureCase{"ReleaseInfoFails",
                    [](UpdateTest&, HttpsResponder& s) { s.route(BY_TAG, json_reply("not json")); },
                    "Update Error | Failed to fetch release info:\n[json.exception.parse_error", false},
        FailureCase{"ReleaseInfoHttpError",
                    [](UpdateTest&, HttpsResponder& s) {
                      HttpReply gone;
                      gone.status = 404;
                      s.route(BY_TAG, gone);
                    },
                    "Update Error | Failed to fetch release info:\nThe requested URL returned error: 404", false},
        FailureCase{"NoWantedAsset",
                    [](UpdateTest& t, HttpsResponder& s) {
                      s.route(BY_TAG, json_reply(R"({"assets": [{"name": "zelvo_messenger_installer.exe",
                          "browser_download_url": ")" + t.server_base() + R"(/dl/zelvo_messenger_installer.exe"}]})"));
                    },
                    "Update Error | Could not find zelvo_messenger.zip in release assets.", false},
        FailureCase{"NoSignatureAsset",
                    [](UpdateTest& t, HttpsResponder& s) {
                      s.route(BY_TAG, json_reply(R"({"assets": [{"name": "zelvo_messenger.zip",
                          "browser_download_url": ")" + t.server_base() + R"(/dl/zelvo_messenger.zip"}]})"));
                    },
                    "Update Error | Download failed:\nThe release has no signature zelvo_messenger.zip.minisig", false},
        FailureCase{"HalfWay",
                    [](UpdateTest&, HttpsResponder& s) {
                      HttpReply half;
                      half.body = package_of(300000);
                      half.send_only = 150000;
                      s.route("/dl/zelvo_messenger.zip", half);
                    },
                    "Update Error | Download failed:\n", true},
        FailureCase{"TamperedPackage",
                    [](UpdateTest&, HttpsResponder& s) {
                      HttpReply other;
                      other.body = package_of(300000);
                      other.body[1000] ^= 0x40;
                      s.route("/dl/zelvo_messenger.zip", other);
                    },
                    "Update Error | Download failed:\nThe package does not match its signature.", true},
        FailureCase{"SignedForAnotherRelease",
                    [](UpdateTest& t, HttpsResponder&) { t.publish(package_of(300000), {}, "v2026-alpha14"); },
                    "Update Error | Download failed:\nThe package is signed for another release, not v2026-alpha15.",
                    true},
        FailureCase{"ScriptDoesNotStart",
                    [](UpdateTest& t, HttpsResponder&) { t.fail_script_start("no interpreter"); },
                    "Update Error | Could not start the update:\nno interpreter", true, true}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// The release's description is awaited on a worker, and a download exists
// from the acceptance until its completion step: a second acceptance
// meanwhile (a check may offer the release again once the progress dialog
// has hidden itself) starts nothing.
TEST_F(UpdateTest, WhileADownloadExistsTheWindowAnswersAndNoSecondOneStarts) {
  std::atomic<bool> info_asked{false};
  std::atomic<bool> package_paused{false};
  std::atomic<bool> let_package{false};
  info_framing_.pause_at = 0;
  info_framing_.pause = [&] {
    info_asked = true;
    LoopbackServer::wait_until([&] { return released_.load(); });
  };
  HttpReply held;
  held.pause_at = 65536;
  held.pause = [&] {
    package_paused = true;
    LoopbackServer::wait_until([&] { return let_package.load(); });
  };
  publish(package_of(300000), held);

  frame->_start_update_download(NEW_TAG);
  ASSERT_TRUE(pump_until([&] { return info_asked.load(); }));
  EXPECT_FALSE(frame->btn_update->IsEnabled());
  bool answered = false;
  wxGetApp().CallAfter([&] { answered = true; });
  ASSERT_TRUE(pump_until([&] { return answered; })) << "the window answers while the release is fetched";
  frame->_start_update_download(NEW_TAG);

  released_ = true;
  ASSERT_TRUE(pump_until([&] { return package_paused.load() && !fake_dialogs().progress_dialogs.empty(); }));
  frame->_start_update_download(NEW_TAG);
  pump_events();
  let_package = true;
  ASSERT_TRUE(pump_until([&] { return !fake_dialogs().progress_dialogs.back()->open; }));
  ASSERT_TRUE(pump_until([&] { return !frame; }));

  EXPECT_EQ(server_.count(BY_TAG), 1u);
  EXPECT_EQ(server_.count("/dl/zelvo_messenger.zip"), 1u);
  EXPECT_EQ(fake_dialogs().progress_dialogs.size(), 1u);
  EXPECT_EQ(started_.size(), 1u);
  EXPECT_THAT(box_texts(), IsEmpty());
}

TEST_F(UpdateTest, CancelStopsTheDownloadAndRemovesThePartialFile) {
  std::atomic<bool> paused{false};
  HttpReply held;
  held.pause_at = 3 * 65536;
  held.pause = [&] {
    paused = true;
    LoopbackServer::wait_until([&] { return released_.load(); });
  };
  publish(package_of(1048576), held);
  latest_is(R"({"tag_name": "v2026-alpha15"})");
  fake_dialogs().box_answers.push_back(wxYES);
  frame->on_check_updates(nullptr, false);
  ASSERT_TRUE(pump_until([&] {
    auto& progress = fake_dialogs().progress_dialogs;
    return paused && !progress.empty() && progress[0]->updates.size() == 3;
  }));
  ASSERT_FALSE(update_folder().empty());
  EXPECT_TRUE(std::filesystem::exists(update_folder() / "zelvo_update.zip"));

  fake_dialogs().progress_dialogs[0]->cancel();
  ASSERT_TRUE(pump_until([&] { return !fake_dialogs().progress_dialogs[0]->open; }));
  EXPECT_TRUE(update_folder().empty()) << "the cancelled download's folder is removed";
  EXPECT_EQ(fake_dialogs().boxes.size(), 1u) << "a cancel is not reported as a failure";
  EXPECT_TRUE(started_.empty());
  expect_session_goes_on();
}

TEST_F(UpdateTest, WhereScriptsDoNotRunTheUserIsToldWhereToGetTheRelease) {
  app().update_settings.hand_over = false;
  publish(package_of(1000));
  latest_is(R"({"tag_name": "v2026-alpha15"})");
  fake_dialogs().box_answers.push_back(wxYES);
  fake_dialogs().box_answers.push_back(wxOK);  // where to get it
  frame->on_check_updates(nullptr, true);
  ASSERT_TRUE(pump_until([&] { return fake_dialogs().boxes.size() == 2; }));
  EXPECT_EQ(fake_dialogs().boxes[1].title, "Update Available");
  EXPECT_EQ(fake_dialogs().boxes[1].text,
            "Version v2026-alpha15 can be downloaded from:\n"
            "https://github.com/Quorvex/ZelvoMessenger/releases/tag/v2026-alpha15");
  EXPECT_TRUE(fake_dialogs().boxes[1].style & wxICON_INFORMATION);
  EXPECT_EQ(server_.count(BY_TAG), 0u);
  EXPECT_TRUE(fake_dialogs().progress_dialogs.empty());
  EXPECT_TRUE(started_.empty());
  expect_session_goes_on();
}

// ---- session endings ------------------------------------------------------------

TEST_F(UpdateTest, AnEndingClosesTheProgressDialogAndStopsTheDownload) {
  std::atomic<bool> paused{false};
  HttpReply held;
  held.pause_at = 65536;
  held.pause = [&] {
    paused = true;
    LoopbackServer::wait_until([&] { return released_.load(); });
  };
  publish(package_of(1048576), held);
  latest_is(R"({"tag_name": "v2026-alpha15"})");
  fake_dialogs().box_answers.push_back(wxYES);
  frame->on_check_updates(nullptr, true);
  ASSERT_TRUE(pump_until([&] {
    auto& progress = fake_dialogs().progress_dialogs;
    return paused && !progress.empty() && progress[0]->updates.size() == 1;
  }));

  // The connection is lost; the login dialog that follows is closed.
  bool progress_open_at_box = true;
  fake_dialogs().on_box = [&](const MessageBoxCall&) { progress_open_at_box = fake_dialogs().progress_dialogs[0]->open; };
  fake_dialogs().box_answers.push_back(wxOK);
  fake_dialogs().modal_script.push_back([](wxDialog&) { return wxID_CANCEL; });
  app()._return_to_login(app::CONNECTION_LOST_TEXT, app::CONNECTION_LOST_TITLE);
  ASSERT_TRUE(pump_until([] { return app().main_loop_exit_requested(); }));

  EXPECT_THAT(fake_dialogs().closed_by_ending, ElementsAre("Downloading Update"));
  EXPECT_FALSE(progress_open_at_box) << "gone before the ending's box";
  EXPECT_THAT(box_texts(), ElementsAre(StartsWith("Update Available | "),
                                       "Connection Lost | Connection to the server was lost."));
  ASSERT_TRUE(pump_until([&] { return update_folder().empty(); })) << "the download stopped and removed its folder";
  EXPECT_TRUE(started_.empty());
}

TEST_F(UpdateTest, AnEndingWhileTheOfferIsOpenDownloadsNothing) {
  latest_is(R"({"tag_name": "v2026-alpha15"})");
  publish(package_of(1000));
  fake_dialogs().on_box = [&](const MessageBoxCall& box) {
    if (box.title == "Update Available") app()._return_to_login(app::BANNED_TEXT, app::BANNED_TITLE);
  };
  // The offer would be accepted, but the ending closes it; then the ending's
  // box, and the login dialog that follows is closed.
  fake_dialogs().box_answers.push_back(wxYES);
  fake_dialogs().box_answers.push_back(wxOK);
  fake_dialogs().modal_script.push_back([](wxDialog&) { return wxID_CANCEL; });
  frame->on_check_updates(nullptr, true);
  ASSERT_TRUE(pump_until([] { return app().main_loop_exit_requested(); }));
  EXPECT_THAT(fake_dialogs().closed_by_ending, ElementsAre("Update Available"));
  EXPECT_EQ(server_.count(BY_TAG), 0u);
  EXPECT_TRUE(fake_dialogs().progress_dialogs.empty());
}

#ifdef _WIN32
// ---- the hand-over for real (Windows, and the Windows build under Wine) ---------

// Runs a command line and waits for it; its exit code, or -1.
int run_and_wait(const std::wstring& command) {
  std::wstring line = command;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return -1;
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(process.hProcess, &code);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

// Starts a command line without waiting for it and without a console or
// any of this process's handles (ctest waits for whoever holds the test's
// output); true when it started.
bool start_detached(const std::wstring& command) {
  std::wstring line = command;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                        &process))
    return false;
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return true;
}

// Ends every process started from `exe`; returns how many there were.
int end_processes_of(const std::filesystem::path& exe) {
  int found = 0;
  const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
    const HANDLE process =
        ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID);
    if (!process) continue;
    wchar_t image[MAX_PATH * 2];
    DWORD size = static_cast<DWORD>(std::size(image));
    std::error_code ec;
    if (::QueryFullProcessImageNameW(process, 0, image, &size) &&
        std::filesystem::equivalent(std::filesystem::path(std::wstring(image, size)), exe, ec)) {
      ++found;
      ::TerminateProcess(process, 0);
      ::WaitForSingleObject(process, 10000);
    }
    ::CloseHandle(process);
  }
  ::CloseHandle(snapshot);
  return found;
}

std::wstring registry_text(const wchar_t* key, const wchar_t* name) {
  wchar_t value[512];
  DWORD size = sizeof value;
  if (::RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS) return L"";
  return value;
}

// A folder of the user's profile as the shell names it (CSIDL_...), which is
// where an installer puts things, whatever the environment of this process.
std::filesystem::path shell_folder(int csidl) {
  wchar_t path[MAX_PATH];
  if (::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK) return {};
  return path;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Accepts the update to `package` for the program in `program` and hands it
// over to the real update script; waits for the files of release B and for
// the new program, which it ends.
UpdateTest::HandOver UpdateTest::hand_over(const std::filesystem::path& program, const std::string& package) {
  auto& s = app().update_settings;
  s.program_dir = program;
  s.start_script = platform::start_update_script;
  publish(package);
  const auto started = std::chrono::steady_clock::now();
  accept_and_download();
  HandOver result;
  if (!pump_until([&] { return !frame; })) {
    ADD_FAILURE() << "the session ended for the hand-over";
    return result;
  }
  result.replaced = pump_until([&] { return read_file(program / "release.txt") == "B\n"; }, std::chrono::minutes(2));
  const auto exe = program / "zelvo_messenger.exe";
  result.new_started = pump_until([&] { return end_processes_of(exe) > 0; }, std::chrono::minutes(1));
  std::printf("the update took %.1f s from the acceptance to the new program\n", seconds_since(started));
  return result;
}

constexpr const wchar_t* UNINSTALL_KEY = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZelvoMessenger";

// The release's installer, installed for the user; the installation moved
// to another folder; an update to the next release downloaded, checked and
// handed over to the installer script, which runs that installer silently
// on the moved folder and starts the new program; then the uninstaller.
// The two installers (tools/windows/test.sh makes them with
// tools/windows/installer.nsi) hold the same program and a file
// release.txt that names their release, A or B.
//
// Wine cannot show that the shortcut carries the program's identity: its
// shell links keep no properties (IPropertyStore::SetValue is a stub there).
TEST_F(UpdateTest, TheInstallerHandOverReplacesTheProgramAndStartsTheNewRelease) {
  const auto installers = get_env("ZELVO_TEST_INSTALLERS");
  if (!installers) GTEST_SKIP() << "tools/windows/test.sh makes the two installers and names their folder";
  const auto folder = from_utf8(*installers);
  const auto installed = shell_folder(CSIDL_LOCAL_APPDATA) / "Programs" / "Zelvo Messenger";
  const auto shortcut = shell_folder(CSIDL_PROGRAMS) / "Zelvo Messenger.lnk";
  // Where the toolkit would make a shortcut of its own.
  const auto root_shortcut = shell_folder(CSIDL_STARTMENU) / "Zelvo Messenger.lnk";
  // The user's settings live elsewhere; nothing of the installer touches them.
  const auto settings = shell_folder(CSIDL_APPDATA) / "ZelvoMessenger" / "user_settings.json";
  std::filesystem::create_directories(settings.parent_path());
  write_file(settings, R"({"soundpack": "kept"})");

  auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(run_and_wait(L"\"" + (folder / "installer_a.exe").wstring() + L"\" /S"), 0);
  std::printf("installing took %.1f s\n", seconds_since(started));
  EXPECT_EQ(read_file(installed / "release.txt"), "A\n");
  EXPECT_TRUE(std::filesystem::exists(installed / "unins000.exe")) << "the program knows an installer build by it";
  EXPECT_TRUE(std::filesystem::is_directory(installed / "sounds" / "default"));
  EXPECT_TRUE(std::filesystem::exists(installed / "installed_files.txt"));
  EXPECT_TRUE(std::filesystem::exists(shortcut));
  EXPECT_TRUE(registry_text(UNINSTALL_KEY, L"DisplayName") == L"Zelvo Messenger");
  EXPECT_TRUE(registry_text(UNINSTALL_KEY, L"DisplayVersion") == L"26.0.14.0");
  EXPECT_TRUE(registry_text(UNINSTALL_KEY, L"UninstallString") == L"\"" + (installed / "unins000.exe").wstring() + L"\"");

  // The user moves the installation; the registry still names the old
  // folder, and the update must go where the program now runs. The name
  // holds what the command interpreter acts on outside quotes.
  const auto program = dir_ / "Moved & [renamed] 100%";
  std::error_code ec;
  std::filesystem::rename(installed, program, ec);
  ASSERT_FALSE(ec) << ec.message();

  // A copy of the program still runs from the folder, and a portable copy
  // from another one; Windows' ping stands in for both, as a program that
  // runs for a while and holds its file. The installer (/CLOSEAPPLICATIONS)
  // must end the first one and leave the portable one alone.
  const auto portable = dir_ / "portable" / "zelvo_messenger.exe";
  std::filesystem::create_directories(portable.parent_path());
  const auto ping = shell_folder(CSIDL_SYSTEM) / "ping.exe";
  // Removed first: MinGW's copy_file refuses to overwrite ("File exists").
  std::filesystem::remove(program / "zelvo_messenger.exe");
  std::filesystem::copy_file(ping, program / "zelvo_messenger.exe");
  std::filesystem::copy_file(ping, portable);
  for (const auto& copy : {program / "zelvo_messenger.exe", portable})
    ASSERT_TRUE(start_detached(L"\"" + copy.wstring() + L"\" -n 120 127.0.0.1"));

  const auto update = hand_over(program, read_file(folder / "installer_b.exe"));
  EXPECT_EQ(end_processes_of(portable), 1) << "the portable copy ran on through the update";
  EXPECT_TRUE(update.replaced) << "the installer replaced the files in the moved folder";
  EXPECT_TRUE(update.new_started) << "the script started the new program";
  EXPECT_FALSE(std::filesystem::exists(installed)) << "nothing was installed in the folder the registry named";
  EXPECT_TRUE(std::filesystem::equivalent(registry_text(UNINSTALL_KEY, L"InstallLocation"), program, ec))
      << "the installer recorded the folder it updated";
  EXPECT_TRUE(pump_until([&] { return folder_gone_or_emptied(); }, std::chrono::seconds(30)))
      << "the script removed its folder: the installer and itself";
  EXPECT_TRUE(std::filesystem::exists(shortcut));
  EXPECT_FALSE(std::filesystem::exists(root_shortcut)) << "the new program made no second shortcut";

  // Things of the user's in the program's folder stay through uninstall.
  const auto exe = program / "zelvo_messenger.exe";
  std::filesystem::create_directories(program / "sounds" / "mine");
  write_file(program / "sounds" / "mine" / "bell.wav", "RIFF");
  write_file(program / "notes.txt", "mine");
  const auto uninstaller = program / "unins000.exe";
  ASSERT_EQ(run_and_wait(L"\"" + uninstaller.wstring() + L"\" /S"), 0);
  // The uninstaller runs on from a copy of itself, so that it can remove
  // its own file.
  EXPECT_TRUE(pump_until([&] {
    return !std::filesystem::exists(exe) && !std::filesystem::exists(uninstaller) &&
           registry_text(UNINSTALL_KEY, L"DisplayName").empty();
  }, std::chrono::seconds(60))) << "the program, its uninstaller and its entry in Apps & features are gone";
  EXPECT_FALSE(std::filesystem::exists(program / "sounds" / "default"));
  EXPECT_FALSE(std::filesystem::exists(program / "installed_files.txt"));
  EXPECT_FALSE(std::filesystem::exists(program / "release.txt"));
  EXPECT_EQ(read_file(program / "sounds" / "mine" / "bell.wav"), "RIFF");
  EXPECT_EQ(read_file(program / "notes.txt"), "mine");
  EXPECT_FALSE(std::filesystem::exists(shortcut));
  EXPECT_EQ(read_file(settings), R"({"soundpack": "kept"})");
}

// The archive build: the program unpacked into a folder of its own (no
// uninstaller there); an update downloaded, checked and handed over to the
// archive script, which unpacks the new release over the program and starts
// it. tools/windows/test.sh makes program A's folder and release B's
// archive as release.sh makes the release's zip (one folder zelvo_messenger),
// with release.txt naming their release.
//
// Two of the script's steps differ under Wine, and the test says which:
// Wine's powershell.exe does nothing, so a stand-in for Expand-Archive (it
// reads stored entries, so B's archive is made with zip -0) comes first on
// the PATH; and Wine's tasklist lists no process, so the script's wait for
// the old program to end passes at once and is not exercised here.
TEST_F(UpdateTest, TheArchiveHandOverReplacesTheProgramAndStartsTheNewRelease) {
  const auto archives = get_env("ZELVO_TEST_ARCHIVES");
  if (!archives) GTEST_SKIP() << "tools/windows/test.sh makes the program folder and the archive and names their folder";
  const auto folder = from_utf8(*archives);
  const auto program = dir_ / "Zelvo Messenger [portable]";
  std::filesystem::copy(folder / "program_a", program, std::filesystem::copy_options::recursive);
  ASSERT_EQ(read_file(program / "release.txt"), "A\n");

  const std::wstring path = _wgetenv(L"PATH") ? _wgetenv(L"PATH") : L"";
  ASSERT_TRUE(::SetEnvironmentVariableW(L"PATH", ((folder / "stand_in").wstring() + L";" + path).c_str()));
  struct RestorePath {
    std::wstring path;
    ~RestorePath() { ::SetEnvironmentVariableW(L"PATH", path.c_str()); }
  } restore{path};

  const auto update = hand_over(program, read_file(folder / "archive_b.zip"));
  EXPECT_TRUE(update.replaced) << "the archive was unpacked over the program";
  EXPECT_TRUE(update.new_started) << "the script started the new program";
  EXPECT_TRUE(std::filesystem::is_directory(program / "sounds" / "default"));
  EXPECT_TRUE(pump_until([&] { return folder_gone_or_emptied(); }, std::chrono::seconds(30)))
      << "the script removed its folder: the archive, what it unpacked, and itself";
}
#endif

}  // namespace
}  // namespace zelvo::test
