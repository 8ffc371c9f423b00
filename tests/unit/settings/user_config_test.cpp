/*
 * Runs load_user_config and save_user_config against a real user_settings.json in a temporary
 * configuration folder, with an in-memory credential store. Checks cover the JSON record, the
 * bytes on disk and the text printed on the way. The fixture's load and save both overwrite
 * printed, so a test has to look at it before the next call. The first tests deal with content:
 * defaults, exact format, unknown members and wrong types. The later ones disturb the surroundings
 * with a size limit, leftover temporary files, links, folders in the way, unusual folder names and
 * a failing credential store.
 */
#include "settings/user_config.h"

#include "settings/config_dir.h"
#include "settings_fixture.h"
#include "portable.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>


namespace zelvo::settings {
namespace {

using nlohmann::json;
using testing::MemoryCredentialStore;
using testing::read_file;
using testing::ScopedEnv;
using testing::write_file;
namespace fs = std::filesystem;

// Googletest builds a new object for each test, so every test starts with an empty store and its
// own folder.
class SettingsUserConfig : public testing::SettingsDirTest {
protected:
    // Googletest allows one standard output capture at a time and aborts on a second, so a test
    // must not call this inside a capture of its own. Standard error is captured separately and
    // may be held around the call.
    json load() {
        ::testing::internal::CaptureStdout();
        json record = load_user_config(store);
        printed = ::testing::internal::GetCapturedStdout();
        return record;
    }
    void save(const json& record) {
        ::testing::internal::CaptureStdout();
        save_user_config(record, store);
        printed = ::testing::internal::GetCapturedStdout();
    }
    // A missing file reads as an empty string, which json::parse rejects by throwing, so a save
    // that wrote nothing fails the test here.
    json saved_file() const { return json::parse(read_file(settings_file())); }

    // The same store serves load and save, and setting its fail_with makes both meet a
    // CredentialError.
    MemoryCredentialStore store;
    // Holds the whole output of the last load or save, so comparing it with "" proves that the
    // call was silent.
    std::string printed;
};

TEST_F(SettingsUserConfig, NoFileGivesTheDefaults) {
    const json record = load();
    EXPECT_EQ(record, json::parse(R"({"remember": false, "autologin": false, "username": "", "password": "",
                                      "soundpack": "default", "chat_logging": {}, "tls_hosts": []})"));
    EXPECT_EQ(printed, "");
    EXPECT_FALSE(fs::exists(settings_file())) << "loading writes nothing";
    // The default record has no status member; "online" is supplied by stored_status when it finds
    // none.
    EXPECT_EQ(stored_status(record), "online");
}

TEST_F(SettingsUserConfig, UnusableFileGivesTheDefaultsWithOneLine) {
    // Some rows are not valid JSON, while the array, the string and null parse well but are not
    // objects. Both kinds must end in the same defaults and the same line. In "{} x" the valid
    // object at the start must not be accepted on its own.
    const std::pair<const char*, std::string> cases[] = {
        {"array", "[1, 2]"},
        {"broken JSON", "{\"username\": \"a\""},
        {"empty file", ""},
        {"a string", "\"text\""},
        {"null", "null"},
        {"invalid UTF-8", "{\"username\": \"\xff\xfe\"}"},
        {"trailing garbage", "{} x"},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        write_file(settings_file(), text);
        EXPECT_EQ(load(), default_user_config());
        EXPECT_EQ(printed, "Could not load user_settings.json, using defaults.\n");
    }
    // The file of the last row has to go first, because create_directory cannot make a folder
    // where a file already stands.
    fs::remove(settings_file());
    fs::create_directory(settings_file());
    EXPECT_EQ(load(), default_user_config());
    EXPECT_EQ(printed, "Could not load user_settings.json, using defaults.\n");
}

TEST_F(SettingsUserConfig, SavedFileIsExactlyTheSpecifiedText) {
    // In these nested braces a list becomes an object only if each element is a pair starting with
    // a string. The single host in tls_hosts therefore becomes an array of one, and the pairs in
    // chat_logging become an object.
    const json record = {
        {"remember", true},
        {"autologin", false},
        {"username", "anna"},
        {"password", "secret"},
        {"soundpack", "retro"},
        {"chat_logging", {{"bob", true}, {"Zo\u00eb", false}}},
        {"tls_hosts", {"chat.example.org:2005"}},
        {"status", "Caf\u00e9 \u2615"},
        {"window", {{"w", 640}, {"x", -3.5}, {"tags", json::array()}}},
    };
    save(record);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(read_file(settings_file()),
              "{\n"
              "    \"autologin\": false,\n"
              "    \"chat_logging\": {\n"
              "        \"Zo\\u00eb\": false,\n"
              "        \"bob\": true\n"
              "    },\n"
              "    \"remember\": true,\n"
              "    \"soundpack\": \"retro\",\n"
              "    \"status\": \"Caf\\u00e9 \\u2615\",\n"
              "    \"tls_hosts\": [\n"
              "        \"chat.example.org:2005\"\n"
              "    ],\n"
              "    \"username\": \"anna\",\n"
              "    \"window\": {\n"
              "        \"tags\": [],\n"
              "        \"w\": 640,\n"
              "        \"x\": -3.5\n"
              "    }\n"
              "}");
}

TEST_F(SettingsUserConfig, NonAsciiNamesAreEscapedAndReadBackUnchanged) {
    json record = default_user_config();
    record["username"] = "J\u00fcrgen \U0001F600";
    record["status"] = "\u0421\u0442\u0430\u0442\u0443\u0441 \"quoted\"\ttab";
    set_chat_logging(record, "\u00c5sa", true);
    save(record);

    const std::string text = read_file(settings_file());
    // The cast matters where char is signed: a byte such as 0xC3 would then be negative and pass
    // the comparison with 0x80.
    EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        << text;
    // The raw string keeps each escape as six plain characters, as they stand in the file. U+1F600
    // lies above U+FFFF and needs a surrogate pair: less 0x10000 it is 0xF600, whose upper ten
    // bits 0x3D give d83d and lower ten bits 0x200 give de00.
    EXPECT_NE(text.find(R"("username": "J\u00fcrgen \ud83d\ude00")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("\u00c5sa": true)"), std::string::npos) << text;

    const json loaded = load();
    EXPECT_EQ(loaded["username"], record["username"]);
    EXPECT_EQ(stored_status(loaded), record["status"]);
    EXPECT_TRUE(chat_logging_enabled(loaded, "\u00c5sa"));
}

TEST_F(SettingsUserConfig, UnknownMembersSurviveLoadAndSave) {
    // The values are picked for what a round trip can damage: 12345678901234567890 is beyond a
    // signed 64-bit integer but fits an unsigned one, and would lose digits as a double.
    const json unknown = json::parse(R"({
        "window": {"list": [1, 2.5, null, "\u00e9", {"deep": true}], "empty": {}},
        "big": 12345678901234567890, "neg": -7, "tenth": 0.1, "flag": false, "text": "a\\b/c"})");
    json file = unknown;
    file["username"] = "a";
    write_file(settings_file(), file.dump());

    json record = load();
    ASSERT_EQ(printed, "");
    set_chat_logging(record, "bob", true);
    save(record);

    const json saved = saved_file();
    for (const auto& [name, value] : unknown.items()) {
        EXPECT_EQ(saved[name], value) << name;
        // The JSON library treats 1 and 1.0 as equal, so the comparison of values alone would miss
        // an integer that came back as a floating-point number. The dumped text shows the
        // difference.
        EXPECT_EQ(saved[name].dump(), value.dump()) << name;
    }
    EXPECT_EQ(saved["chat_logging"], json({{"bob", true}}));
}

TEST_F(SettingsUserConfig, UnknownMembersBeyondTheBoundsAreLeftOutWithALine) {
    // Gives that many arrays inside each other: nested(3) is "[[[]]]".
    const auto nested = [](std::size_t levels) {
        return std::string(levels, '[') + std::string(levels, ']');
    };
    // Compact JSON of a string is its text and two quotes.
    const auto text_of_size = [](std::size_t size) { return "\"" + std::string(size - 2, 'x') + "\""; };
    struct Case {
        const char* name;
        std::string value;  // as written in the file
        bool kept;
    };
    // Each bound is tried at its exact value, which is kept, and one past it, which is dropped.
    // The nest of 100000 levels is there because code that recursed once per level could run out
    // of stack on it.
    const Case cases[] = {
        {"deepest", nested(MAX_UNKNOWN_DEPTH), true},
        {"one_level_too_deep", nested(MAX_UNKNOWN_DEPTH + 1), false},
        {"far_too_deep", nested(100000), false},
        {"largest", text_of_size(MAX_UNKNOWN_SIZE), true},
        {"one_byte_too_large", text_of_size(MAX_UNKNOWN_SIZE + 1), false},
    };
    // The object stays open while the loop appends members; the closing brace is added only when
    // the file is written.
    std::string file = R"({"username": "a")";
    for (const auto& c : cases) file += ", \"" + std::string(c.name) + "\": " + c.value;
    write_file(settings_file(), file + "}");

    ::testing::internal::CaptureStderr();
    // One capture of standard error spans both calls, so the test does not fix whether the load or
    // the save reports a dropped member.
    save(load());
    const std::string errors = ::testing::internal::GetCapturedStderr();

    const std::string saved = read_file(settings_file());
    const json record = json::parse(saved);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string line = "Settings member \"" + std::string(c.name) +
                                 "\" is nested too deeply or too large to keep; it is left out.\n";
        EXPECT_EQ(record.contains(c.name), c.kept);
        // The line must be there exactly when the member is dropped, so a needless warning about a
        // kept member fails too.
        EXPECT_EQ(errors.find(line) != std::string::npos, !c.kept) << errors;
        if (c.kept) EXPECT_EQ(record[c.name], json::parse(c.value));
    }
    EXPECT_EQ(record["username"], "a");
    // Indentation makes a nest grow with the square of its depth: 100 levels take 200 characters
    // in compact form but roughly 40,000 when each level sits four spaces deeper. The depth bound
    // keeps that in check.
    EXPECT_LT(saved.size(), 4 * file.size()) << "nothing costs more once saved than a fixed factor";
}

TEST_F(SettingsUserConfig, MembersOfTheWrongTypeReadAsDefaults) {
    // file_value is raw JSON text pasted into the file, so a string needs its own quotes, as in
    // R"("yes")".
    struct Case {
        const char* member;
        const char* file_value;
        json expected;  // null: the member is absent
    };
    // Values are not converted: the number 1 does not count as true. In a container of the right
    // type only the bad entries go, so chat_logging keeps "ann" and loses "yes" and 1, and
    // tls_hosts keeps its one string.
    const Case cases[] = {
        {"remember", R"("yes")", false},
        {"autologin", "1", false},
        {"username", "42", ""},
        {"password", "null", ""},
        {"soundpack", R"(["retro"])", "default"},
        {"chat_logging", R"(["bob"])", json::object()},
        {"chat_logging", R"("bob")", json::object()},
        {"chat_logging", R"({"bob": "yes", "ann": true, "cy": 1})", {{"ann", true}}},
        {"tls_hosts", R"({"a": 1})", json::array()},
        {"tls_hosts", R"(["a.example:2005", 5, null])", {"a.example:2005"}},
        {"status", "7", nullptr},
        {"status", R"({"text": "away"})", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.member) + " = " + c.file_value);
        write_file(settings_file(), std::string("{\"") + c.member + "\": " + c.file_value + "}");
        json record = load();
        // A member of the wrong type is replaced silently, unlike a file that is unusable as a
        // whole.
        EXPECT_EQ(printed, "");
        if (c.expected.is_null()) {
            EXPECT_FALSE(record.contains(c.member));
        } else {
            EXPECT_EQ(record[c.member], c.expected);
        }
        // What the windows do with the record must not throw either.
        if (c.expected.is_null()) {
            EXPECT_EQ(stored_status(record), "online");
        }
        // No row leaves logging on for "bob": where the file names him, his value is not a boolean
        // or the container is not an object. The setter below must therefore work from each
        // repaired state.
        EXPECT_FALSE(chat_logging_enabled(record, "bob"));
        set_chat_logging(record, "bob", true);
        EXPECT_TRUE(chat_logging_enabled(record, "bob"));
        save(record);
        EXPECT_EQ(printed, "");
    }
}

TEST_F(SettingsUserConfig, TypedReadsNeverThrowOnAnyRecord) {
    // The first three records are not objects at all, and the last is an object whose members have
    // the wrong types. Plain member access would throw or assert on several of these, so each
    // reader has to check types itself.
    for (const json& record : {json(nullptr), json::array(), json("x"),
                               json{{"chat_logging", 5}, {"status", false}, {"tls_hosts", "x"}}}) {
        SCOPED_TRACE(record.dump());
        EXPECT_FALSE(config_bool(record, "remember"));
        EXPECT_EQ(config_string(record, "soundpack", "default"), "default");
        EXPECT_EQ(stored_status(record), "online");
        EXPECT_FALSE(chat_logging_enabled(record, "bob"));
        EXPECT_TRUE(tls_hosts(record).empty());
        // The loop's record is const, so the change is made to a copy. Adding a host has to
        // succeed even when the start is null, an array or a string, or when tls_hosts holds "x".
        json changed = record;
        EXPECT_TRUE(add_tls_host(changed, "h:1"));
        // The second call returns false because the host is already listed, and the list below
        // still holds it once.
        EXPECT_FALSE(add_tls_host(changed, "h:1"));
        EXPECT_EQ(tls_hosts(changed), std::vector<std::string>{"h:1"});
    }
}

TEST_F(SettingsUserConfig, FailedWriteKeepsThePreviousFileAndLeavesNoTemporaryFile) {
#ifdef _WIN32
    // GTEST_SKIP returns from the test, which matters because applied() is false on Windows and
    // the ASSERT on it would fail.
    GTEST_SKIP() << "Windows has no per-process file size limit to make a write fail part-way";
#endif
    json record = default_user_config();
    record["username"] = "first";
    save(record);
    ASSERT_EQ(printed, "");
    const std::string before = read_file(settings_file());

    // A file size limit makes the write fail part-way, as a full disk would.
    record["username"] = "second";
    // The padding takes the text to over 65536 bytes, far past the limit of 4096 below. Were this
    // member not written, the save would fit and nothing would fail.
    record["padding"] = std::string(64 * 1024, 'x');
    {
        // The limit holds for the whole process until the inner block ends, so it must be gone
        // before the later save that has to succeed. The checks on the outcome also wait until
        // after the block.
        testing::ScopedFileSizeLimit limit(4096);
        ASSERT_TRUE(limit.applied());
        save(record);
    }

    EXPECT_EQ(printed, "Error saving settings file: File too large: " + settings_file().string() + "\n");
    // The old bytes are unchanged although the write had begun, so the new text must not go
    // straight into user_settings.json.
    EXPECT_EQ(read_file(settings_file()), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(config_dir()), fs::directory_iterator()), 1)
        << "only user_settings.json";

    // The record is intact in memory, and the next save goes through.
    save(record);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(saved_file()["username"], "second");
}

// Matches ".tmp-" anywhere in a file name and looks only in dir itself. The iterator throws if dir
// does not exist, and its order is unspecified, so callers compare the result just with an empty
// list.
std::vector<fs::path> temporary_files(const fs::path& dir) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().filename().string().find(".tmp-") != std::string::npos) found.push_back(entry.path());
    }
    return found;
}

TEST_F(SettingsUserConfig, SaveRemovesTheTemporaryFilesOfASaveThatCrashed) {
    // What saves killed between writing and renaming leave behind.
    const fs::path stale[] = {config_dir() / "user_settings.json.tmp-0123456789abcdef",
                              config_dir() / "user_settings.json.tmp-fedcba9876543210"};
    // The content breaks off inside a string, like a write that was cut short. write_file also
    // creates the configuration folder, which does not exist yet.
    for (const auto& path : stale) write_file(path, "{\"username\": \"ha");
    // Names the program never gives its temporary files are not its to remove.
    const fs::path others[] = {config_dir() / "user_settings.json.tmp-mine",
#ifndef _WIN32  // the same name as a stale one where case is ignored
                               config_dir() / "user_settings.json.tmp-0123456789ABCDEF",
#endif
                               config_dir() / "user_settings.json.bak", config_dir() / "notes.tmp-0123456789abcdef"};
    // The stale names end in sixteen lower-case hex digits. Each name here departs from that in
    // one way: "mine" is not hex, the next has capitals, the .bak name has no ".tmp-" part, and
    // the last starts with "notes" instead of user_settings.json.
    for (const auto& path : others) write_file(path, "keep");

    json record = default_user_config();
    record["username"] = "after";
    save(record);
    EXPECT_EQ(printed, "");
    for (const auto& path : stale) EXPECT_FALSE(fs::exists(path)) << path;
    for (const auto& path : others) EXPECT_EQ(read_file(path), "keep") << path;
    EXPECT_EQ(saved_file()["username"], "after");
}

TEST_F(SettingsUserConfig, SettingsFileThatIsALinkIsWrittenThroughTheLink) {
    const fs::path dotfiles = root() / "dotfiles";
    // Both folders are needed before the loop: create_symlink makes no parent folders, and c.json
    // is never prepared by write_file, so the save finds only its folder.
    fs::create_directories(dotfiles);
    fs::create_directories(config_dir());
    struct Case {
        const char* name;
        fs::path link_text;                  // what user_settings.json points to
        fs::path file;                       // the file that finally holds the settings
        bool exists_before;
        std::optional<fs::path> middle_link;  // a second link on the way, pointing to file
    };
    // A relative link counts from the folder that holds it, not from the working directory: from
    // config/ZelvoMessenger, two steps up lead to root(), and then dotfiles/b.json follows. In the
    // third row the link dangles at first, and the save must create its target.
    const Case cases[] = {
        {"absolute link", dotfiles / "a.json", dotfiles / "a.json", true, std::nullopt},
        {"relative link", fs::path("..") / ".." / "dotfiles" / "b.json", dotfiles / "b.json", true, std::nullopt},
        {"link to a file not made yet", dotfiles / "c.json", dotfiles / "c.json", false, std::nullopt},
        {"link to a link", root() / "middle.json", dotfiles / "d.json", true, root() / "middle.json"},
    };
    if (!zelvo::test::can_make_symlinks(root())) GTEST_SKIP() << "symbolic links cannot be made here";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the link of the previous row, not the file it points to, and does nothing on the
        // first pass. Without it create_symlink would fail on the existing name.
        fs::remove(settings_file());
        if (c.exists_before) write_file(c.file, "{}");
        if (c.middle_link) fs::create_symlink(c.file, *c.middle_link);
        fs::create_symlink(c.link_text, settings_file());

        json record = default_user_config();
        record["username"] = c.name;
        save(record);
        EXPECT_EQ(printed, "");
        // Renaming a new file onto this path would replace the link by a regular file. ASSERT
        // stops the test then, since read_symlink throws on anything but a link.
        ASSERT_TRUE(fs::is_symlink(settings_file())) << "the link stays";
        EXPECT_EQ(fs::read_symlink(settings_file()), c.link_text);
        if (c.middle_link) {
            EXPECT_TRUE(fs::is_symlink(*c.middle_link));
        }
        EXPECT_EQ(json::parse(read_file(c.file))["username"], c.name);
        // Both folders are searched, since a temporary file could be left beside the link or
        // beside its target.
        EXPECT_EQ(temporary_files(config_dir()), std::vector<fs::path>{});
        EXPECT_EQ(temporary_files(dotfiles), std::vector<fs::path>{});
        EXPECT_EQ(load()["username"], c.name);
    }
}

TEST_F(SettingsUserConfig, SettingsPathThatIsADirectoryIsReportedAndCleanedUp) {
    fs::create_directories(settings_file());
    save(default_user_config());
    EXPECT_EQ(printed, "Error saving settings file: Is a directory: " + settings_file().string() + "\n");
    // The one entry left is the folder itself, so the failed save has left no temporary file
    // beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(config_dir()), fs::directory_iterator()), 1);
}

TEST_F(SettingsUserConfig, ConfigDirThatCannotBeCreatedKeepsSettingsInMemory) {
    const fs::path blocker = root() / "not-a-dir";
    write_file(blocker, "x");
    // Overrides the value set by the fixture. It is destroyed before the fixture, so the fixture's
    // own value returns first and the original one after it.
    ScopedEnv xdg(testing::kConfigVariable, blocker);
    const fs::path dir = blocker / "ZelvoMessenger";

    json record = load();
    // A folder that cannot be made costs the load only a printed line; the caller still gets a
    // complete record.
    EXPECT_EQ(record, default_user_config());
    EXPECT_EQ(printed, "Could not create configuration directory " + dir.string() +
                           ": Not a directory (settings will not be saved)\n");

    record["soundpack"] = "retro";
    save(record);
    // The save tries the same path again and reports a failure to open the file, not to make the
    // folder. That system text differs between platforms, hence the constant.
    EXPECT_EQ(printed, "Error saving settings file: " + std::string(testing::kFileInTheWay) + ": " +
                           (dir / "user_settings.json").string() + "\n");
    EXPECT_EQ(record["soundpack"], "retro");
}

// The configuration directory comes from the environment as the user's
// folder names it; on Windows those names are wide, outside the ANSI code page
// too. Saving and loading must reach the same file whatever the name.
TEST_F(SettingsUserConfig, ConfigDirWithNonAsciiNameIsUsed) {
    // The names are spelled as UTF-8 bytes. A \\x escape takes in all hex digits that follow, so a
    // name with a letter from a to f right after an escape has to be split into two literals; in
    // the first one "r" ends the escape.
    const char* names[] = {
        "J\xC3\xBCrgen",                          // Latin-1 range
        "\xD0\x9F\xD0\xB5\xD1\x82\xD1\x80",          // Cyrillic
        "\xE7\x94\xA8\xE6\x88\xB7",                  // CJK
        "smile \xF0\x9F\x98\x80",                  // outside the BMP
    };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const fs::path base = root() / zelvo::test::from_utf8(name);
        // Lives for one pass of the loop, so each name starts again from the fixture's folder
        // setting.
        ScopedEnv config(testing::kConfigVariable, base);
        json record = default_user_config();
        record["username"] = std::string("user ") + name;
        save(record);
        EXPECT_EQ(printed, "");
        const fs::path file = base / "ZelvoMessenger" / "user_settings.json";
        // The expected path is built here without the library. If save and load both mangled the
        // name in the same way, a round trip alone would still succeed.
        ASSERT_TRUE(fs::is_regular_file(file));
        EXPECT_EQ(json::parse(read_file(file))["username"], record["username"]);
        EXPECT_EQ(load()["username"], record["username"]);
        EXPECT_EQ(printed, "");
    }
}

TEST_F(SettingsUserConfig, CredentialStoreErrorsArePrintedAndTheClientGoesOn) {
    write_file(settings_file(), R"({"username": "ann", "remember": true, "password": "from-file"})");
    store.fail_with = "The name org.freedesktop.secrets was not provided";

    json record = load();
    EXPECT_EQ(printed, "Keyring error (load): The name org.freedesktop.secrets was not provided\n");
    // When the store fails, the password read from the file stays in the record, so the user's
    // entry is not lost.
    EXPECT_EQ(record["password"], "from-file");

    // With remember still true the save tries the store and reports its refusal, yet the password
    // is not put into the file instead.
    save(record);
    EXPECT_EQ(printed, "Keyring error (save): The name org.freedesktop.secrets was not provided\n");
    EXPECT_FALSE(saved_file().contains("password")) << "the file is written all the same";

    // With remember off the save deletes the stored password, and that call throws as well, but
    // nothing is printed.
    record["remember"] = false;
    save(record);
    EXPECT_EQ(printed, "") << "a failed delete is silent";
}

}  // namespace
}  // namespace zelvo::settings
