/*
 * Turns a reply line into a JSON object or a NetError with a readable text, and picks the reason
 * out of such an object.
 */
#include "net/reply.h"

#include "net/connection.h"
#include "net/line_budget.h"

namespace zelvo::net {

// The text spells out 64, so a changed limit must stop the build until the text follows.
static_assert(MAX_MESSAGE_DEPTH == 64, "kReplyTooDeep names the depth");

nlohmann::json decode_reply(std::string_view line) {
  DecodeFailure failure;
  auto reply = decode_line(line, &failure);
  if (!reply) {
    switch (failure.kind) {
      case DecodeFailure::Kind::too_deep:
        throw NetError(std::string(kReplyTooDeep));
      case DecodeFailure::Kind::too_costly:
        throw NetError(std::string(kReplyTooLarge));
      case DecodeFailure::Kind::not_json:
        break;
    }
    // The fixed text keeps the error from being blank when there is no parser text.
    throw NetError(failure.parser_text.empty() ? std::string(kReplyNotJson) : failure.parser_text);
  }
  if (!reply->is_object()) throw NetError(std::string(kReplyNotObject));
  return std::move(*reply);
}

std::string reply_reason(const nlohmann::json& reply, std::string_view fallback) {
  const auto it = reply.find("reason");
  if (it == reply.end() || !it->is_string()) return std::string(fallback);
  return it->get<std::string>();
}

}  // namespace zelvo::net
