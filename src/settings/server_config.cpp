/*
 * Turns the text of an INI-style file into a ServerConfig and publishes the result in two globals.
 * Loading reads the whole file and hands it to the text parser, which checks the syntax of every
 * section but keeps only the entries of "server". These are then validated one by one, each still
 * carrying its line number so that a bad value can be reported where it stands. Faults leave as
 * ConfigError, and keys not given keep the defaults of ServerConfig.
 */
#include "settings/server_config.h"

#include "settings/diagnostic.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>
#include <vector>

namespace zelvo::settings {
namespace {

// CR and LF are absent because split_lines has already taken them out.
constexpr std::string_view WHITESPACE = " \t\f\v";
constexpr std::string_view SECTION = "server";

std::string_view strip(std::string_view s) {
    const auto first = s.find_first_not_of(WHITESPACE);
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(WHITESPACE);
    return s.substr(first, last - first + 1);
}

// Independent of the locale: only A to Z change, and bytes of UTF-8 characters pass through
// untouched.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// A line as quoted in an error text: control characters hidden, long lines cut.
std::string shown(std::string_view line) {
    constexpr std::size_t MAX = 60;
    std::string out = "\"";
    for (std::size_t i = 0; i < line.size() && i < MAX; ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        out += (c < 0x20 || c == 0x7f) ? '?' : line[i];
    }
    if (line.size() > MAX) out += "...";
    return out + "\"";
}

// Splits at LF, CRLF or a lone CR.
std::vector<std::string_view> split_lines(std::string_view text) {
    // The views point into text, which must outlive them. Empty lines are kept because the parser
    // counts elements to get line numbers: "a\n\nb\n" gives "a", "" and "b", with no extra entry
    // after the final line break.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || text[i] == '\r') {
            lines.push_back(text.substr(start, i - start));
            // The LF of a CRLF pair is skipped here; otherwise each such line would count twice
            // and the line numbers in errors would be wrong.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            start = i + 1;
        }
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

struct IniValue {
    std::string value;
    int line = 0;
};
using IniSection = std::map<std::string, IniValue>;  // keys lower-cased

class Parser {
public:
    explicit Parser(std::string_view file_name) : file_name_(file_name) {}

    // Only the wanted section is kept; every other one is still checked.
    IniSection parse(std::string_view text, std::string_view wanted) {
        if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // UTF-8 byte order mark
        IniSection result;
        std::set<std::string> sections;
        // Holds the keys of the current section only, so the same key may appear in two different
        // sections.
        std::set<std::string> keys;
        std::optional<std::string> current;
        int number = 0;
        for (std::string_view raw : split_lines(text)) {
            ++number;
            const std::string_view line = strip(raw);
            if (line.empty() || line.front() == '#' || line.front() == ';') continue;
            if (line.front() == '[') {
                // "[]" is too short to hold a name and is refused, as is "[server] ; note", which
                // does not end in a bracket. Names are compared exactly, so "[Server]" or "[
                // server ]" is accepted but is not the wanted section.
                if (line.size() < 3 || line.back() != ']') fail(number, stray(line));
                std::string name(line.substr(1, line.size() - 2));
                if (!sections.insert(name).second) {
                    fail(number, "the section [" + name + "] appears more than once");
                }
                current = std::move(name);
                keys.clear();
                continue;
            }
            // The first "=" or ":" separates, and later ones belong to the value: "cafile =
            // C:\ca.pem" gives the value "C:\ca.pem". Comments are recognised only at the start of
            // a line, so "port = 2005 # main" has the value "2005 # main", which parse_port
            // refuses.
            const auto separator = line.find_first_of("=:");
            if (separator == std::string_view::npos) fail(number, stray(line));
            const std::string key = ascii_lower(strip(line.substr(0, separator)));
            if (key.empty()) {
                fail(number, shown(line) + " has no key name before the \"" + line[separator] + "\"");
            }
            if (!current) fail(number, "the key \"" + key + "\" comes before any section header");
            // The key is already lower-cased, so "Host" and "host" in one section count as
            // duplicates. This check also runs in sections whose values are dropped.
            if (!keys.insert(key).second) {
                fail(number, "the key \"" + key + "\" appears more than once in section [" + *current + "]");
            }
            if (*current == wanted) {
                result[key] = IniValue{std::string(strip(line.substr(separator + 1))), number};
            }
        }
        return result;
    }

    [[noreturn]] void fail(int line, const std::string& fault) const {
        throw ConfigError("Error in " + file_name_ + ", line " + std::to_string(line) + ": " + fault, line);
    }

private:
    static std::string stray(std::string_view line) {
        return shown(line) + " is not a section header, a comment or a key and value";
    }

    std::string file_name_;
};

// Text must be digits from end to end: "+80", "80 " and an empty value fail. "0080" gives 80,
// 65536 fails the range test, and a number too large for int is caught through ec.
int parse_port(const IniValue& entry, const Parser& parser) {
    const std::string& text = entry.value;
    int port = 0;
    const bool digits_only = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return c >= '0' && c <= '9';
    });
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (!digits_only || ec != std::errc{} || end != text.data() + text.size() || port < 1 || port > 65535) {
        parser.fail(entry.line, "the port " + shown(text) + " is not a whole number from 1 to 65535");
    }
    return port;
}

}  // namespace

// Syntax is checked for the whole text before any value is looked at, so a stray line near the end
// is reported ahead of a bad port near the top. Lookups use lower-case names because the parser
// stores keys that way.
ServerConfig parse_server_config(std::string_view text, std::string_view file_name) {
    Parser parser(file_name);
    const IniSection section = parser.parse(text, SECTION);
    ServerConfig config;
    if (const auto it = section.find("host"); it != section.end()) {
        if (it->second.value.empty()) parser.fail(it->second.line, "the host is empty");
        config.host = it->second.value;
    }
    if (const auto it = section.find("port"); it != section.end()) {
        config.port = parse_port(it->second, parser);
    }
    if (const auto it = section.find("cafile"); it != section.end()) {
        config.cafile = it->second.value;
    }
    return config;
}

ServerConfig load_server_config(const std::filesystem::path& path) {
    const std::string file_name = path_text(path.filename());
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    // Tested before ec, since a missing file may set ec too and must give the defaults, not an
    // error. The status follows links, so a dangling link counts as missing.
    if (status.type() == std::filesystem::file_type::not_found) return ServerConfig{};
    auto unreadable = [&](const std::string& why) {
        return ConfigError("Error in " + file_name + ": the file cannot be read (" + why + ")", 0);
    };
    if (ec) throw unreadable(ec.message());
    // Some platforms let a directory be opened as a stream and fail only when it is read, so it is
    // refused by its type.
    if (std::filesystem::is_directory(status)) {
        throw unreadable(std::make_error_code(std::errc::is_a_directory).message());
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) throw unreadable(std::error_code(errno, std::generic_category()).message());
    std::string text;
    try {
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::exception&) {  // the stream library reports some read errors by throwing
        // Puts a thrown read error into the stream state, so that both kinds of failure meet in
        // the check below and partial text is never parsed.
        in.setstate(std::ios::badbit);
    }
    if (in.bad()) throw unreadable(std::error_code(errno, std::generic_category()).message());
    return parse_server_config(text, file_name);
}

// Both globals come from the same config, so the address cannot drift from the full configuration.
// The assignments take no lock and belong before other threads read them.
void set_server_config(const ServerConfig& config) {
    SERVER_CONFIG = config;
    ADDR = Address{config.host, config.port};
}

}  // namespace zelvo::settings
