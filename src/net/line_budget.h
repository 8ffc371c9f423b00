#pragma once
// What one server line may cost to decode. A line is refused as undecodable,
// like broken JSON, when its parse tree would nest too deeply or take too
// much memory; the estimate is made while parsing, so a refused line never
// gets its whole tree built.
//
// Why these figures:
// - MAX_MESSAGE_DEPTH: the deepest real message (a contact inside
//   add_contact_success, a file entry inside file_data) nests 3 levels; 64
//   leaves room for any member a newer server adds and still keeps the
//   handlers that copy values recursively far from the stack's end.
// - DECODE_COST_PER_BYTE: a real message costs 5 to 10 bytes of tree per
//   byte of line (a 100,000-contact list: about 6); a line of many tiny values
//   ([{},{},...], [0,0,...]) costs 15 to 30. 64 lets every real line through
//   and bounds the worst at a fixed multiple of what was read.
// - DECODE_COST_CAP: the most any single line may cost beyond itself, which
//   keeps the peak for a hostile line of any length at a size a desktop can
//   afford; file data stays in the line and costs almost nothing.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zelvo::net {

inline constexpr int MAX_MESSAGE_DEPTH = 64;
inline constexpr std::size_t DECODE_COST_PER_BYTE = 64;
inline constexpr std::size_t DECODE_COST_CAP = std::size_t{256} * 1024 * 1024;

// Estimated bytes of parse tree: each value (a std::map or std::vector slot
// with its json node) and each object member (a map node with its key).
inline constexpr std::size_t VALUE_COST = 48;
inline constexpr std::size_t MEMBER_COST = 80;

// The most a line of `line_size` bytes may cost.
constexpr std::size_t decode_budget(std::size_t line_size) {
  return line_size >= DECODE_COST_CAP / DECODE_COST_PER_BYTE ? DECODE_COST_CAP
                                                             : line_size * DECODE_COST_PER_BYTE;
}

// Keeps the running cost of one line's tree; false once it is over.
class DecodeCost {
 public:
  explicit DecodeCost(std::size_t line_size) : budget_(decode_budget(line_size)) {}
  // A value (a container or scalar; strings with their text).
  bool add_value(std::size_t text = 0) { return add(VALUE_COST + text); }
  bool add_member(std::size_t key) { return add(MEMBER_COST + key); }

 private:
  bool add(std::size_t n) {
    spent_ += n;
    return spent_ <= budget_;
  }
  std::size_t budget_;
  std::size_t spent_ = 0;
};

// Why a line did not decode.
struct DecodeFailure {
  enum class Kind { not_json, too_deep, too_costly };
  Kind kind = Kind::not_json;
  // The JSON parser's own message for not_json; empty for a NUL byte.
  std::string parser_text;
};

// The JSON value of a line, or nullopt when it is not JSON (a NUL byte
// anywhere included), nests deeper than
// MAX_MESSAGE_DEPTH or would cost more than decode_budget. `failure`, when
// given, hears why.
std::optional<nlohmann::json> decode_line(std::string_view line, DecodeFailure* failure = nullptr);

}  // namespace zelvo::net
