/*
 * Turns a server reply into the display text of the information window. Each value taken from the
 * reply is looked up through one helper that treats missing and null alike, then goes to a
 * formatter that supplies the fallback text. Nothing is kept between calls.
 */
#include "ui/main/server_info_rules.h"

#include <cmath>
#include <limits>

#include "common/format.h"

namespace zelvo::ui {

namespace {

// The result points into `reply` and is valid only as long as that object lives unchanged.
const nlohmann::json* member(const nlohmann::json& reply, const char* name) {
  if (!reply.is_object()) return nullptr;
  const auto it = reply.find(name);
  if (it == reply.end() || it->is_null()) return nullptr;
  return &*it;
}

// Numbers as decimal text, strings as they are, anything else as JSON.
std::string text_of(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  // With the replace handler, invalid UTF-8 inside a nested value becomes a replacement character;
  // the default handler would throw.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string or_default(const nlohmann::json& reply, const char* name, const std::string& fallback) {
  const nlohmann::json* value = member(reply, name);
  return value ? text_of(*value) : fallback;
}

std::string size_limit_text(const nlohmann::json* value) {
  constexpr const char* no_limit = "No limit";
  if (!value || !value->is_number()) return no_limit;
  // Tested before the signed case because is_number_integer() is true for unsigned values too, and
  // one above the int64 maximum would not survive the signed read.
  if (value->is_number_unsigned()) {
    const auto bytes = value->get<std::uint64_t>();
    return bytes > 0 ? common::format_size(bytes) : no_limit;
  }
  if (value->is_number_integer()) {
    const auto bytes = value->get<std::int64_t>();
    return bytes > 0 ? common::format_size(static_cast<std::uint64_t>(bytes)) : no_limit;
  }
  const double bytes = value->get<double>();
  if (!(bytes > 0)) return no_limit;  // also NaN
  // The uint64 maximum rounds up to 2^64 as a double, so `>=` catches every value whose cast would
  // be out of range.
  constexpr double largest = static_cast<double>(std::numeric_limits<std::uint64_t>::max());
  return common::format_size(bytes >= largest ? std::numeric_limits<std::uint64_t>::max()
                                              : static_cast<std::uint64_t>(std::floor(bytes)));
}

// ["exe", "bat"] gives ".exe, .bat"; a missing member and an empty array both give "None".
std::string extensions_text(const nlohmann::json* value) {
  if (!value) return "None";
  std::string joined;
  auto add = [&](const nlohmann::json& entry) {
    if (!joined.empty()) joined += ", ";
    joined += "." + text_of(entry);
  };
  if (value->is_array()) {
    for (const auto& entry : *value) add(entry);
  } else {
    add(*value);  // a lone extension sent without its list
  }
  return joined.empty() ? "None" : joined;
}

}  // namespace

// Host and encryption come from the caller alone, whatever the reply says; the configured port is
// used only when the reply names none.
std::vector<InfoRow> server_info_rows(const nlohmann::json& reply, const std::string& configured_host,
                                      std::uint16_t configured_port, bool encrypted) {
  return {
      {"Hostname", configured_host},
      {"Port", or_default(reply, "port", std::to_string(configured_port))},
      {"Encrypted", encrypted ? "Yes" : "No"},
      {"Registered Users", or_default(reply, "total_users", "N/A")},
      {"Users Online", or_default(reply, "online_users", "N/A")},
      {"File Size Limit", size_limit_text(member(reply, "size_limit"))},
      {"Blacklisted Extensions", extensions_text(member(reply, "blackfiles"))},
      {"Max Status Length", or_default(reply, "max_status_length", "N/A")},
  };
}

}  // namespace zelvo::ui
