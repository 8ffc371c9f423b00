#pragma once
// Find in a conversation: which row a search reaches, and what the window
// says about it. The rows are given as their lower-cased text (lower_text of
// contact_rules.h), so a search costs no case folding per row. No wx here.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::ui {

// Spoken when a search went round an end of the conversation.
inline constexpr const char* FIND_WRAPPED_LINE = "Wrapped";
// Spoken, and shown beside the find field, when no row holds the text.
inline constexpr const char* FIND_NO_MATCH_TEXT = "No match";

enum class FindWay {
  newest,  // the newest matching row (typing in the field)
  older,   // the next older match than `from` (F3)
  newer,   // the next newer match than `from` (Shift+F3)
};

struct FindResult {
  std::optional<std::size_t> row;  // empty: no row holds the text
  bool wrapped = false;            // went round the oldest or newest row to find it
  friend bool operator==(const FindResult&, const FindResult&) = default;
};

// The row a search reaches. `query` is lower-cased already; an empty one
// matches nothing. Without `from` (no row selected), older starts from the
// newest row and newer from the oldest, without wrapping; with it, the
// search goes round an end (wrapped) and may come back to `from` itself.
FindResult find_row(const std::vector<std::string>& lowered_rows, std::string_view query,
                    std::optional<std::size_t> from, FindWay way);

// The same over `count` rows whose text is not kept: holds(row) tells
// whether a row has the (non-empty) query.
FindResult find_row(std::size_t count, const std::function<bool(std::size_t row)>& holds,
                    std::optional<std::size_t> from, FindWay way);

}  // namespace zelvo::ui
