#include "settings/server_config.h"

#include "settings_fixture.h"

#include <gtest/gtest.h>

namespace zelvo::settings {
namespace {

using testing::SettingsDirTest;
using testing::write_file;

// Each row states all three fields, so a text that sets one key also checks that the other two
// keep their defaults: DEFAULT_HOST, 2005 and an empty cafile.
struct GoodCase {
    const char* name;
    std::string text;
    std::string host;
    int port;
    std::string cafile;
};

TEST(SettingsServerConfig, ReadsTheServerSectionByTheIniRules) {
    // The separator is whichever of ":" and "=" comes first: "host: a=b" splits at the colon,
    // while "cafile = C:\\certs\\ca.pem" splits at the equals sign and keeps its colon. "0080" is
    // read as decimal 80. In the CRLF row, CRLF and a lone CR each end one line, and the last line
    // counts without a break; its 65535 is also the highest port accepted.
    const GoodCase cases[] = {
        {"empty file", "", DEFAULT_HOST, 2005, ""},
        {"all three keys", "[server]\nhost = chat.example.org\nport = 2006\ncafile = /etc/ca.pem\n",
         "chat.example.org", 2006, "/etc/ca.pem"},
        {"section name is case-sensitive", "[Server]\nhost = other\nport = 1\ncafile = x\n", DEFAULT_HOST, 2005, ""},
        {"key names are case-insensitive", "[server]\nHost = a.example\nPORT = 7\nCaFile = c\n", "a.example", 7,
         "c"},
        {"empty cafile", "[server]\ncafile =\n", DEFAULT_HOST, 2005, ""},
        {"no interpolation", "[server]\nhost = %(x)s%%\ncafile = %HOME%/ca\n", "%(x)s%%", 2005, "%HOME%/ca"},
        {"# after a value belongs to it", "[server]\nhost = h # main\ncafile = /a#b\n", "h # main", 2005, "/a#b"},
        {"comment lines", "# top\n; also\n[server]\n  # indented\nhost = h\n;port = 9\n#cafile = c\n", "h", 2005,
         ""},
        {"colon separator", "[server]\nhost: h\nport : 3000\n", "h", 3000, ""},
        {"first separator wins", "[server]\nhost: a=b\ncafile = C:\\certs\\ca.pem\n", "a=b", 2005,
         "C:\\certs\\ca.pem"},
        {"spaces and tabs around names and values", "  [server]  \n \t host \t=\t  spaced.example  \n", "spaced.example",
         2005, ""},
        {"other sections are ignored", "[other]\nhost = x\nport = abc\n[server]\nport = 1\n", DEFAULT_HOST, 1, ""},
        {"section without keys", "[server]\n", DEFAULT_HOST, 2005, ""},
        {"CRLF, lone CR and no final line break", "[server]\r\nhost = h\rport = 65535", "h", 65535, ""},
        {"byte order mark", "\xEF\xBB\xBF[server]\nhost = h\n", "h", 2005, ""},
        {"leading zeros", "[server]\nport = 0080\n", DEFAULT_HOST, 80, ""},
        {"blank lines", "\n\n[server]\n\n   \nhost = h\n\n", "h", 2005, ""},
    };
    for (const auto& c : cases) {
        // The checks below share their source lines between all rows, so the row's name in the
        // trace is what tells a failure's case.
        SCOPED_TRACE(c.name);
        const ServerConfig config = parse_server_config(c.text);
        EXPECT_EQ(config.host, c.host);
        EXPECT_EQ(config.port, c.port);
        EXPECT_EQ(config.cafile, c.cafile);
    }
}

// The message is compared in full, so a change of wording in the parser must be matched here. The
// line is also held as a number, because e.line() is checked apart from the text.
struct BadCase {
    const char* name;
    std::string text;
    std::string message;
    int line;
};

TEST(SettingsServerConfig, RejectsUnparsableFilesNamingLineAndFault) {
    const std::string prefix = "Error in client.conf, line ";
    const BadCase cases[] = {
        {"stray line", "[server]\nhost = h\njust words\n",
         prefix + "3: \"just words\" is not a section header, a comment or a key and value", 3},
        {"unclosed section header", "[server\n",
         prefix + "1: \"[server\" is not a section header, a comment or a key and value", 1},
        {"empty section name", "[]\n", prefix + "1: \"[]\" is not a section header, a comment or a key and value",
         1},
        {"key before any section", "host = h\n[server]\n",
         prefix + "1: the key \"host\" comes before any section header", 1},
        {"missing key name", "[server]\n = value\n", prefix + "2: \"= value\" has no key name before the \"=\"", 2},
        {"repeated section", "[server]\nhost = a\n\n[server]\nport = 1\n",
         prefix + "4: the section [server] appears more than once", 4},
        {"repeated other section", "[a]\n[server]\n[a]\n", prefix + "3: the section [a] appears more than once", 3},
        {"repeated key, any case", "[server]\nhost = a\nHOST: b\n",
         prefix + "3: the key \"host\" appears more than once in section [server]", 3},
        {"repeated key in another section", "[x]\nk = 1\nk = 2\n",
         prefix + "3: the key \"k\" appears more than once in section [x]", 3},
        {"port not a number", "[server]\nport = abc\n",
         prefix + "2: the port \"abc\" is not a whole number from 1 to 65535", 2},
        {"port with a fraction", "[server]\nport = 20.5\n",
         prefix + "2: the port \"20.5\" is not a whole number from 1 to 65535", 2},
        {"port empty", "[server]\nport =\n", prefix + "2: the port \"\" is not a whole number from 1 to 65535", 2},
        {"port negative", "[server]\nport = -1\n",
         prefix + "2: the port \"-1\" is not a whole number from 1 to 65535", 2},
        {"port zero", "[server]\nport = 0\n", prefix + "2: the port \"0\" is not a whole number from 1 to 65535", 2},
        {"port too large", "[server]\nport = 65536\n",
         prefix + "2: the port \"65536\" is not a whole number from 1 to 65535", 2},
        {"port overflowing int", "[server]\nport = 99999999999999999999\n",
         prefix + "2: the port \"99999999999999999999\" is not a whole number from 1 to 65535", 2},
        {"empty host", "[server]\nhost =\n", prefix + "2: the host is empty", 2},
        {"control characters shown safely", "[server]\nbad\x01line\n",
         prefix + "2: \"bad?line\" is not a section header, a comment or a key and value", 2},
        {"line numbers count CRLF once", "[server]\r\n\r\nhost\r\n",
         prefix + "3: \"host\" is not a section header, a comment or a key and value", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            parse_server_config(c.text);
            // ADD_FAILURE records the failure without leaving the function, so the remaining rows
            // still run; FAIL would return here.
            ADD_FAILURE() << "no error";
        } catch (const ConfigError& e) {
            // One side is a std::string, so this compares text. With two char pointers EXPECT_EQ
            // would compare addresses, which is why the tests with literal messages use
            // EXPECT_STREQ.
            EXPECT_EQ(e.what(), c.message);
            EXPECT_EQ(e.line(), c.line);
        }
    }
}

// Of the 200 characters the message quotes the first 60 and then three dots, so one huge line
// cannot swell the error text.
TEST(SettingsServerConfig, LongStrayLineIsCutInTheMessage) {
    const std::string line(200, 'x');
    try {
        parse_server_config("[server]\n" + line + "\n");
        FAIL() << "no error";
    } catch (const ConfigError& e) {
        EXPECT_EQ(e.what(), "Error in client.conf, line 2: \"" + std::string(60, 'x') +
                                "...\" is not a section header, a comment or a key and value");
    }
}

using SettingsServerConfigFile = SettingsDirTest;

TEST_F(SettingsServerConfigFile, MissingFileGivesTheDefaults) {
    const ServerConfig config = load_server_config(root() / "client.conf");
    EXPECT_EQ(config.host, DEFAULT_HOST);
    EXPECT_EQ(config.port, 2005);
    EXPECT_EQ(config.cafile, "");
}

TEST_F(SettingsServerConfigFile, ReadsTheFileAndNamesItInErrors) {
    const auto path = root() / "client.conf";
    // write_file opens in binary mode, so the CRLF breaks reach the disk exactly as written here
    // on each platform.
    write_file(path, "[server]\r\nhost = files.example\r\nport = 4443\r\n");
    const ServerConfig config = load_server_config(path);
    EXPECT_EQ(config.host, "files.example");
    EXPECT_EQ(config.port, 4443);

    // Writing again truncates the earlier content, so the second load has to read the file afresh.
    // The message names just client.conf, not the temporary folder it lies in.
    write_file(path, "[server]\nport = x\n");
    try {
        load_server_config(path);
        FAIL() << "no error";
    } catch (const ConfigError& e) {
        EXPECT_STREQ(e.what(), "Error in client.conf, line 2: the port \"x\" is not a whole number from 1 to 65535");
    }
}

TEST_F(SettingsServerConfigFile, UnreadableFileIsAnErrorNotTheDefaults) {
    const auto path = root() / "client.conf";
    // A folder at the file's path exists but cannot be read as a file, even by root, which
    // removing read permission would not ensure.
    std::filesystem::create_directories(path);
    try {
        load_server_config(path);
        FAIL() << "no error";
    } catch (const ConfigError& e) {
        EXPECT_STREQ(e.what(), "Error in client.conf: the file cannot be read (Is a directory)");
        // No line was reached, so the number is 0 and the message has no "line" part.
        EXPECT_EQ(e.line(), 0);
    }
}

}  // namespace
}  // namespace zelvo::settings
