/*
 * Loads and saves the user's settings as one JSON record, keeping the password out of the file and
 * in the credential store. Loading lays the file's members over the defaults, repairs wrong types
 * and then fetches the password for the remembered user; saving writes the file first and updates
 * the store afterwards. Problems with the file or the store are printed, not thrown, so the
 * program can go on with what it has in memory. The small accessors at the end check types
 * themselves and also work on records that never went through loading.
 */
#include "settings/user_config.h"

#include "settings/config_dir.h"
#include "settings/credential_store.h"
#include "settings/diagnostic.h"
#include "settings/file_replace.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <system_error>

namespace fs = std::filesystem;
using nlohmann::json;

namespace zelvo::settings {
namespace {

// An unreadable file gives nullopt, while an empty one gives an empty string; the latter fails as
// JSON later, so the loader treats both alike.
std::optional<std::string> read_file(const fs::path& path) {
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::nullopt;
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) return std::nullopt;
        return text;
    } catch (const std::exception&) {  // the stream library reports some read errors by throwing
        return std::nullopt;
    }
}

// Known members of the wrong JSON type read as their defaults, so no reader
// or writer of the record meets a type it does not expect.
void normalise(json& record) {
    const json defaults = default_user_config();
    for (const auto& [name, fallback] : defaults.items()) {
        // Indexing creates a missing member as null, which differs in type from each default and
        // is therefore filled in. "remember": 1 is a number where a boolean is expected and
        // becomes false.
        if (record[name].type() != fallback.type()) record[name] = fallback;
    }
    json& logging = record["chat_logging"];
    // erase returns the element after the removed one, so the iterator moves by either erase or
    // next, not both. Removing single entries keeps the valid ones: {"ann": true, "bob": "yes"}
    // keeps ann.
    for (auto it = logging.begin(); it != logging.end();) {
        it = it->is_boolean() ? std::next(it) : logging.erase(it);
    }
    json& hosts = record["tls_hosts"];
    for (auto it = hosts.begin(); it != hosts.end();) {
        it = it->is_string() ? std::next(it) : hosts.erase(it);
    }
    // This member has no default to fall back on, so a wrong one is removed; stored_status then
    // answers "online".
    if (record.contains("status") && !record["status"].is_string()) record.erase("status");
}

}  // namespace

// Also serves as the schema: the names here are the known members, and the JSON type of each value
// is the type normalise enforces. A new member added here is covered by both without further code,
// while "status" is optional and handled by name elsewhere.
json default_user_config() {
    return json{
        {"remember", false},
        {"autologin", false},
        {"username", ""},
        {"password", ""},
        {"soundpack", "default"},
        {"chat_logging", json::object()},
        {"tls_hosts", json::array()},
    };
}

namespace {

// True when value nests no deeper than `levels` (a scalar is 0 deep);
// looks no further down than that.
bool nests_within(const json& value, int levels) {
    // With one level allowed, [1, 2] fits but [[1]] does not, because the inner array arrives with
    // no level left. An empty array still counts as one level. The recursion stops at the limit,
    // however deep the value goes.
    if (!value.is_structured()) return true;
    if (levels == 0) return false;
    for (const auto& item : value) {
        if (!nests_within(item, levels - 1)) return false;
    }
    return true;
}

void say_left_out(const std::string& name) {
    std::cerr << "Settings member \"" << name
              << "\" is nested too deeply or too large to keep; it is left out." << std::endl;
}

bool is_known_member(const std::string& name) {
    static const json defaults = default_user_config();
    return defaults.contains(name) || name == "status";
}

bool keeps_member(const std::string& name, const json& value) {
    if (is_known_member(name)) return true;
    // Depth comes first because dump recurses into the value, so only shallow ones may reach it.
    if (!nests_within(value, MAX_UNKNOWN_DEPTH)) return false;
    return value.dump(-1, ' ', true, json::error_handler_t::replace).size() <= MAX_UNKNOWN_SIZE;
}

}  // namespace

json load_user_config() {
    return load_user_config(credential_store());
}

json load_user_config(CredentialStore& store) {
    json record = default_user_config();
    const fs::path path = get_settings_path();
    // A password written into the file (by an older version, or by hand)
    // goes to the credential store and leaves the file now, not at a save
    // that may never come.
    bool file_has_password = false;
    std::string file_password;
    std::error_code ec;
    // A missing file is a normal first start and stays silent. A dangling link does count as
    // present, so it leads to the message about defaults.
    if (fs::symlink_status(path, ec).type() != fs::file_type::not_found) {
        std::optional<json> loaded;
        if (const auto text = read_file(path)) {
            // With exceptions off, bad JSON gives a discarded value, which fails the is_object
            // test below.
            loaded = json::parse(*text, nullptr, /*allow_exceptions=*/false);
        }
        if (loaded && loaded->is_object()) {
            // Must run before the loop, which moves the members out of loaded.
            if (const auto it = loaded->find("password"); it != loaded->end()) {
                file_has_password = true;
                if (it->is_string()) file_password = it->get<std::string>();
            }
            // Moved, not copied: a member nested very deeply is dropped here
            // before anything copies it.
            for (auto& [name, value] : loaded->items()) {
                if (keeps_member(name, value))
                    record[name] = std::move(value);
                else
                    say_left_out(name);
            }
            // From here on the known members have their expected types, so the get calls below
            // cannot throw on a type mismatch.
            normalise(record);
        } else {
            print_diagnostic("Could not load user_settings.json, using defaults.");
        }
    }

    const std::string user_name = record["username"].get<std::string>();
    if (!user_name.empty() && record["remember"].get<bool>()) {
        try {
            // A non-empty stored password wins over the one from the file. Only when the store has
            // none is the file's password handed to it.
            const auto stored = store.get_password(KEYRING_SERVICE, user_name);
            if (stored && !stored->empty())
                record["password"] = *stored;
            else if (!file_password.empty())
                store.set_password(KEYRING_SERVICE, user_name, file_password);
        } catch (const std::exception& e) {
            // The file's password stays in memory for this run only; the
            // next save tries the store again.
            print_diagnostic(std::string("Keyring error (load): ") + e.what());
        }
    }
    // The rewrite follows the attempt to store the password and happens whatever its outcome, also
    // when "remember" is false. The record may still hold the password; settings_file_text leaves
    // it out.
    if (file_has_password) {
        try {
            replace_file(path, settings_file_text(record));
        } catch (const std::exception& e) {
            print_diagnostic(std::string("Error saving settings file: ") + e.what());
        }
    }
    return record;
}


// Uses the same test as settings_file_text, so the names reported are exactly those the file will
// lack. A record that is not an object has none.
std::vector<std::string> unsaved_members(const json& user_config) {
    std::vector<std::string> names;
    if (!user_config.is_object()) return names;
    for (const auto& [name, value] : user_config.items()) {
        if (!keeps_member(name, value)) names.push_back(name);
    }
    return names;
}

std::string settings_file_text(const json& user_config) {
    // Member by member: a value left out is never copied (copying recurses).
    json copy = json::object();
    if (user_config.is_object()) {
        for (const auto& [name, value] : user_config.items()) {
            // The password is excluded by name, whatever its type, so each path that writes the
            // file keeps it out. A record that is not an object gives an empty JSON object.
            if (name != "password" && keeps_member(name, value)) copy[name] = value;
        }
    }
    // Text that is not valid UTF-8 cannot be written as JSON; it becomes U+FFFD
    // instead of failing the whole save.
    return copy.dump(4, ' ', /*ensure_ascii=*/true, json::error_handler_t::replace);
}

void save_user_config(const json& user_config) {
    save_user_config(user_config, credential_store());
}

void save_user_config(const json& user_config, CredentialStore& store) {
    const std::string user_name = config_string(user_config, "username");
    const std::string password = config_string(user_config, "password");
    const bool remember = config_bool(user_config, "remember");

    for (const std::string& name : unsaved_members(user_config)) say_left_out(name);
    // A failed write does not end the save: the credential store is still brought up to date
    // below.
    try {
        replace_file(get_settings_path(), settings_file_text(user_config));
    } catch (const std::exception& e) {
        print_diagnostic(std::string("Error saving settings file: ") + e.what());
    }

    // Store entries are addressed by user name, so without one there is nothing to set or delete.
    if (user_name.empty()) return;
    // Switching "remember" off removes the stored password, and so does saving an empty one with
    // it on: {"remember": true, "password": ""} ends in the else branch.
    if (remember && !password.empty()) {
        try {
            store.set_password(KEYRING_SERVICE, user_name, password);
        } catch (const std::exception& e) {
            print_diagnostic(std::string("Keyring error (save): ") + e.what());
        }
    } else {
        forget_stored_password(user_name, store);
    }
}

void forget_stored_password(const std::string& user_name) {
    forget_stored_password(user_name, credential_store());
}

void forget_stored_password(const std::string& user_name, CredentialStore& store) {
    if (user_name.empty()) return;
    try {
        store.delete_password(KEYRING_SERVICE, user_name);
    } catch (const std::exception&) {
        // Nothing stored, or the store is unreachable: nothing to forget.
    }
}

// No conversion takes place: 1 or "true" is not a boolean and gives the fallback, as a missing
// member does.
bool config_bool(const json& user_config, std::string_view member, bool fallback) {
    if (!user_config.is_object()) return fallback;
    const auto it = user_config.find(member);
    return it != user_config.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

std::string config_string(const json& user_config, std::string_view member, std::string_view fallback) {
    if (!user_config.is_object()) return std::string(fallback);
    const auto it = user_config.find(member);
    // An empty string is a value of the right type and is returned as such; the fallback is not
    // used for it.
    return it != user_config.end() && it->is_string() ? it->get<std::string>() : std::string(fallback);
}

std::string stored_status(const json& user_config) {
    return config_string(user_config, "status", "online");
}

// Contacts are member names inside "chat_logging", so config_bool can do the lookup one level
// down.
bool chat_logging_enabled(const json& user_config, const std::string& contact) {
    if (!user_config.is_object()) return false;
    const auto logging = user_config.find("chat_logging");
    if (logging == user_config.end() || !logging->is_object()) return false;
    return config_bool(*logging, contact);
}

void set_chat_logging(json& user_config, const std::string& contact, bool enabled) {
    // Indexing by name throws on an array or a scalar, so a record or member of the wrong type is
    // replaced by an empty object, losing its old content. Only the record in memory changes;
    // keeping it takes a save.
    if (!user_config.is_object()) user_config = json::object();
    json& logging = user_config["chat_logging"];
    if (!logging.is_object()) logging = json::object();
    logging[contact] = enabled;
}

std::vector<std::string> tls_hosts(const json& user_config) {
    std::vector<std::string> hosts;
    if (!user_config.is_object()) return hosts;
    const auto it = user_config.find("tls_hosts");
    if (it == user_config.end() || !it->is_array()) return hosts;
    for (const json& entry : *it) {
        // Entries that are not strings are skipped, the rest keep their order.
        if (entry.is_string()) hosts.push_back(entry.get<std::string>());
    }
    return hosts;
}

// Returns true only when the record gained an entry. The comparison is exact, so "Host:5223" and
// "host:5223" are two entries, while adding "host:5223" twice returns false the second time.
bool add_tls_host(json& user_config, const std::string& host_port) {
    if (!user_config.is_object()) user_config = json::object();
    json& hosts = user_config["tls_hosts"];
    if (!hosts.is_array()) hosts = json::array();
    for (const json& entry : hosts) {
        if (entry.is_string() && entry.get_ref<const std::string&>() == host_port) return false;
    }
    hosts.push_back(host_port);
    return true;
}

}  // namespace zelvo::settings
