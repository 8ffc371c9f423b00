#pragma once
// What the user sees of a file transfer, both sides: box titles, system
// lines and error rows, and the offer question. Names are UTF-8.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace zelvo::transfer {

// Sending.
inline constexpr const char* CHOOSER_TITLE = "Choose file(s) to send";
inline constexpr const char* CHOOSER_WILDCARD = "All files (*.*)|*.*";
inline constexpr const char* FILE_ERROR_TITLE = "File Error";
inline constexpr const char* TRANSFER_ERROR_TITLE = "File Transfer Error";
inline constexpr const char* DECLINED_TITLE = "File Declined";
inline constexpr const char* NO_LONGER_AVAILABLE = "File transfer error: files no longer available.";
inline constexpr const char* UNKNOWN_ERROR = "Unknown error";

// Receiving.
inline constexpr const char* REQUEST_TITLE = "File Transfer Request";
inline constexpr const char* RECEIVED_TITLE = "Files Received";

// Sound cues.
inline constexpr const char* SEND_CUE = "file_send.wav";
inline constexpr const char* RECEIVE_CUE = "file_receive.wav";
inline constexpr const char* ERROR_CUE = "file_error.wav";

// Names joined by ", ".
std::string join_names(const std::vector<std::string>& names);

std::string cannot_read_text(std::string_view name, std::string_view error);
std::string sending_offer_line(const std::vector<std::string>& names);
std::string transfer_failed_text(std::string_view reason);
std::string files_sent_line(const std::vector<std::string>& names);
std::string send_failed_line(std::string_view error);
// `to` and `names` come from the server's message: shown as shown_name().
std::string declined_your_files_text(std::string_view to, const std::vector<std::string>& names);

// One file of a received offer: a missing size counts as 0.
struct OfferEntry {
  std::string filename;
  std::uint64_t size = 0;
};

// The entries of an offer's `files`; nullopt when it is not an array or an
// entry has no string `filename` (the message is then dropped).
std::optional<std::vector<OfferEntry>> offer_entries(const nlohmann::json& files);
// The `filename` of every entry of `files`; nullopt as above.
std::optional<std::vector<std::string>> entry_names(const nlohmann::json& files);

// The question box lists at most this many names, then "… and N more", so
// it never grows taller than the screen.
inline constexpr std::size_t MAX_QUESTION_NAMES = 20;
// Each name is cut to this many characters.
inline constexpr std::size_t MAX_SHOWN_NAME_CHARS = 100;

// A name or sender that came from a peer, as every row, question, box and
// notification shows it: cut to MAX_SHOWN_NAME_CHARS characters (with "…"),
// control characters as \xHH, and C1 controls and the misleading marks of
// save_names.h (direction and format controls, U+2028, U+2029) as \uXXXX,
// so it can neither fake lines nor turn the text around. The texts below
// that take a peer's names or sender pass them through it themselves.
std::string shown_name(std::string_view name);

// The sizes of all entries added up, stopping at the largest value instead of
// wrapping around.
std::uint64_t total_size(const std::vector<OfferEntry>& entries);

// An entry whose name the save would refuse for its line breaks, with the
// reason; the offer is then declined without a question. nullopt when none.
struct RefusedEntry {
  std::string filename;
  std::string reason;
};
std::optional<RefusedEntry> line_break_name(const std::vector<OfferEntry>& entries);

// The sender and every name shown as shown_name() shows them; in
// "received and saved" the names are those the files were saved under.
std::string offer_question(std::string_view sender, const std::vector<OfferEntry>& entries);
std::string accepting_line(const std::vector<OfferEntry>& entries);
std::string declined_line(std::size_t count, std::string_view sender);
// An offer declined without a question: the sender's earlier offer still
// waits for the user's answer.
std::string declined_while_asking_line(std::size_t count, std::string_view sender);
std::string save_failed_line(std::string_view filename, std::string_view error);
std::string received_line(const std::vector<std::string>& saved_names);
// "bob sent you 2 file(s): a.txt, b.png. Saved in <folder>", listing at
// most MAX_QUESTION_NAMES names as the offer question does.
std::string received_notification(std::string_view sender, const std::vector<std::string>& saved_names,
                                  std::string_view folder);

}  // namespace zelvo::transfer
