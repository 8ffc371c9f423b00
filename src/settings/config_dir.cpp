/*
 * Finds the per-user settings folder and moves a settings file left beside the program into it.
 * get_config_dir derives the path from the environment or the home directory and tries to create
 * the folder on each call; the path comes back even if that fails, with one message per path. The
 * migration does not overwrite: whatever already stands at the new path stays, and a failed move
 * is printed for the user while the program goes on.
 */
#include "settings/config_dir.h"

#include "settings/diagnostic.h"
#include "settings/file_replace.h"

#include <cstdlib>
#include <exception>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif
#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

namespace fs = std::filesystem;

namespace zelvo::settings {
namespace {

#ifdef _WIN32
fs::path env_path(const wchar_t* name) {
    const wchar_t* value = _wgetenv(name);
    return value ? fs::path(value) : fs::path();
}

fs::path home_dir() {
    fs::path home = env_path(L"USERPROFILE");
    if (home.empty()) home = env_path(L"HOMEDRIVE").native() + env_path(L"HOMEPATH").native();
    return home;
}
#else
fs::path env_path(const char* name) {
    const char* value = std::getenv(name);
    return value ? fs::path(value) : fs::path();
}

fs::path home_dir() {
    fs::path home = env_path("HOME");
    if (!home.empty()) return home;
    // The strings of entry, pw_dir among them, lie in this buffer, so the path is copied out
    // before it goes. A lookup that fails or needs more room ends in an empty path.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir) {
        return fs::path(found->pw_dir);
    }
    return {};
}
#endif

fs::path config_base_dir() {
#if defined(_WIN32)
    fs::path base = env_path(L"APPDATA");
    return base.empty() ? home_dir() : base;
#elif defined(__APPLE__)
    return home_dir() / "Library" / "Application Support";
#else
    // A relative value is invalid under the XDG rules and would depend on the
    // working directory, so it counts as unset like an empty one.
    fs::path base = env_path("XDG_CONFIG_HOME");
    return base.empty() || base.is_relative() ? home_dir() / ".config" : base;
#endif
}

// Reports a directory that cannot be created once per path, not on every save.
void report_unusable_dir(const fs::path& dir, const std::error_code& ec) {
    static std::mutex mutex;
    static std::set<fs::path> reported;
    std::lock_guard lock(mutex);
    // insert reports false for a path already in the set, which silences repeats, also when two
    // threads fail at once.
    if (!reported.insert(dir).second) return;
    print_diagnostic("Could not create configuration directory " + path_text(dir) + ": " + ec.message() +
                     " (settings will not be saved)");
}

}  // namespace

fs::path get_config_dir() {
    const fs::path dir = config_base_dir() / CONFIG_DIR_NAME;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) report_unusable_dir(dir, ec);
    return dir;
}

fs::path get_home_dir() {
    return home_dir();
}

fs::path get_settings_path() {
    return get_config_dir() / SETTINGS_FILE_NAME;
}

fs::path get_program_dir() {
    std::error_code ec;
#if defined(_WIN32)
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        // A path that does not fit is cut and n equals the buffer size, so only a smaller n means
        // a complete path; until then the buffer grows from 260 to 520, 1040 and so on.
        if (n < buffer.size()) {
            buffer.resize(n);
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    return fs::path(buffer).parent_path();
#elif defined(__APPLE__)
    uint32_t size = 0;
    // With no room given, this call only stores the needed size, which counts the terminating null
    // that is cut off below.
    _NSGetExecutablePath(nullptr, &size);
    std::string buffer(size, '\0');
    if (_NSGetExecutablePath(buffer.data(), &size) != 0) return {};
    buffer.resize(buffer.find('\0') == std::string::npos ? buffer.size() : buffer.find('\0'));
    const fs::path exe = fs::weakly_canonical(fs::path(buffer), ec);
    return ec ? fs::path(buffer).parent_path() : exe.parent_path();
#else
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe.parent_path();
#endif
}

void _migrate_settings(const fs::path& program_dir) {
    const fs::path old_path = program_dir / SETTINGS_FILE_NAME;
    std::error_code ec;
    if (!fs::is_regular_file(old_path, ec)) return;
    const fs::path new_path = get_settings_path();
    const auto new_status = fs::symlink_status(new_path, ec);
    // A missing file may set ec as well, and that is the case the move needs; only other errors,
    // such as a folder that may not be searched, stop it.
    if (ec && new_status.type() != fs::file_type::not_found) {
        print_diagnostic("Could not migrate settings: " + ec.message() + ": " + path_text(new_path));
        return;
    }
    // symlink_status does not follow links, so even a dangling link counts as present and is not
    // replaced by the rename.
    if (fs::exists(new_status)) return;

    fs::rename(old_path, new_path, ec);
    if (ec == std::errc::cross_device_link) {
        // Another file system: a copy that fails half-way must not leave a
        // truncated file at the new path, where it would be loaded as broken
        // settings and stop every later attempt to move the old file.
        ec.clear();
        try {
            copy_file_replacing(old_path, new_path);
        } catch (const std::exception& e) {
            print_diagnostic(std::string("Could not migrate settings: ") + e.what());
            return;
        }
        // Removed only after the copy has succeeded, so a failure in either step leaves at least
        // one complete file.
        fs::remove(old_path, ec);
    }
    if (ec) {
        print_diagnostic("Could not migrate settings: " + ec.message() + ": " + path_text(new_path));
        return;
    }
    print_diagnostic("Migrated user_settings.json to " + path_text(new_path));
}

void _migrate_settings() {
    const fs::path program_dir = get_program_dir();
    // An empty folder would turn the old path into a bare file name, looked up in the working
    // directory.
    if (!program_dir.empty()) _migrate_settings(program_dir);
}

}  // namespace zelvo::settings
