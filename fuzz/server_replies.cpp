// The reply to a login or one-shot request: one line through the bounded
// decoder, then the reason and the box texts the account dialogs build from
// it. Whatever the line, nothing crashes, a decoded reply is an object that
// nests at most MAX_MESSAGE_DEPTH levels and equals what nlohmann's parser
// reads, and every reason shown is the server's text or the default.
#include <algorithm>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "net/connection.h"
#include "net/line_budget.h"
#include "net/reply.h"
#include "ui/account/account_rules.h"

namespace {

using namespace zelvo;
using json = nlohmann::json;

int depth_of(const json& value) {
  int deepest = 0;
  if (value.is_structured())
    for (const auto& child : value) deepest = std::max(deepest, depth_of(child));
  return value.is_structured() ? deepest + 1 : 0;
}

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  json reply;
  try {
    reply = net::decode_reply(line);
  } catch (const net::NetError& e) {
    // A line refused for its depth or cost may be valid JSON; any other
    // refusal is one nlohmann's parser makes as well. (The plain parse is
    // safe here: it builds its tree without recursion.)
    const std::string_view why = e.what();
    fuzz::check(!why.empty(), "a refusal says why");
    if (why != net::kReplyTooDeep && why != net::kReplyTooLarge && why != net::kReplyNotObject) {
      const json plain = json::parse(line.begin(), line.end(), nullptr, /*allow_exceptions=*/false);
      fuzz::check(plain.is_discarded() || line.find('\0') != std::string_view::npos,
                  "only what nlohmann refuses is refused as not JSON");
    }
    return 0;
  }
  fuzz::check(reply.is_object(), "a reply is an object");
  fuzz::check(depth_of(reply) <= net::MAX_MESSAGE_DEPTH, "a reply nests at most MAX_MESSAGE_DEPTH levels");
  fuzz::check(reply == json::parse(line.begin(), line.end()), "the same value as nlohmann's parser");

  const auto it = reply.find("reason");
  const bool has_text = it != reply.end() && it->is_string();
  for (const std::string_view fallback : {"Unknown error", "Error"}) {
    const std::string reason = net::reply_reason(reply, fallback);
    fuzz::check(has_text ? reason == it->get_ref<const std::string&>() : reason == fallback,
                "the reason is the server's text or the default");
  }
  // The boxes of the account dialogs end with that reason when they refuse.
  const std::string reason = net::reply_reason(reply, "Unknown error");
  const auto created = ui::judge_create_reply(reply);
  if (created.outcome == ui::CreateOutcome::failed)
    fuzz::check(created.box.text == "Failed to create account: " + reason, "create box");
  const auto verified = ui::judge_verify_reply(reply);
  if (!verified.verified) fuzz::check(ends_with(verified.box.text, reason), "verify box");
  const auto reset = ui::judge_reset_reply(reply);
  if (!reset.changed) fuzz::check(reset.box.text == net::reply_reason(reply, "Error"), "reset box");
  return 0;
}
