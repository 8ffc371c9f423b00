#pragma once
// The self-update of a main window: the release check with its boxes, and
// the download of an accepted release under a progress dialog, followed by
// the hand-over to the update script, which ends the session and the
// process. The requests and the download run on workers in zelvo_core
// (src/update); this class shows their results, on the GUI thread, which
// never waits for them.
//
// Owned by its MainFrame. Results that arrive after the window is gone, or
// after its session has ended, are dropped.
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "update/download.h"
#include "update/handover.h"
#include "update/release.h"

namespace zelvo::app {
class ProgressDialog;
}

namespace zelvo::ui {

class MainFrame;

// Box titles and texts, shared with the tests.
inline constexpr const char* UPDATE_AVAILABLE_TITLE = "Update Available";
inline constexpr const char* UPDATE_CHECK_FAILED_TITLE = "Update Check Failed";
inline constexpr const char* UPDATE_CHECK_FAILED_PREFIX = "Could not check for updates:\n";
inline constexpr const char* NO_UPDATES_TITLE = "No Updates";
inline constexpr const char* UPDATE_ERROR_TITLE = "Update Error";
inline constexpr const char* FETCH_RELEASE_FAILED_PREFIX = "Failed to fetch release info:\n";
inline constexpr const char* DOWNLOAD_FAILED_PREFIX = "Download failed:\n";
inline constexpr const char* START_UPDATE_FAILED_PREFIX = "Could not start the update:\n";
inline constexpr const char* DOWNLOAD_TITLE = "Downloading Update";
inline constexpr const char* DOWNLOAD_FIRST_MESSAGE = "Starting download...";

std::string update_available_text(const std::string& tag, const std::string& local_tag);
std::string latest_version_text(const std::string& local_tag);
std::string missing_asset_text(const std::string& name);
// Where a system without the update scripts sends the user.
std::string download_elsewhere_text(const std::string& tag);

class Updater {
 public:
  explicit Updater(MainFrame& frame);
  ~Updater();
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // Disables the window's update button and starts a release check.
  void check(bool silent);
  // The user accepted `tag`. Does nothing while a download exists.
  void start_download(const std::string& tag);

 private:
  // The GUI thread hand-off for this window's background work.
  update::Post post() const;
  // This window's session is still going on.
  bool session_live() const;
  void on_check_done(const update::CheckOutcome& outcome, bool silent);
  void on_release_info(const std::string& tag, const update::AssetsOutcome& outcome);
  // A download that did not hand over has ended: another may start.
  void download_ended();
  void on_progress(int percent, const std::string& text);
  void on_download_done(const update::DownloadResult& result);
  void hand_over();
  void error_box(const std::string& text);

  MainFrame& frame_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  std::unique_ptr<app::ProgressDialog> progress_;
  std::shared_ptr<std::atomic<bool>> cancel_;
  // From the acceptance of a release until its download's completion step.
  bool downloading_ = false;
  update::InstallKind kind_ = update::InstallKind::archive;
  std::filesystem::path program_dir_;
  // Removes the update's private folder, when there is one.
  void remove_update_folder();
  std::filesystem::path temp_dir_;  // the update's private folder
  std::filesystem::path package_;
};

}  // namespace zelvo::ui
