// client.conf: any text either gives a server address or a one-line error
// naming a line of the file.
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "settings/server_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zelvo;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const auto config = settings::parse_server_config(text);
    fuzz::check(config.port >= 1 && config.port <= 65535, "a port in range");
  } catch (const settings::ConfigError& e) {
    const std::string message = e.what();
    fuzz::check(message.find('\n') == std::string::npos, "the error is one line");
    fuzz::check(e.line() >= 0, "the line number is not negative");
  }
  return 0;
}
