#include "transfer/file_receiver.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <random>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "common/base64.h"
#include "platform/zone_mark.h"
#include "settings/diagnostic.h"
#include "transfer/accepted_offers.h"
#include "transfer/save_names.h"

namespace zelvo::transfer {
namespace {

namespace fs = std::filesystem;

// Base64 text decoded per round; the output buffer is three quarters of it.
constexpr std::size_t CHUNK = 256 * 1024;

std::string random_suffix() {
  static thread_local std::mt19937_64 gen(std::random_device{}());
  static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string s(12, '0');
  for (auto& c : s) c = digits[gen() % 36];
  return s;
}

std::string system_error_text(int code) { return std::system_category().message(code); }

#ifdef _WIN32

struct TempFile {
  HANDLE handle = INVALID_HANDLE_VALUE;
  fs::path path;
  ~TempFile() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    if (!path.empty()) DeleteFileW(path.c_str());
  }
  void write(const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
      DWORD done = 0;
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
      if (!WriteFile(handle, p, want, &done, nullptr)) throw SaveError(system_error_text(GetLastError()));
      p += done;
      n -= done;
    }
  }
  void close() {
    if (!CloseHandle(handle)) throw SaveError(system_error_text(GetLastError()));
    handle = INVALID_HANDLE_VALUE;
  }
};

void create_temp(TempFile& t, const fs::path& folder) {
  for (;;) {
    t.path = folder / (".zelvo-receiving-" + random_suffix());
    t.handle = CreateFileW(t.path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (t.handle != INVALID_HANDLE_VALUE) return;
    const DWORD err = GetLastError();
    t.path.clear();
    if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) throw SaveError(system_error_text(err));
  }
}

// False when the name is taken; MoveFileEx without REPLACE_EXISTING never
// replaces what is there.
bool give_name(TempFile& t, const fs::path& target) {
  if (MoveFileExW(t.path.c_str(), target.c_str(), 0)) {
    t.path.clear();
    return true;
  }
  const DWORD err = GetLastError();
  if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) return false;
  throw SaveError(system_error_text(err));
}

#else

struct TempFile {
  int fd = -1;
  fs::path path;
  ~TempFile() {
    if (fd >= 0) ::close(fd);
    if (!path.empty()) ::unlink(path.c_str());
  }
  void write(const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
      const ssize_t w = ::write(fd, p, n);
      if (w < 0) {
        if (errno == EINTR) continue;
        throw SaveError(system_error_text(errno));
      }
      p += w;
      n -= static_cast<std::size_t>(w);
    }
  }
  void close() {
    const int fd_was = fd;
    fd = -1;
    if (::close(fd_was) != 0) throw SaveError(system_error_text(errno));
  }
};

void create_temp(TempFile& t, const fs::path& folder) {
  for (;;) {
    t.path = folder / (".zelvo-receiving-" + random_suffix());
    // Exclusive and without following a link: a name planted in the folder
    // is never opened.
    t.fd = ::open(t.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (t.fd >= 0) return;
    const int err = errno;
    t.path.clear();
    if (err != EEXIST) throw SaveError(system_error_text(err));
  }
}

// Renames without replacing what is at `to`, by whatever this system offers
// for it: 0, or the errno (EEXIST: the name is taken). Where the system has
// no such rename, or the file system refuses it, a hard link is just as
// exclusive.
int rename_no_replace(const char* from, const char* to) {
#if defined(__linux__) && defined(RENAME_NOREPLACE)
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
#elif defined(__APPLE__) && defined(RENAME_EXCL)
  if (::renamex_np(from, to, RENAME_EXCL) == 0) return 0;
  if (errno != EINVAL && errno != ENOTSUP) return errno;
#endif
  if (::link(from, to) != 0) return errno;
  ::unlink(from);
  return 0;
}

// False when the name is taken. Nothing there is replaced, and a link at the
// target counts as taken, so nothing is written through it.
bool give_name(TempFile& t, const fs::path& target) {
  const int err = rename_no_replace(t.path.c_str(), target.c_str());
  if (err == 0) {
    t.path.clear();
    return true;
  }
  if (err == EEXIST) return false;
  throw SaveError(system_error_text(err));
}

#endif

// One escape sequence at text[i] (already checked by the parser): the ASCII
// character it stands for, or 0 for anything else, which Base64 skips.
char unescape_one(std::string_view text, std::size_t& i) {
  const char e = i + 1 < text.size() ? text[i + 1] : '\0';
  if (e != 'u') {
    i += 2;
    return e == '/' ? '/' : 0;  // \" \\ \b... are never Base64 characters
  }
  unsigned v = 0;
  for (std::size_t j = 2; j < 6 && i + j < text.size(); ++j) {
    const char h = text[i + j];
    v = v * 16 + static_cast<unsigned>(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
  }
  i += 6;
  if (v >= 0xD800 && v <= 0xDBFF) i += 6;  // the low half of the pair
  return v < 0x80 ? static_cast<char>(v) : 0;
}

// Decodes `data` a chunk at a time, handing each piece of bytes to write().
template <typename Write>
void decode(const StringText& data, Write&& write, const std::function<bool(std::size_t)>& between_chunks) {
  common::Base64Decoder decoder;
  std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[common::Base64Decoder::capacity(CHUNK)]);
  const std::string_view text = data.text;
  auto feed = [&](std::string_view piece) { write(out.get(), decoder.feed(piece, out.get())); };
  std::size_t i = 0;
  while (i < text.size()) {
    if (between_chunks && between_chunks(i)) throw SaveStopped{};
    std::size_t end = std::min(text.size(), i + CHUNK);
    if (data.escaped) {
      const void* bs = std::memchr(text.data() + i, '\\', end - i);
      if (bs) end = static_cast<std::size_t>(static_cast<const char*>(bs) - text.data());
    }
    if (end > i) {
      feed(text.substr(i, end - i));
      i = end;
      continue;
    }
    const char c = unescape_one(text, i);
    if (c) feed(std::string_view(&c, 1));
  }
  decoder.finish();
}

void decode_into(TempFile& file, const StringText& data, const std::function<bool(std::size_t)>& between_chunks) {
  decode(data, [&](const std::uint8_t* p, std::size_t n) { file.write(p, n); }, between_chunks);
}

// Thrown out of a counting decode once the count passes its bound.
struct CountPassed {};

}  // namespace

std::string FreeNames::take(const std::string& name, const std::function<bool(const std::string&)>& try_name) {
  std::uint64_t& k = next_[name];
  for (;; ++k) {
    const std::string candidate = k == 0 ? name : numbered_name(name, k);
    if (try_name(candidate)) {
      ++k;
      return candidate;
    }
  }
}

std::string save_received_file(const fs::path& folder, std::string_view received_name, const StringText& data,
                               FreeNames& names, const std::function<bool(std::size_t)>& between_chunks) {
  const auto reduced = reduce_name(received_name);
  if (!reduced) throw SaveError("The name is not a file name.");
  const std::string name = without_misleading_marks(*reduced);
  if (const std::string why = name_refusal(name, WINDOWS_NAME_RULES); !why.empty()) throw SaveError(why);

  TempFile file;
  create_temp(file, folder);
  try {
    decode_into(file, data, between_chunks);
  } catch (const common::Base64Error& e) {
    throw SaveError(std::string("The data is not valid Base64 (") + e.what() + ").");
  }
  file.close();
  const std::string saved =
      names.take(name, [&](const std::string& candidate) { return give_name(file, folder / fs::u8path(candidate)); });
  // Marked once it has its name: a mark on the temporary file would not
  // follow it everywhere (Wine keeps a stream as a file beside it). A file
  // system without streams keeps the file unmarked.
  if (const std::string why = platform::mark_from_internet(folder / fs::u8path(saved)); !why.empty())
    settings::print_diagnostic("Could not mark " + saved + " as downloaded: " + why);
  return saved;
}

std::string save_received_file(const fs::path& folder, std::string_view received_name, const StringText& data) {
  FreeNames names;
  return save_received_file(folder, received_name, data, names);
}

std::uint64_t content_size_up_to(const StringText& data, std::uint64_t most) {
  // Each character carries at most six bits, and the padding none: text
  // written as plain Base64, as senders write it, decodes to exactly this.
  const std::string_view text = data.text;
  const std::size_t unpadded = text.find_last_not_of('=') + 1;  // 0 when all of it is padding
  const std::uint64_t bound = static_cast<std::uint64_t>(unpadded) / 4 * 3 + unpadded % 4 * 6 / 8;
  if (bound <= most) return bound;
  // Junk characters or escapes may make the text longer than its content:
  // count what it decodes to, never further than one byte past `most`.
  std::uint64_t count = 0;
  try {
    decode(data,
           [&](const std::uint8_t*, std::size_t n) {
             count += n;
             if (count > most) throw CountPassed{};
           },
           {});
  } catch (const CountPassed&) {
    return most + 1;
  } catch (const common::Base64Error&) {
    // The save fails there too, with its own row, having written no more.
  }
  return count;
}

std::string offer_mismatch(const ReceivedFileData& data, const std::vector<OfferEntry>& offered) {
  const auto files = data.message.find("files");
  if (files == data.message.end() || !files->is_array()) return {};
  std::vector<ArrivingFile> arriving;
  for (const auto& entry : *files) {
    const auto filename = data.string_member(entry, "filename");
    const auto content = data.string_member(entry, "data");
    if (!filename || !content) break;  // the handling ends there
    arriving.push_back({filename->text, [content = *content](std::uint64_t most) {
                          return content_size_up_to(content, most);
                        }});
  }
  return unoffered_file(offered, arriving);
}

std::vector<std::string> ReceiveReport::saved_names() const {
  std::vector<std::string> names;
  for (const auto& e : entries)
    if (e.saved()) names.push_back(e.saved_name);
  return names;
}

ReceiveReport receive_files(const fs::path& folder, const ReceivedFileData& data, const ReceiveHooks& hooks) {
  ReceiveReport report;
  const auto from = data.string_member(data.message, "from");
  const auto files = data.message.find("files");
  if (!from || from->escaped || files == data.message.end() || !files->is_array()) {
    report.dropped = true;
    return report;
  }
  report.from = std::string(from->text);

  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder, ec)) {
    report.dropped = true;
    return report;
  }

  // Progress counts the data of the entries up to the first one that ends
  // the handling.
  std::size_t entry_count = 0;
  std::uint64_t total_text = 0;
  for (const auto& entry : *files) {
    const auto content = data.string_member(entry, "data");
    if (!content || !data.string_member(entry, "filename")) break;
    ++entry_count;
    total_text += content->text.size();
  }
  std::uint64_t text_before = 0;
  auto to_bytes = [](std::uint64_t text) { return text / 4 * 3; };

  FreeNames names;
  for (const auto& entry : *files) {
    if (hooks.stop && hooks.stop()) {
      report.stopped = true;
      break;
    }
    const auto filename = data.string_member(entry, "filename");
    const auto content = data.string_member(entry, "data");
    if (!filename || !content) {
      report.ended_early = true;
      break;
    }
    EntryOutcome outcome;
    try {
      // A name long enough to stay in the line is far beyond what any file
      // system takes; it is shown as it came, escapes and all.
      outcome.received_name = std::string(filename->text);
      if (filename->escaped) throw SaveError("The file name is too long.");
      auto between_chunks = [&](std::size_t text_done) {
        if (hooks.progress)
          hooks.progress(report.from, entry_count, to_bytes(text_before + text_done), to_bytes(total_text));
        return hooks.stop && hooks.stop();
      };
      outcome.saved_name = save_received_file(folder, outcome.received_name, *content, names, between_chunks);
    } catch (const SaveError& e) {
      outcome.error = e.what();
    } catch (const SaveStopped&) {
      report.stopped = true;
      break;
    }
    text_before += content->text.size();
    if (hooks.progress) hooks.progress(report.from, entry_count, to_bytes(text_before), to_bytes(total_text));
    if (hooks.entry_done) hooks.entry_done(report.from, outcome);
    report.entries.push_back(std::move(outcome));
  }
  return report;
}

}  // namespace zelvo::transfer
