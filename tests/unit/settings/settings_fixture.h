#pragma once
// Temporary HOME / XDG_CONFIG_HOME folders and small file helpers for the
// settings tests.

#include "settings/credential_store.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "portable.h"

namespace zelvo::settings::testing {

namespace fs = std::filesystem;

// Sets or unsets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        old_ = zelvo::test::get_env(name);
        zelvo::test::set_env(name, value);
    }
    ScopedEnv(const char* name, const fs::path& value) : ScopedEnv(name, zelvo::test::utf8(value).c_str()) {}
    ~ScopedEnv() { zelvo::test::set_env(name_.c_str(), old_ ? old_->c_str() : nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

inline std::string random_hex() {
    static std::mt19937_64 engine{std::random_device{}()};
    return std::to_string(engine());
}

inline void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
    ASSERT_TRUE(out.good()) << path;
}

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Lowers the file size limit of the process for the life of the object, so a
// write past it fails part-way with EFBIG, as it would on a full disk.
#ifdef _WIN32
// Windows has no per-process file size limit: nothing is applied.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(unsigned long long) {}
    bool applied() const { return false; }
};
#else
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_limit_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_limit_;
        limit.rlim_cur = bytes;
        applied_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~ScopedFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_limit_);
        std::signal(SIGXFSZ, old_handler_);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

    bool applied() const { return applied_; }

private:
    rlimit old_limit_{};
    void (*old_handler_)(int) = nullptr;
    bool applied_ = false;
};
#endif

// Points the home and configuration folders into a fresh temporary folder:
// HOME and XDG_CONFIG_HOME, or on Windows USERPROFILE and APPDATA.
#ifdef _WIN32
inline constexpr const char* kHomeVariable = "USERPROFILE";
inline constexpr const char* kConfigVariable = "APPDATA";
#else
inline constexpr const char* kHomeVariable = "HOME";
inline constexpr const char* kConfigVariable = "XDG_CONFIG_HOME";
#endif

// The system's text for opening a file in a folder whose name a file holds:
// Windows reports the path as not found. (Making the folder says "Not a
// directory" on both: the library checks that itself.)
#ifdef _WIN32
inline constexpr const char* kFileInTheWay = "No such file or directory";
#else
inline constexpr const char* kFileInTheWay = "Not a directory";
#endif

class SettingsDirTest : public ::testing::Test {
protected:
    SettingsDirTest()
        : root_(fs::temp_directory_path() / ("zelvo-settings-" + random_hex())),
          home_env_(kHomeVariable, root_ / "home"),
          xdg_env_(kConfigVariable, root_ / "config") {
        fs::create_directories(root_ / "home");
    }
    ~SettingsDirTest() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    const fs::path& root() const { return root_; }
    fs::path config_dir() const { return root_ / "config" / "ZelvoMessenger"; }
    fs::path settings_file() const { return config_dir() / "user_settings.json"; }

private:
    fs::path root_;
    ScopedEnv home_env_;
    ScopedEnv xdg_env_;
};

// An in-memory credential store; fail_with makes every call throw.
class MemoryCredentialStore : public CredentialStore {
public:
    std::optional<std::string> get_password(const std::string& service, const std::string& account) override {
        check();
        const auto it = entries.find({service, account});
        return it == entries.end() ? std::nullopt : std::optional(it->second);
    }
    void set_password(const std::string& service, const std::string& account, const std::string& password) override {
        check();
        entries[{service, account}] = password;
    }
    bool delete_password(const std::string& service, const std::string& account) override {
        check();
        return entries.erase({service, account}) > 0;
    }

    std::map<std::pair<std::string, std::string>, std::string> entries;
    std::optional<std::string> fail_with;

private:
    void check() const {
        if (fail_with) throw CredentialError(*fail_with);
    }
};

}  // namespace zelvo::settings::testing
