#pragma once
// The sending side's file work: the names and sizes of an offer, and the
// file-sender thread, which streams every file of an accepted transfer into
// the session connection as one file_data line (net::wire::send_file_data),
// so its memory stays small whatever the sizes.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zelvo::net {
class Connection;
}

namespace zelvo::transfer {

// The final component of a local path, as UTF-8.
std::string file_name_of(const std::filesystem::path& path);

// A chosen file as the offer sees it: its size, or why it cannot be read.
struct ChosenFile {
  std::filesystem::path path;
  std::string filename;
  std::optional<std::uint64_t> size;
  std::string error;
};
ChosenFile look_at_chosen_file(const std::filesystem::path& path);

struct SendOutcome {
  bool sent = false;
  std::vector<std::string> names;  // the final components of the paths
  std::string error;               // when not sent
};

// Writes the file_data line of one transfer. Every file is opened (and
// checked to be a regular file) before the first byte goes out, so a file
// that is gone costs nothing on the wire.
// Hears the bytes of file content written so far and the sizes of all the
// files, after each chunk.
using SendProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

SendOutcome send_files(net::Connection& connection, const std::string& transfer_id, const std::string& to,
                       const std::vector<std::filesystem::path>& paths, const SendProgress& progress = {});

// Runs send_files on a worker thread (common/worker_threads.h) that does not
// keep the process alive (the ending program closes the connection to stop
// it), and gives the outcome to `report` on that thread.
void start_file_sender(std::shared_ptr<net::Connection> connection, std::string transfer_id, std::string to,
                       std::vector<std::filesystem::path> paths, std::function<void(SendOutcome)> report,
                       SendProgress progress = {});

}  // namespace zelvo::transfer
