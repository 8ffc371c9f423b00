#pragma once
// The wire writer: every message this client sends, built from typed
// arguments so member order and form cannot go wrong. The form is fixed:
// members separated by ", ", name and value by ": ", no other white space;
// strings escaped to pure ASCII (\" \\ \b \f \n \r \t, every other byte
// outside 0x20..0x7E as \u00XX with lower-case hex, characters above U+FFFF
// as a surrogate pair, "/" left alone). Each function returns the line
// without its terminating line feed (Connection::send_line adds it).
//
// Input strings are UTF-8. A byte sequence that is not valid UTF-8 is written
// as U+FFFD per bad byte, so the line stays valid JSON.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::net {

class Connection;

// Appends s as a quoted, escaped JSON string.
void append_json_string(std::string& out, std::string_view s);

namespace wire {

struct FileOfferItem {
  std::string filename;  // the name without its directory
  std::uint64_t size = 0;
};

struct FileDataItem {
  std::string filename;  // the name without its directory
  std::string content;   // raw bytes; written as Base64
};

// Login request, the first line on a session connection.
std::string login(std::string_view user, std::string_view pass);

// One-shot requests.
std::string create_account(std::string_view user, std::string_view pass, std::string_view email);
std::string verify_account(std::string_view user, std::string_view code);
std::string request_reset(std::string_view identifier);
std::string reset_password(std::string_view user, std::string_view code, std::string_view new_pass);

// Session messages.
std::string msg(std::string_view to, std::string_view from, std::string_view time, std::string_view text);
std::string set_status(std::string_view status_text);
std::string add_contact(std::string_view to);
std::string block_contact(std::string_view to);
std::string unblock_contact(std::string_view to);
std::string delete_contact(std::string_view to);
std::string server_info();
std::string admin_cmd(std::string_view cmd);
std::string file_offer(std::string_view to, const std::vector<FileOfferItem>& files,
                       std::string_view transfer_id);
std::string file_accept(std::string_view transfer_id);
std::string file_decline(std::string_view transfer_id);
// The one-line form, with the file contents in memory (small files, tests).
std::string file_data(std::string_view transfer_id, std::string_view to,
                      const std::vector<FileDataItem>& files);
std::string logout();

// A file to stream in a file_data message.
struct FileDataSource {
  std::string filename;          // the name written on the wire
  std::filesystem::path path;    // where the content is read from
};

// Thrown by send_file_data when a file cannot be opened or read, or is not a
// regular file (a directory, device or FIFO). Nothing of the line has been
// written when it comes from opening; a read failure in the
// middle of a file ends the partial line at once with a line feed (so the
// stream stays line-framed and the server drops the broken line).
struct FileReadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Writes a file_data line straight into the connection while holding the
// writer's turn (lines handed to the connection meanwhile follow it): the same bytes as file_data() on the same contents, but each
// file is read and Base64-encoded in chunks, so memory use stays small
// whatever the file sizes. Throws NetError when the connection fails.
// `sent`, when given, hears the bytes of file content written so far after
// each chunk.
void send_file_data(Connection& conn, std::string_view transfer_id, std::string_view to,
                    const std::vector<FileDataSource>& files,
                    const std::function<void(std::uint64_t)>& sent = {});

}  // namespace wire
}  // namespace zelvo::net
