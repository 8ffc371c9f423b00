/*
 * Replaces a file's content by way of a temporary file and a rename, so readers find either the
 * old content or the new. replace_file first follows symbolic links to the real file, then clears
 * leftovers of earlier runs, writes and flushes a new file in the same directory, and renames it
 * over the old one. Staying in one directory matters, because a rename cannot cross file systems.
 * The platform differences are confined to three helpers; copying is a full read followed by the
 * same replacement.
 */
#include "settings/file_replace.h"

#include "settings/diagnostic.h"

#include <cerrno>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace zelvo::settings {
namespace {

constexpr int MAX_LINK_HOPS = 40;  // as the kernel allows before ELOOP
constexpr std::size_t SUFFIX_DIGITS = 16;

std::string error_text(int error, const fs::path& path) {
    return std::error_code(error, std::generic_category()).message() + ": " + path_text(path);
}

// The width of 16 is shared with SUFFIX_DIGITS: zero padding turns the value 255 into
// "00000000000000ff", and is_temporary_of accepts only suffixes of exactly this length in
// lower-case hex. Change both together, or leftovers will no longer be recognised.
std::string random_suffix() {
    static std::random_device device;
    static std::mt19937_64 engine(device());
    char buffer[SUFFIX_DIGITS + 1];
    std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(engine()));
    return buffer;
}

fs::path temporary_prefix(const fs::path& file) {
    fs::path prefix = file.filename();
    prefix += ".tmp-";
    return prefix;
}

// Thrown when the temporary name is taken; any other failure is a plain error.
struct NameTaken {};

#ifdef _WIN32
// Errors name shown, the file the user knows, rather than the temporary name.
void write_new_file(const fs::path& path, const fs::path& shown, std::string_view data, fs::perms) {
    // The "x" makes the call fail when the name exists instead of truncating that file; this is
    // what NameTaken reports. The permissions argument has no effect in this variant.
    FILE* file = _wfopen(path.c_str(), L"wbx");
    if (!file) {
        if (errno == EEXIST) throw NameTaken{};
        throw std::runtime_error(error_text(errno, shown));
    }
    int error = 0;
    if (std::fwrite(data.data(), 1, data.size(), file) != data.size() || std::fflush(file) != 0 ||
        _commit(_fileno(file)) != 0) {
        error = errno;
    }
    // The file is closed even after a failed write, and the first error is the one kept, since it
    // names the real cause. Closing also has to come before the removal, as Windows refuses to
    // delete a file opened this way.
    if (std::fclose(file) != 0 && error == 0) error = errno;
    if (error != 0) {
        std::error_code ignored;
        fs::remove(path, ignored);
        throw std::runtime_error(error_text(error, shown));
    }
}

void sync_dir(const fs::path&) {}

FILE* open_for_reading(const fs::path& path) { return _wfopen(path.c_str(), L"rb"); }
#else
void write_new_file(const fs::path& path, const fs::path& shown, std::string_view data, fs::perms perms) {
    // O_EXCL refuses an existing name, even a dangling link. The process umask still narrows the
    // mode: 0666 with a umask of 022 creates the file as 0644.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                          static_cast<mode_t>(perms & fs::perms::mask));
    if (fd < 0) {
        if (errno == EEXIST) throw NameTaken{};
        throw std::runtime_error(error_text(errno, shown));
    }
    std::size_t done = 0;
    int error = 0;
    while (done < data.size()) {
        // A write may take only part of the data, so done advances by what was accepted and the
        // next round sends the rest. An interrupted call is simply repeated.
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // The data must reach the disk before replace_file renames the file; otherwise a power cut
    // could leave the new name pointing to missing content.
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) {
        ::unlink(path.c_str());
        throw std::runtime_error(error_text(error, shown));
    }
}

// Makes the rename itself durable; a failure here loses nothing already written.
void sync_dir(const fs::path& dir) {
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

FILE* open_for_reading(const fs::path& path) { return std::fopen(path.c_str(), "rb"); }
#endif

std::string read_whole_file(const fs::path& path) {
    FILE* file = open_for_reading(path);
    if (!file) throw std::runtime_error(error_text(errno, path));
    std::string data;
    char buffer[16384];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) data.append(buffer, n);
    // A read error ends the loop just as the end of the file does, so only ferror tells them
    // apart. EIO stands in when errno is 0, because 0 means success and would let a partial read
    // pass as complete.
    const int error = std::ferror(file) ? (errno ? errno : EIO) : 0;
    std::fclose(file);
    if (error != 0) throw std::runtime_error(error_text(error, path));
    return data;
}

// The file that target names once every symbolic link on the way is
// followed; target itself when it is no link. Users link their settings into
// a dotfiles folder, and replacing the link by a plain file would silently
// cut it off from there.
fs::path final_target(const fs::path& target) {
    fs::path path = target;
    for (int hops = 0;; ++hops) {
        std::error_code ec;
        // symlink_status looks at the link itself, not at what it points to. A name that does not
        // exist is therefore returned as it is, which lets replace_file create the file behind a
        // dangling link.
        if (fs::symlink_status(path, ec).type() != fs::file_type::symlink) return path;
        // Forty links are followed; if the path reached after them is again a link, the chain
        // counts as a loop.
        if (hops == MAX_LINK_HOPS) throw std::runtime_error(error_text(ELOOP, target));
        const fs::path link = fs::read_symlink(path, ec);
        if (ec) throw std::runtime_error(ec.message() + ": " + path_text(target));
        // A relative link counts from the directory holding the link, not from the working
        // directory: /a/b/s.json linking to ../c/s.json becomes /a/b/../c/s.json.
        path = link.is_absolute() ? link : path.parent_path() / link;
    }
}

// The match is strict because a match means deletion: for s.json, "s.json.tmp-" plus 16 lower-case
// hex digits qualifies, while "s.json.tmp-old" does not.
bool is_temporary_of(const fs::path& name, const fs::path& file) {
    const fs::path prefix_path = temporary_prefix(file);
    const auto& prefix = prefix_path.native();
    const auto& text = name.native();
    if (text.size() != prefix.size() + SUFFIX_DIGITS || text.compare(0, prefix.size(), prefix) != 0) return false;
    for (std::size_t i = prefix.size(); i < text.size(); ++i) {
        const auto c = text[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// A replace that was killed between writing its temporary file and renaming
// it leaves that file behind; nothing else ever removes it.
void remove_stale_temporaries(const fs::path& file) {
    std::error_code ec;
    const fs::path dir = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    // An unreadable or missing directory ends the loop without an error; the write that follows
    // reports such a problem if it matters.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!is_temporary_of(it->path().filename(), file)) continue;
        std::error_code ignored;
        // Links and directories with a matching name are left alone, and a failed removal does not
        // stop the replacement.
        if (it->symlink_status(ignored).type() == fs::file_type::regular) fs::remove(it->path(), ignored);
    }
}

}  // namespace

void replace_file(const fs::path& target, std::string_view data, fs::perms perms) {
    const fs::path file = final_target(target);
    remove_stale_temporaries(file);
    fs::path temp;
    // Only a taken name leads to another try with a new suffix, up to eleven in all. Other
    // failures go straight to the caller, after write_new_file has removed what it had created.
    for (int attempt = 0;; ++attempt) {
        temp = file.parent_path() / temporary_prefix(file);
        temp += random_suffix();
        try {
            write_new_file(temp, target, data, perms);
            break;
        } catch (const NameTaken&) {
            if (attempt >= 10) throw std::runtime_error(error_text(EEXIST, target));
        }
    }
    std::error_code ec;
    // Until this call succeeds the old file is untouched, so on failure it is enough to delete the
    // temporary one.
    fs::rename(temp, file, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        throw std::runtime_error(ec.message() + ": " + path_text(target));
    }
    sync_dir(file.parent_path());
}

void copy_file_replacing(const fs::path& source, const fs::path& target) {
    std::error_code ec;
    const fs::perms perms = fs::status(source, ec).permissions();
    if (ec) throw std::runtime_error(ec.message() + ": " + path_text(source));
    // The source is read completely before replace_file starts, so a read error leaves the target
    // as it was.
    replace_file(target, read_whole_file(source), perms & fs::perms::mask);
}

}  // namespace zelvo::settings
