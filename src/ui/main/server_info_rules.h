#pragma once
// The eight rows of the server information window, built from a
// server_info_response and two facts of the client's own. No wx here.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zelvo::ui {

struct InfoRow {
  std::string property;
  std::string value;
  friend bool operator==(const InfoRow&, const InfoRow&) = default;
};

// Hostname, Port, Encrypted, Registered Users, Users Online, File Size
// Limit, Blacklisted Extensions, Max Status Length, always in this order.
// A reply member that is missing or null takes its default. Members of an
// unexpected JSON type are shown as their JSON text (a string as it is);
// a size_limit that is not a number counts as no limit.
std::vector<InfoRow> server_info_rows(const nlohmann::json& reply, const std::string& configured_host,
                                      std::uint16_t configured_port, bool encrypted);

}  // namespace zelvo::ui
