#pragma once

#include <cstddef>

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace zelvo::settings {

class CredentialStore;

// The settings record (the application object's user_config) is a plain JSON
// object. Known members, always present with their type after loading:
//   "remember" bool, "autologin" bool, "username" string, "password" string,
//   "soundpack" string, "chat_logging" object name -> bool,
//   "tls_hosts" array of "host:port" strings (servers that completed a
//   verified TLS handshake),
// and "status" string when it has been set (absent means "online").
// Members the program does not know are kept and written back unchanged, as
// long as they nest at most MAX_UNKNOWN_DEPTH levels and take at most
// MAX_UNKNOWN_SIZE bytes as compact JSON; a save leaves out any other and
// says so on standard error. (A member nested d deep costs about 4*d*d bytes
// once indented: without the bound a 10 KB file could come back as 100 MB.)
inline constexpr int MAX_UNKNOWN_DEPTH = 16;
inline constexpr std::size_t MAX_UNKNOWN_SIZE = 1024 * 1024;
// A saved file is at most this many times the size of the file it was loaded
// from (plus the defaults): each line of a kept member is indented by at most
// 4 * (MAX_UNKNOWN_DEPTH + 1) blanks.
inline constexpr std::size_t SETTINGS_SAVE_GROWTH = 4 * (MAX_UNKNOWN_DEPTH + 2);

// The defaults: remember false, autologin false, username "", password "",
// soundpack "default", chat_logging {}, tls_hosts [].
nlohmann::json default_user_config();

// Loads the settings file (defaults for whatever is missing or has the wrong
// JSON type) and, when "remember" is true and "username" non-empty, fills
// "password" from the credential store. A "password" member found in the file
// is moved out of it at once: into the store (remembered, with a user name,
// and the store holding no password for that user yet) and out of the file,
// which is rewritten as a save would write it. When the store cannot take
// it, the password is kept in the record for this run only and still leaves
// the file. Prints the diagnostic lines; never throws.
nlohmann::json load_user_config();
nlohmann::json load_user_config(CredentialStore& store);

// Writes the record less "password" to the settings file (replacing it
// atomically, through a symbolic link when the file is one, and removing the
// temporary files of an earlier save that crashed), then stores or deletes
// the password in the credential store.
// Prints the diagnostic lines; never throws.
void save_user_config(const nlohmann::json& user_config);
void save_user_config(const nlohmann::json& user_config, CredentialStore& store);

// Exact bytes save_user_config writes for a record: 4-space indent, non-ASCII
// as \uXXXX escapes, no "password" member, no final line break.
// Unknown members over the bounds above are left out.
std::string settings_file_text(const nlohmann::json& user_config);
// The unknown members of the record that a save leaves out, in name order.
std::vector<std::string> unsaved_members(const nlohmann::json& user_config);

// Removes the stored password of user_name, if any; errors are ignored.
// For the login with Remember me unchecked, which empties "username" before
// saving and so would leave the previous user's entry behind.
void forget_stored_password(const std::string& user_name);
void forget_stored_password(const std::string& user_name, CredentialStore& store);

// Typed reads that never throw, whatever the record holds.
bool config_bool(const nlohmann::json& user_config, std::string_view member, bool fallback = false);
std::string config_string(const nlohmann::json& user_config, std::string_view member,
                          std::string_view fallback = "");
// "status", or "online" when missing.
std::string stored_status(const nlohmann::json& user_config);
// Entry of "chat_logging" for contact; false when the map or entry is missing.
bool chat_logging_enabled(const nlohmann::json& user_config, const std::string& contact);
// Sets the entry, creating "chat_logging" when missing (or not an object).
void set_chat_logging(nlohmann::json& user_config, const std::string& contact, bool enabled);
// "tls_hosts" as "host:port" strings.
std::vector<std::string> tls_hosts(const nlohmann::json& user_config);
// Adds "host:port" to "tls_hosts" unless present; true when it was added.
bool add_tls_host(nlohmann::json& user_config, const std::string& host_port);

}  // namespace zelvo::settings
