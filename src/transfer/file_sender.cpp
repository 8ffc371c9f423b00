/*
 * Describes chosen files and sends them over a connection, either on the calling thread or on a
 * worker. start_file_sender() runs send_files() in the worker and passes its outcome to the report
 * callback. Failures to read a size or to send end up as text or a missing value in the results
 * instead of a thrown std::exception.
 */
#include "transfer/file_sender.h"

#include <algorithm>
#include <exception>
#include <system_error>

#include "common/worker_threads.h"
#include "net/connection.h"
#include "net/wire.h"

namespace zelvo::transfer {

std::string file_name_of(const std::filesystem::path& path) {
  // u8string() gives UTF-8 whatever the platform's native path encoding; the bytes are then copied
  // unchanged into a plain string.
  const std::u8string name = path.filename().u8string();
  return std::string(name.begin(), name.end());
}

ChosenFile look_at_chosen_file(const std::filesystem::path& path) {
  ChosenFile chosen{path, file_name_of(path), std::nullopt, {}};
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec)
    chosen.error = ec.message();
  else
    chosen.size = size;
  return chosen;
}

SendOutcome send_files(net::Connection& connection, const std::string& transfer_id, const std::string& to,
                       const std::vector<std::filesystem::path>& paths, const SendProgress& progress) {
  SendOutcome outcome;
  std::vector<net::wire::FileDataSource> sources;
  std::uint64_t total = 0;
  for (const auto& path : paths) {
    outcome.names.push_back(file_name_of(path));
    sources.push_back({outcome.names.back(), path});
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    // A file whose size cannot be read adds nothing to the total but stays in the list to send.
    if (!ec) total += size;
  }
  std::function<void(std::uint64_t)> sent;
  // The total can therefore be too low, so it is raised to match: 120 bytes done against a total
  // of 100 is reported as 120 of 120.
  if (progress) sent = [&](std::uint64_t done) { progress(done, std::max(done, total)); };
  try {
    net::wire::send_file_data(connection, transfer_id, to, sources, sent);
    outcome.sent = true;
  } catch (const std::exception& e) {
    outcome.error = e.what();
  }
  return outcome;
}

void start_file_sender(std::shared_ptr<net::Connection> connection, std::string transfer_id, std::string to,
                       std::vector<std::filesystem::path> paths, std::function<void(SendOutcome)> report,
                       SendProgress progress) {
  // The ending program closes the connection, which ends a write that waits.
  auto wake = [connection] { connection->close(); };
  // The wake callback copied the pointer beforehand; copying it after this move would capture
  // null.
  common::start_worker([connection = std::move(connection), transfer_id = std::move(transfer_id), to = std::move(to),
                        paths = std::move(paths), report = std::move(report), progress = std::move(progress)] {
    SendOutcome outcome = send_files(*connection, transfer_id, to, paths, progress);
    try {
      report(std::move(outcome));
    } catch (const std::exception&) {
      // Nothing is left to tell anyone.
    }
  }, std::move(wake));
}

}  // namespace zelvo::transfer
