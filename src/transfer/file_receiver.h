#pragma once
// Saving received files: each `data` member is decoded from the line
// straight into a temporary file in the save folder, in chunks, and the file
// gets its name only once the whole member has decoded. Naming never
// replaces or writes through anything already there (a file, a link planted
// in the folder, a name taken meanwhile): the next "(k)" name is tried.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "net/received_file_data.h"
#include "transfer/transfer_texts.h"

namespace zelvo::transfer {

// The message the session listener hands over, and its string texts.
using net::ReceivedFileData;
using net::StringText;

struct SaveError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Thrown out of a save when its `stop` check says so; nothing is left in the
// folder then.
struct SaveStopped {};

// Remembers, per reduced name, the first "(k)" not yet tried, so that the
// entries of one transfer that share a name each find a free one in
// amortised constant time instead of trying every k from 1 again.
class FreeNames {
 public:
  // Calls try_name(candidate) with the name, then "(k)" variants, until it
  // returns true (the name was free and is now taken); returns that name.
  std::string take(const std::string& name, const std::function<bool(const std::string&)>& try_name);

 private:
  std::unordered_map<std::string, std::uint64_t> next_;  // 0: the name itself is still to try
};

// Decodes `data` (Base64, see ReceivedFileData) into a new file in `folder`
// named after `received_name` reduced to its last component with its
// misleading marks replaced (save_names.h), or the first free "(k)" variant
// (the search goes on where `names` left off for that name), and marks it as
// downloaded (platform/zone_mark.h). Returns the name used. Throws SaveError
// with the text shown to the user, or SaveStopped when `between_chunks`
// (given the text of `data` decoded so far) returns true; nothing is left in
// the folder then.
std::string save_received_file(const std::filesystem::path& folder, std::string_view received_name,
                               const StringText& data, FreeNames& names,
                               const std::function<bool(std::size_t)>& between_chunks = {});
std::string save_received_file(const std::filesystem::path& folder, std::string_view received_name,
                               const StringText& data);

// The number of bytes `data` decodes to, or `most` + 1 as soon as it is
// known to be more than `most`. Where the text's length shows it to be at
// most `most`, that bound stands in for the exact number. Data that does not
// decode counts what decodes before the fault.
std::uint64_t content_size_up_to(const StringText& data, std::uint64_t most);

// Why the files of `data` may not be saved under an accepted offer of
// `offered` (accepted_offers.h), or empty. The entries checked are those
// receive_files() handles: up to the first without `filename` or `data`.
std::string offer_mismatch(const ReceivedFileData& data, const std::vector<OfferEntry>& offered);

struct EntryOutcome {
  std::string received_name;
  std::string saved_name;  // empty when it failed
  std::string error;       // why it failed
  bool saved() const { return error.empty(); }
};

struct ReceiveReport {
  // The message lacked `from` or `files`, or the save folder could not be
  // made: nothing was saved and nothing is shown.
  bool dropped = false;
  std::string from;
  // One per entry handled, in order.
  std::vector<EntryOutcome> entries;
  // An entry without `filename` or `data` ended the handling: no summary.
  bool ended_early = false;
  // The `stop` check ended the handling; the entry being saved left nothing.
  bool stopped = false;

  std::vector<std::string> saved_names() const;
};

// What a caller on a worker hears while the entries are saved.
struct ReceiveHooks {
  // Checked between chunks of every entry; true stops the handling.
  std::function<bool()> stop;
  // Called as each entry completes, saved or failed, with the sender.
  std::function<void(const std::string& from, const EntryOutcome&)> entry_done;
  // Called between chunks: the sender, the number of entries, and about how
  // many bytes of file content are written so far and in all (Base64 text
  // counted at three bytes for four characters).
  std::function<void(const std::string& from, std::size_t files, std::uint64_t done, std::uint64_t total)> progress;
};

// Saves every file of a file_data message into `folder` (made first, with
// its parents), one entry after another.
ReceiveReport receive_files(const std::filesystem::path& folder, const ReceivedFileData& data,
                            const ReceiveHooks& hooks = {});

}  // namespace zelvo::transfer
