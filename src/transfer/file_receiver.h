#pragma once
// Saving received files: each `data` member is decoded from the line
// straight into a temporary file in the save folder, in chunks, and the file
// gets its name only once the whole member has decoded. Naming never
// replaces or writes through anything already there (a file, a link planted
// in the folder, a name taken meanwhile): the next "(k)" name is tried.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "transfer/received_file_data.h"

namespace zelvo::transfer {

struct SaveError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Decodes `data` (Base64, see ReceivedFileData) into a new file in `folder`
// named after `received_name` reduced to its last component, or the first
// free "(k)" variant. Returns the name used. Throws SaveError with the text
// shown to the user; nothing is left in the folder then.
std::string save_received_file(const std::filesystem::path& folder, std::string_view received_name,
                               const StringText& data);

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

  std::vector<std::string> saved_names() const;
};

// Saves every file of a file_data message into `folder` (made first, with
// its parents).
ReceiveReport receive_files(const std::filesystem::path& folder, const ReceivedFileData& data);

}  // namespace zelvo::transfer
