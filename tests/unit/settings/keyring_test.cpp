// The password's way between the settings record and the real Secret Service
// (gnome-keyring-daemon, started by tests/support/with_services.sh).
#include "settings/config_dir.h"
#include "settings/credential_store.h"
#include "settings/user_config.h"
#include "settings_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace zelvo::settings {
namespace {

using nlohmann::json;
using testing::read_file;
using testing::write_file;

#ifndef _WIN32
// True inside the test desktop of tests/support/with_services.sh, whose
// keyring is a throw-away one in its own folder under /tmp: ZELVO_TEST_DESKTOP=1,
// or the keyring's control directory or the data folder inside such a folder.
// Elsewhere the Secret Service is the developer's own keyring.
bool in_test_desktop() {
    if (const char* flag = std::getenv("ZELVO_TEST_DESKTOP"); flag && std::string(flag) == "1") return true;
    for (const char* name : {"GNOME_KEYRING_CONTROL", "XDG_DATA_HOME"}) {
        const char* value = std::getenv(name);
        if (value && std::string(value).starts_with("/tmp/zelvo-services.")) return true;
    }
    return false;
}
#endif

class SettingsKeyring : public testing::SettingsDirTest {
protected:
    void SetUp() override {
        if (const char* off = std::getenv("ZELVO_NO_KEYRING"); off && std::string(off) == "1") {
            GTEST_SKIP() << "ZELVO_NO_KEYRING=1";
        }
#ifndef _WIN32
        // On Windows the tests run in a fresh Wine prefix, whose Credential
        // Manager is thrown away with it.
        if (!in_test_desktop()) {
            GTEST_SKIP() << "Not in the test desktop: these tests write to the Secret Service, which here would be "
                            "your own keyring. Run them under tests/support/with_services.sh.";
        }
#endif
        system_store_ = make_system_credential_store();
        try {
            system_store_->get_password(KEYRING_SERVICE, "zelvo-probe-" + testing::random_hex());
        } catch (const CredentialError& e) {
            FAIL() << "No Secret Service reachable (" << e.what()
                   << "). Run the tests under tests/support/with_services.sh, or set ZELVO_NO_KEYRING=1 to skip "
                      "the keyring tests.";
        }
        previous_ = set_credential_store(nullptr);  // the process-wide store is the system one again
    }

    void TearDown() override {
        if (system_store_) {
            for (const auto& name : users_) {
                try {
                    system_store_->delete_password(KEYRING_SERVICE, name);
                } catch (const CredentialError&) {
                }
            }
        }
        set_credential_store(previous_);
    }

    // A user name no other test (or real entry) uses; removed afterwards.
    std::string user(const std::string& base = "zelvo-test") {
        users_.push_back(base + "-" + testing::random_hex());
        return users_.back();
    }

    std::optional<std::string> stored(const std::string& name) {
        return system_store_->get_password(KEYRING_SERVICE, name);
    }
    void store(const std::string& name, const std::string& password) {
        system_store_->set_password(KEYRING_SERVICE, name, password);
    }

    json load() {
        ::testing::internal::CaptureStdout();
        json record = load_user_config();
        printed = ::testing::internal::GetCapturedStdout();
        return record;
    }
    void save(const json& record) {
        ::testing::internal::CaptureStdout();
        save_user_config(record);
        printed = ::testing::internal::GetCapturedStdout();
    }

    std::string printed;

private:
    std::unique_ptr<CredentialStore> system_store_;
    std::shared_ptr<CredentialStore> previous_;
    std::vector<std::string> users_;
};

TEST_F(SettingsKeyring, StoresReplacesAndDeletesEntries) {
    const std::string name = user("J\u00fcrgen \u65e5\u672c");
    EXPECT_EQ(stored(name), std::nullopt);
    store(name, "first \u00e9");
    EXPECT_EQ(stored(name), "first \u00e9");
    store(name, "second");
    EXPECT_EQ(stored(name), "second");
    auto& process_store = credential_store();
    EXPECT_TRUE(process_store.delete_password(KEYRING_SERVICE, name));
    EXPECT_FALSE(process_store.delete_password(KEYRING_SERVICE, name));
    EXPECT_EQ(stored(name), std::nullopt);
}

// A password in the file leaves it at load, whether or not anything is saved
// later: into the keyring when it is to be remembered and the keyring holds
// none for the user, otherwise only into this run's record.
TEST_F(SettingsKeyring, PasswordFromTheFileMovesToTheKeyringAtLoad) {
    struct Case {
        const char* name;
        bool remember;
        bool with_user;
        std::optional<std::string> in_keyring;  // before the load
        std::string loaded;                     // the record's password
        std::optional<std::string> kept;        // in the keyring after the load
    };
    const Case cases[] = {
        {"remembered: moved", true, true, std::nullopt, "from-file", "from-file"},
        {"remembered, keyring entry empty: moved", true, true, "", "from-file", "from-file"},
        {"remembered, keyring has one: the keyring's wins", true, true, "from-keyring", "from-keyring",
         "from-keyring"},
        {"not remembered: this run only", false, true, std::nullopt, "from-file", std::nullopt},
        {"no user name: this run only", true, false, std::nullopt, "from-file", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = user();
        if (c.in_keyring) store(name, *c.in_keyring);
        const json file = {{"username", c.with_user ? name : ""},
                           {"remember", c.remember},
                           {"password", "from-file"},
                           {"soundpack", "quiet"},
                           {"someday", {1, 2}}};
        write_file(settings_file(), file.dump());

        const json record = load();
        EXPECT_EQ(printed, "");
        EXPECT_EQ(record["password"], c.loaded);
        EXPECT_EQ(stored(name), c.kept);
        json expected = file;
        expected.erase("password");
        const json rewritten = json::parse(read_file(settings_file()));
        for (const auto& [member, value] : expected.items()) EXPECT_EQ(rewritten[member], value) << member;
        EXPECT_FALSE(rewritten.contains("password"));
        EXPECT_EQ(read_file(settings_file()).find("from-file"), std::string::npos);

        if (c.kept) EXPECT_EQ(load()["password"], *c.kept) << "the next start reads the keyring";
    }
}

TEST_F(SettingsKeyring, FileWithoutAPasswordIsNotRewrittenAtLoad) {
    const std::string name = user();
    store(name, "from-keyring");
    const std::string text = R"({"username": ")" + name + R"(", "remember": true})";
    write_file(settings_file(), text);
    EXPECT_EQ(load()["password"], "from-keyring");
    EXPECT_EQ(read_file(settings_file()), text);
}

TEST_F(SettingsKeyring, KeyringIsAskedOnlyWhenRememberedWithAUserName) {
    const std::string name = user();
    store(name, "secret");
    write_file(settings_file(), json{{"username", name}, {"remember", false}}.dump());
    EXPECT_EQ(load()["password"], "");
    write_file(settings_file(), json{{"username", name}, {"remember", "true"}}.dump());
    EXPECT_EQ(load()["password"], "") << "a remember that is not a boolean is false";
}

TEST_F(SettingsKeyring, SaveStoresOrDeletesThePassword) {
    struct Case {
        const char* name;
        bool remember;
        bool with_user;
        std::string password;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"remembered: stored over the old entry", true, true, "new", "new"},
        {"remembered but empty password: deleted", true, true, "", std::nullopt},
        {"not remembered: deleted", false, true, "new", std::nullopt},
        {"empty user name: left alone", true, false, "new", "old"},
        {"empty user name, not remembered: left alone", false, false, "", "old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = user();
        store(name, "old");
        json record = default_user_config();
        record["username"] = c.with_user ? name : "";
        record["remember"] = c.remember;
        record["password"] = c.password;
        save(record);
        EXPECT_EQ(printed, "");
        EXPECT_EQ(stored(name), c.expected);
        EXPECT_EQ(stored(""), std::nullopt) << "nothing stored under an empty account";
    }
}

TEST_F(SettingsKeyring, NonAsciiUserNameRoundTrips) {
    const std::string name = user("\u00c5sa \U0001F600");
    json record = default_user_config();
    record["username"] = name;
    record["remember"] = true;
    record["password"] = "p\u00e4ss";
    save(record);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(stored(name), "p\u00e4ss");

    const json loaded = load();
    EXPECT_EQ(loaded["username"], name);
    EXPECT_EQ(loaded["password"], "p\u00e4ss");
}

TEST_F(SettingsKeyring, ForgetStoredPasswordRemovesTheEntry) {
    const std::string name = user();
    store(name, "secret");
    forget_stored_password(name);
    EXPECT_EQ(stored(name), std::nullopt);
    forget_stored_password(name);  // nothing left: still fine
}

// No D-Bus session at all: the real libsecret backend fails, the two lines are
// printed and the settings file is still written. Runs in a fresh process so
// the bus address is read anew.
TEST(SettingsKeyringUnreachable, ErrorsArePrintedAndTheClientGoesOn) {
#ifdef _WIN32
    GTEST_SKIP() << "the Secret Service over D-Bus is the Linux store; Windows has the Credential Manager";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto dir = std::filesystem::temp_directory_path() / ("zelvo-nobus-" + testing::random_hex());
    testing::ScopedEnv xdg("XDG_CONFIG_HOME", dir.c_str());
    EXPECT_EXIT(
        {
            ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zelvo-test-bus", 1);
            ::unsetenv("DISPLAY");
            set_credential_store(nullptr);
            write_file(get_settings_path(), R"({"username": "ann", "remember": true, "password": "pw"})");
            ::testing::internal::CaptureStdout();
            const json record = load_user_config();
            // The store refused it: kept in memory, but the file is rid of it all the same.
            const bool left_file = read_file(get_settings_path()).find("pw") == std::string::npos;
            save_user_config(record);
            const std::string out = ::testing::internal::GetCapturedStdout();
            const auto second = out.find('\n') + 1;
            const bool ok = record["password"] == "pw" && left_file && out.starts_with("Keyring error (load): ") &&
                            out.compare(second, 22, "Keyring error (save): ") == 0 &&
                            out.find('\n', second) == out.size() - 1 &&
                            read_file(get_settings_path()).find("\"username\": \"ann\"") != std::string::npos;
            std::fprintf(stderr, "printed:\n%s", out.c_str());
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
}  // namespace zelvo::settings
