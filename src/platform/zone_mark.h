#pragma once
// Received files carry the mark Windows gives a download: a Zone.Identifier
// stream naming the Internet zone. Windows then treats them as coming from
// elsewhere (SmartScreen looks at a program before it runs, Office opens a
// document in Protected View). Other systems have no such mark.
#include <filesystem>
#include <string>
#include <string_view>

namespace zelvo::platform {

// The text of the stream: the Internet zone.
inline constexpr std::string_view INTERNET_ZONE_IDENTIFIER = "[ZoneTransfer]\r\nZoneId=3\r\n";

// On Windows: writes INTERNET_ZONE_IDENTIFIER as the Zone.Identifier stream
// of `file`, replacing any there. Returns why it could not (a file system
// without streams, such as FAT), or an empty text. Does nothing on other
// systems.
std::string mark_from_internet(const std::filesystem::path& file);

}  // namespace zelvo::platform
