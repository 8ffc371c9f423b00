#pragma once
// Replies to the login request and to the one-shot requests: one line each,
// read through the same bounded decoder as every session line, so a reply
// nested thousands of levels deep is refused like broken JSON before its tree
// is built, and nothing later (a copy, a dump, a comparison) recurses over it.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zelvo::net {

// The text used when a reply is valid JSON but not an object.
inline constexpr std::string_view kReplyNotObject = "The server's reply is not a JSON object";
// The texts used when a reply cannot be read at all.
inline constexpr std::string_view kReplyNotJson = "The server's reply is not valid JSON";
inline constexpr std::string_view kReplyTooDeep = "The server's reply nests more than 64 levels deep";
inline constexpr std::string_view kReplyTooLarge = "The server's reply is too large to decode";

// The reply object of one line. Throws NetError with the JSON parser's text
// when the line is not JSON, with one of the texts above when it is not an
// object, holds a NUL byte, nests too deeply or would cost too much to decode.
nlohmann::json decode_reply(std::string_view line);

// The server's `reason` as the user reads it: its text when it is a string,
// else `fallback` (missing, null, and any other kind of value alike).
std::string reply_reason(const nlohmann::json& reply, std::string_view fallback);

}  // namespace zelvo::net
