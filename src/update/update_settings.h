#pragma once
// Everything the self-update reads that is not fixed in the code: the
// release service, the release key and where the files go. Production uses
// the defaults; tests give a loopback server, a key of their own and
// folders of their own.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/update_launch.h"
#include "update/download.h"
#include "update/release.h"
#include "update/signature.h"
#include "update/version.h"

namespace zelvo::update {

struct UpdateSettings {
  ReleaseService service;  // 15-second time-out and whole-request limit
  std::chrono::milliseconds download_timeout{std::chrono::seconds(120)};
  std::chrono::milliseconds download_limit{PACKAGE_REQUEST_LIMIT};  // the whole package request
  std::string public_key = RELEASE_PUBLIC_KEY;
  std::string local_tag = VERSION_TAG;
  std::filesystem::path program_dir;  // empty: the running executable's folder
  std::filesystem::path temp_dir;     // empty: the system's temporary folder
  // Whether an accepted release is downloaded and handed over to its script
  // (Windows), or the user is told where to get it.
  bool hand_over = platform::CAN_RUN_UPDATE_SCRIPTS;
  std::function<std::optional<std::string>(const std::filesystem::path& script)> start_script =
      platform::start_update_script;
};

}  // namespace zelvo::update
