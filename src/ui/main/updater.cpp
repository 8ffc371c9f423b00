#include "ui/main/updater.h"

#include <system_error>
#include <variant>

#include <wx/button.h>
#include <wx/msgdlg.h>
#include <wx/progdlg.h>

#include "app/client_app.h"
#include "app/dialogs.h"
#include "app/session_bridge.h"
#include "net/connection.h"
#include "net/wire.h"
#include "platform/private_dir.h"
#include "ui/main/main_frame.h"

namespace zelvo::ui {

namespace {

wxString from_utf8(const std::string& text) { return wxString::FromUTF8(text.data(), text.size()); }

}  // namespace

std::string update_available_text(const std::string& tag, const std::string& local_tag) {
  return "A new version is available: " + tag + "\nYou are currently running " + local_tag +
         ".\n\nWould you like to download and install it?";
}

std::string latest_version_text(const std::string& local_tag) {
  return "You are running the latest version, " + local_tag + ".";
}

std::string missing_asset_text(const std::string& name) { return "Could not find " + name + " in release assets."; }

std::string download_elsewhere_text(const std::string& tag) {
  return "Version " + tag + " can be downloaded from:\n" + update::RELEASES_PAGE + "/tag/" + tag;
}

Updater::Updater(MainFrame& frame) : frame_(frame) {}

Updater::~Updater() {
  // A download still running has nobody left to report to; it removes what
  // it wrote. A finished one whose report can no longer come leaves its
  // folder here.
  if (cancel_) *cancel_ = true;
  remove_update_folder();
}

update::Post Updater::post() const {
  std::weak_ptr<int> alive = alive_;
  auto lifeline = wxGetApp().lifeline();
  return [lifeline, alive](std::function<void()> call) {
    lifeline->call_after([alive, call = std::move(call)] {
      if (alive.lock()) call();
    });
  };
}

bool Updater::session_live() const {
  auto& app = wxGetApp();
  return !frame_.is_exiting && !frame_.IsBeingDeleted() && app.frame.get() == &frame_ &&
         !app.intentional_disconnect && app.session_state()->is_current(frame_.sock.get());
}

void Updater::error_box(const std::string& text) {
  wxGetApp().dialogs().message_box(from_utf8(text), UPDATE_ERROR_TITLE, wxOK | wxICON_ERROR);
}

// ---- Release check ----------------------------------------------------------

void Updater::check(bool silent) {
  frame_.btn_update->Disable();
  const auto& settings = wxGetApp().update_settings;
  update::check_for_update(settings.service, settings.local_tag, post(),
                           [this, silent](update::CheckOutcome outcome) {
                             if (session_live()) on_check_done(outcome, silent);
                           });
}

void Updater::on_check_done(const update::CheckOutcome& outcome, bool silent) {
  if (!downloading_) frame_.btn_update->Enable();
  auto& app = wxGetApp();
  const std::string& local_tag = app.update_settings.local_tag;
  if (outcome.tag) {
    app::ModalGuard guard(app.dialogs(), &frame_);
    const int answer = app.dialogs().message_box(from_utf8(update_available_text(*outcome.tag, local_tag)),
                                                 UPDATE_AVAILABLE_TITLE, wxYES_NO | wxICON_INFORMATION, &frame_);
    if (!guard.alive() || answer != wxYES) return;
    frame_._start_update_download(*outcome.tag);
  } else if (silent) {
    return;
  } else if (outcome.error) {
    app.dialogs().message_box(from_utf8(UPDATE_CHECK_FAILED_PREFIX + *outcome.error), UPDATE_CHECK_FAILED_TITLE,
                              wxOK | wxICON_ERROR);
  } else {
    app.dialogs().message_box(from_utf8(latest_version_text(local_tag)), NO_UPDATES_TITLE,
                              wxOK | wxICON_INFORMATION);
  }
}

// ---- Download ---------------------------------------------------------------

void Updater::start_download(const std::string& tag) {
  auto& app = wxGetApp();
  const auto& settings = app.update_settings;
  if (!settings.hand_over) {
    // The packages are built for Windows; elsewhere the user is told where
    // the release is and installs it as this system installs programs.
    app.dialogs().message_box(from_utf8(download_elsewhere_text(tag)), UPDATE_AVAILABLE_TITLE,
                              wxOK | wxICON_INFORMATION, &frame_);
    return;
  }
  // One download at a time: from the acceptance until its completion step
  // has run (the progress dialog hides itself at 100 percent, before that
  // step, and a check may offer the release again meanwhile).
  if (downloading_) return;
  downloading_ = true;
  frame_.btn_update->Disable();

  // The release's description is fetched on a worker; the window stays
  // responsive meanwhile.
  update::request_release_assets(settings.service, tag, settings.local_tag, post(),
                                 [this, tag](update::AssetsOutcome outcome) {
                                   if (!session_live()) return;
                                   on_release_info(tag, outcome);
                                 });
}

void Updater::download_ended() {
  downloading_ = false;
  frame_.btn_update->Enable();
  // A download that did not end in the hand-over leaves nothing behind.
  remove_update_folder();
}

void Updater::remove_update_folder() {
  if (temp_dir_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(temp_dir_, ignored);
  temp_dir_.clear();
}

void Updater::on_release_info(const std::string& tag, const update::AssetsOutcome& outcome) {
  auto& app = wxGetApp();
  const auto& settings = app.update_settings;
  if (outcome.error) {
    download_ended();
    error_box(FETCH_RELEASE_FAILED_PREFIX + *outcome.error);
    return;
  }

  program_dir_ = settings.program_dir.empty() ? platform::get_program_dir() : settings.program_dir;
  kind_ = update::install_kind(program_dir_);
  const std::string name = update::asset_name(kind_);
  const auto asset = update::find_asset(outcome.assets, name);
  if (!asset) {
    download_ended();
    error_box(missing_asset_text(name));
    return;
  }
  const auto signature = update::find_asset(outcome.assets, name + update::SIGNATURE_SUFFIX);
  if (!signature) {
    download_ended();
    error_box(DOWNLOAD_FAILED_PREFIX + ("The release has no signature " + name + update::SIGNATURE_SUFFIX +
                                        " for its package."));
    return;
  }
  const auto key = update::parse_public_key(settings.public_key);
  std::error_code ec;
  const auto temp_base = settings.temp_dir.empty() ? std::filesystem::temp_directory_path(ec) : settings.temp_dir;
  if (!key || ec) {
    download_ended();
    error_box(DOWNLOAD_FAILED_PREFIX + std::string(!key ? "The program's release key is not valid."
                                                        : "There is no folder for temporary files."));
    return;
  }
  // The package, its script and the unpacked files go into a fresh folder
  // of this user's alone, never to a fixed name in the shared temporary
  // folder.
  auto folder = platform::make_private_dir(temp_base, update::UPDATE_FOLDER_PREFIX);
  if (auto* error = std::get_if<std::string>(&folder)) {
    download_ended();
    error_box(DOWNLOAD_FAILED_PREFIX + *error);
    return;
  }
  temp_dir_ = std::get<std::filesystem::path>(folder);
  package_ = temp_dir_ / update::download_name(kind_);

  update::DownloadRequest request;
  request.url = asset->browser_download_url;
  request.signature_url = signature->browser_download_url;
  request.dest = package_;
  request.own_folder = temp_dir_;
  request.tag = tag;
  request.asset = name;
  request.key = *key;
  request.local_tag = settings.local_tag;
  request.http.ca_file = settings.service.http.ca_file;
  request.http.timeout = settings.download_timeout;
  request.http.total_timeout = settings.download_limit;

  cancel_ = std::make_shared<std::atomic<bool>>(false);
  progress_ = app.dialogs().open_progress(DOWNLOAD_TITLE, DOWNLOAD_FIRST_MESSAGE, 100, &frame_,
                                          wxPD_APP_MODAL | wxPD_AUTO_HIDE | wxPD_CAN_ABORT | wxPD_SMOOTH,
                                          [cancel = cancel_] { *cancel = true; });
  update::download_update(
      std::move(request), post(), [this](int percent, const std::string& text) { on_progress(percent, text); },
      cancel_, [this](update::DownloadResult result) { on_download_done(result); });
}

void Updater::on_progress(int percent, const std::string& text) {
  if (progress_ && session_live()) progress_->update(percent, from_utf8(text));
}

void Updater::on_download_done(const update::DownloadResult& result) {
  progress_.reset();
  // No hand-over follows: the package and its folder go.
  if (!result.success || !session_live()) remove_update_folder();
  if (!session_live()) return;
  if (!result.success) {
    download_ended();
    // A cancelled download has removed its file; nothing more to say.
    if (!result.cancelled) error_box(DOWNLOAD_FAILED_PREFIX + result.error.value_or(""));
    return;
  }
  hand_over();
}

void Updater::hand_over() {
  auto& app = wxGetApp();
  const auto script = temp_dir_ / update::SCRIPT_NAME;
  const std::string text = update::update_script(kind_, package_, program_dir_, temp_dir_, platform::process_id());
  auto error = platform::write_update_script(script, text);
  if (!error) error = app.update_settings.start_script(script);
  if (error) {
    download_ended();
    error_box(START_UPDATE_FAILED_PREFIX + *error);
    return;
  }

  // The folder is the script's now: it removes it when it is done.
  temp_dir_.clear();
  // The script waits for this process to end: the session ends here.
  app.intentional_disconnect = true;
  if (auto sock = frame_.sock) {
    try {
      sock->send_line(net::wire::logout());
    } catch (const std::exception&) {
    }
    sock->close();
  }
  frame_.remove_tray_icon();
  frame_.is_exiting = true;
  frame_.Hide();
  app.after_session_modals([self = wxWeakRef<MainFrame>(&frame_)] {
    if (self) self->Destroy();
    wxGetApp().ExitMainLoop();
  });
}

}  // namespace zelvo::ui
