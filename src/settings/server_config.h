#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zelvo::settings {

// Server used when "client.conf" names none.
inline constexpr const char* DEFAULT_HOST = "localhost";
inline constexpr int DEFAULT_PORT = 2005;
inline constexpr const char* SERVER_CONFIG_FILE = "client.conf";

struct ServerConfig {
    std::string host = DEFAULT_HOST;
    int port = DEFAULT_PORT;
    // Path of a CA bundle; empty means none was named (an empty "cafile" value
    // is treated the same way).
    std::string cafile;
};

struct Address {
    std::string host;
    int port = 0;
};

// "client.conf" exists but the client cannot start with it. what() is the
// complete one-line message, e.g.
//   Error in client.conf, line 4: the key "host" appears more than once in section [server]
// It is meant to be printed as is and shown in an error box.
class ConfigError : public std::runtime_error {
public:
    ConfigError(const std::string& message, int line) : std::runtime_error(message), line_(line) {}
    // 1-based line of the fault; 0 when the file as a whole could not be read.
    int line() const { return line_; }

private:
    int line_;
};

// Reads the server configuration; a missing file, section or key silently
// gives the defaults. Throws ConfigError when the file cannot be read or parsed.
ServerConfig load_server_config(const std::filesystem::path& path = SERVER_CONFIG_FILE);

// Same rules for text already in memory; file_name only appears in error texts.
ServerConfig parse_server_config(std::string_view text, std::string_view file_name = SERVER_CONFIG_FILE);

// Read once at start-up (set_server_config), then only read.
inline ServerConfig SERVER_CONFIG;
inline Address ADDR{DEFAULT_HOST, DEFAULT_PORT};

// Stores config in SERVER_CONFIG and its host and port in ADDR.
void set_server_config(const ServerConfig& config);

}  // namespace zelvo::settings
