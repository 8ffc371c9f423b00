#pragma once
// A file_data message as the session listener hands it to the GUI thread.
//
// A whole transfer arrives as one line that can be hundreds of megabytes of
// Base64. Decoding it into a JSON tree would hold every `data` member a
// second time, so a long line is parsed into a tree whose long strings stay
// in the line: such a string is a binary value that only records where its
// text lies (JSON text can never produce a binary value, so the two cannot
// be mixed up). The line travels with the tree and is the one copy.
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "net/line_reader.h"

namespace zelvo::net {

// Parses one JSON value (with white space around it). Strings of at least
// `min_span` bytes as written are kept as spans of `text`; everything else is
// decoded as nlohmann::json::parse would decode it, with the same validation
// (escapes, UTF-8). nullopt when the text is not JSON, or when its tree would
// nest or cost more than a server line may (line_budget.h).
std::optional<nlohmann::json> parse_keeping_long_strings(std::string_view text, std::size_t min_span);

// The text of a string value: either decoded (`escaped` false) or as written
// between its quotes in the line (`escaped` true: JSON escapes still in it).
struct StringText {
  std::string_view text;
  bool escaped = false;
};

struct ReceivedFileData {
  LineBuffer line;  // empty when the message holds its strings itself
  nlohmann::json message;
  // Given back to the session listener when the message is dropped.
  std::shared_ptr<void> slot;

  // The text of a string member of an object of `message`, or nullopt when it
  // is missing or not a string.
  std::optional<StringText> string_member(const nlohmann::json& object, std::string_view key) const;
};

}  // namespace zelvo::net
