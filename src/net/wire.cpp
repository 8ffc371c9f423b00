#include "net/wire.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/base64.h"
#include "common/utf8.h"
#include "net/connection.h"

namespace zelvo::net {

namespace {

constexpr char kHex[] = "0123456789abcdef";

inline bool plain_byte(unsigned char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; }

// Length of the leading run of bytes that are written unchanged.
std::size_t plain_run(const unsigned char* p, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i below = _mm_set1_epi8(0x20);  // signed compare: also catches 0x80..0xFF
  const __m128i del = _mm_set1_epi8(0x7F);
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  auto bad = [&](std::size_t at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    return _mm_or_si128(_mm_or_si128(_mm_cmplt_epi8(v, below), _mm_cmpeq_epi8(v, del)),
                        _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)));
  };
  for (; i + 64 <= n; i += 64) {
    const __m128i any = _mm_or_si128(_mm_or_si128(bad(i), bad(i + 16)), _mm_or_si128(bad(i + 32), bad(i + 48)));
    if (_mm_movemask_epi8(any)) break;  // the 16-byte loop finds the exact place
  }
  for (; i + 16 <= n; i += 16) {
    if (const int m = _mm_movemask_epi8(bad(i))) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(m)));
  }
#endif
  while (i < n && plain_byte(p[i])) ++i;
  return i;
}

inline char* put_u16(char* o, unsigned unit) {
  o[0] = '\\';
  o[1] = 'u';
  o[2] = kHex[(unit >> 12) & 0xF];
  o[3] = kHex[(unit >> 8) & 0xF];
  o[4] = kHex[(unit >> 4) & 0xF];
  o[5] = kHex[unit & 0xF];
  return o + 6;
}

using common::decode_utf8;

// Escapes the character at p into o (at most 12 bytes); returns the new end.
char* escape_one(const unsigned char* p, std::size_t n, std::size_t& used, char* o) {
  const unsigned char c = p[0];
  if (c < 0x80) {
    used = 1;
    *o++ = '\\';
    switch (c) {
      case '"': *o++ = '"'; return o;
      case '\\': *o++ = '\\'; return o;
      case '\b': *o++ = 'b'; return o;
      case '\f': *o++ = 'f'; return o;
      case '\n': *o++ = 'n'; return o;
      case '\r': *o++ = 'r'; return o;
      case '\t': *o++ = 't'; return o;
      default: return put_u16(o - 1, c);
    }
  }
  const char32_t cp = decode_utf8(p, n, used);
  if (cp >= 0x10000) {
    const char32_t v = cp - 0x10000;
    o = put_u16(o, 0xD800 + (v >> 10));
    return put_u16(o, 0xDC00 + (v & 0x3FF));
  }
  return put_u16(o, cp);
}

// Builds one message: {"action": "...", "name": value, ...}
class ObjectWriter {
 public:
  explicit ObjectWriter(std::string_view action) {
    out_.reserve(64);
    out_ += "{\"action\": ";
    append_json_string(out_, action);
  }
  ObjectWriter& str(std::string_view name, std::string_view value) {
    // Room for the value unescaped and what usually follows it, so that a
    // long text is not copied again when the closing brace is added.
    out_.reserve(out_.size() + name.size() + value.size() + 64);
    key(name);
    append_json_string(out_, value);
    return *this;
  }
  // The value is written as given (an array built with the helpers below).
  ObjectWriter& raw(std::string_view name, std::string_view json) {
    key(name);
    out_ += json;
    return *this;
  }
  std::string done() {
    out_ += '}';
    return std::move(out_);
  }

 private:
  void key(std::string_view name) {
    out_ += ", \"";
    out_ += name;  // member names are fixed ASCII words
    out_ += "\": ";
  }
  std::string out_;
};

std::string file_data_head(std::string_view transfer_id, std::string_view to) {
  std::string s = "{\"action\": \"file_data\", \"transfer_id\": ";
  append_json_string(s, transfer_id);
  s += ", \"to\": ";
  append_json_string(s, to);
  s += ", \"files\": [";
  return s;
}

std::string file_data_item_head(bool first, std::string_view filename) {
  std::string s = first ? "{\"filename\": " : ", {\"filename\": ";
  append_json_string(s, filename);
  s += ", \"data\": \"";
  return s;
}

constexpr std::string_view kFileDataItemTail = "\"}";
constexpr std::string_view kFileDataTail = "]}\n";

#ifdef _WIN32
// The CRT's descriptors, opened by the wide name so that any file name works.
int close_fd(int fd) { return ::_close(fd); }
long read_fd(int fd, char* buf, std::size_t n) { return ::_read(fd, buf, static_cast<unsigned>(n)); }
#else
int close_fd(int fd) { return ::close(fd); }
long read_fd(int fd, char* buf, std::size_t n) { return ::read(fd, buf, n); }
#endif

// Closes fd when it goes out of scope.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
  Fd& operator=(Fd&&) = delete;
  ~Fd() {
    if (fd >= 0) close_fd(fd);
  }
};

// The path as UTF-8 text, whatever the system's own form of it.
std::string utf8(const std::filesystem::path& path) {
  const std::u8string s = path.u8string();
  return std::string(s.begin(), s.end());
}

[[noreturn]] void refuse_open(const std::filesystem::path& path, const char* why) {
  throw wire::FileReadError("Could not open " + utf8(path) + ": " + why);
}

// Opens a file whose whole content can be streamed. A directory, device or
// FIFO is refused here, before the line starts: reading it would fail half-way
// through the line, never end, or send something that is not the file.
// O_NONBLOCK keeps the open of a FIFO without a writer from hanging; it is
// cleared again once the descriptor is known to be a regular file.
Fd open_regular_file(const std::filesystem::path& path) {
#ifdef _WIN32
  // Windows refuses to open a directory (EACCES); say what it is instead.
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) refuse_open(path, std::strerror(EISDIR));
  Fd file(::_wopen(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT));
  if (file.fd < 0) refuse_open(path, std::strerror(errno));
  struct _stat64 st {};
  if (::_fstat64(file.fd, &st) != 0) refuse_open(path, std::strerror(errno));
  if ((st.st_mode & _S_IFMT) == _S_IFDIR) refuse_open(path, std::strerror(EISDIR));
  if ((st.st_mode & _S_IFMT) != _S_IFREG) refuse_open(path, "Not a regular file");
  return file;
#else
  Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.fd < 0) refuse_open(path, std::strerror(errno));
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) refuse_open(path, std::strerror(errno));
  if (S_ISDIR(st.st_mode)) refuse_open(path, std::strerror(EISDIR));
  if (!S_ISREG(st.st_mode)) refuse_open(path, "Not a regular file");
  const int flags = ::fcntl(file.fd, F_GETFL);
  if (flags < 0 || ::fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) refuse_open(path, std::strerror(errno));
  return file;
#endif
}

}  // namespace

void append_json_string(std::string& out, std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  out.reserve(out.size() + n + 2);
  out.push_back('"');
  std::size_t i = 0;
  char tmp[512];
  while (i < n) {
    // Scanned in blocks that stay in the first-level cache until copied.
    const std::size_t run = plain_run(p + i, std::min<std::size_t>(n - i, 16 * 1024));
    if (run) {
      out.append(reinterpret_cast<const char*>(p + i), run);
      i += run;
    }
    // Escapes are collected in a small buffer so a text of mostly non-ASCII
    // characters is not appended a few bytes at a time.
    char* o = tmp;
    while (i < n && !plain_byte(p[i]) && o + 12 <= tmp + sizeof tmp) {
      std::size_t used = 1;
      o = escape_one(p + i, n - i, used, o);
      i += used;
    }
    if (o != tmp) out.append(tmp, static_cast<std::size_t>(o - tmp));
  }
  out.push_back('"');
}

namespace wire {

std::string login(std::string_view user, std::string_view pass) {
  return ObjectWriter("login").str("user", user).str("pass", pass).done();
}

std::string create_account(std::string_view user, std::string_view pass, std::string_view email) {
  return ObjectWriter("create_account").str("user", user).str("pass", pass).str("email", email).done();
}

std::string verify_account(std::string_view user, std::string_view code) {
  return ObjectWriter("verify_account").str("user", user).str("code", code).done();
}

std::string request_reset(std::string_view identifier) {
  return ObjectWriter("request_reset").str("identifier", identifier).done();
}

std::string reset_password(std::string_view user, std::string_view code, std::string_view new_pass) {
  return ObjectWriter("reset_password").str("user", user).str("code", code).str("new_pass", new_pass).done();
}

std::string msg(std::string_view to, std::string_view from, std::string_view time, std::string_view text) {
  return ObjectWriter("msg").str("to", to).str("from", from).str("time", time).str("msg", text).done();
}

std::string set_status(std::string_view status_text) {
  return ObjectWriter("set_status").str("status_text", status_text).done();
}

std::string add_contact(std::string_view to) { return ObjectWriter("add_contact").str("to", to).done(); }
std::string block_contact(std::string_view to) { return ObjectWriter("block_contact").str("to", to).done(); }
std::string unblock_contact(std::string_view to) { return ObjectWriter("unblock_contact").str("to", to).done(); }
std::string delete_contact(std::string_view to) { return ObjectWriter("delete_contact").str("to", to).done(); }
std::string server_info() { return ObjectWriter("server_info").done(); }
std::string admin_cmd(std::string_view cmd) { return ObjectWriter("admin_cmd").str("cmd", cmd).done(); }

std::string file_offer(std::string_view to, const std::vector<FileOfferItem>& files, std::string_view transfer_id) {
  std::string list = "[";
  for (std::size_t k = 0; k < files.size(); ++k) {
    if (k) list += ", ";
    list += "{\"filename\": ";
    append_json_string(list, files[k].filename);
    list += ", \"size\": ";
    list += std::to_string(files[k].size);
    list += '}';
  }
  list += ']';
  return ObjectWriter("file_offer").str("to", to).raw("files", list).str("transfer_id", transfer_id).done();
}

std::string file_accept(std::string_view transfer_id) {
  return ObjectWriter("file_accept").str("transfer_id", transfer_id).done();
}

std::string file_decline(std::string_view transfer_id) {
  return ObjectWriter("file_decline").str("transfer_id", transfer_id).done();
}

std::string file_data(std::string_view transfer_id, std::string_view to, const std::vector<FileDataItem>& files) {
  std::string s = file_data_head(transfer_id, to);
  for (std::size_t k = 0; k < files.size(); ++k) {
    s += file_data_item_head(k == 0, files[k].filename);
    s += common::base64_encode(files[k].content);
    s += kFileDataItemTail;
  }
  s += kFileDataTail.substr(0, 2);  // without the line feed, like every builder
  return s;
}

std::string logout() { return ObjectWriter("logout").done(); }

void send_file_data(Connection& conn, std::string_view transfer_id, std::string_view to,
                    const std::vector<FileDataSource>& files, const std::function<void(std::uint64_t)>& sent) {
  // Every file is opened before the first byte goes out, so a missing or
  // unreadable file costs nothing on the wire.
  std::vector<Fd> fds;
  fds.reserve(files.size());
  for (const auto& f : files) fds.push_back(open_regular_file(f.path));

  // 3 * 64 KiB raw in, 256 KiB of Base64 out per round.
  constexpr std::size_t kRaw = 3 * 64 * 1024;
  std::unique_ptr<char[]> raw(new char[kRaw]);
  std::string encoded;
  encoded.reserve(common::base64_encoded_size(kRaw) + 8);

  std::uint64_t content_sent = 0;
  conn.with_send_lock([&](LockedWriter& out) {
    out.write(file_data_head(transfer_id, to));
    for (std::size_t k = 0; k < files.size(); ++k) {
      out.write(file_data_item_head(k == 0, files[k].filename));
      common::Base64Encoder encoder;
      for (;;) {
        const long n = read_fd(fds[k].fd, raw.get(), kRaw);
        if (n == 0) break;
        if (n < 0) {
          if (errno == EINTR) continue;
          const std::string why = std::strerror(errno);
          // The line cannot be completed truthfully; end it so the stream
          // stays line-framed (the server drops the broken line).
          out.write("\n");
          throw FileReadError("Could not read " + utf8(files[k].path) + ": " + why);
        }
        encoded.clear();
        encoder.feed(raw.get(), static_cast<std::size_t>(n), encoded);
        out.write(encoded);
        content_sent += static_cast<std::uint64_t>(n);
        if (sent) sent(content_sent);
      }
      encoded.clear();
      encoder.finish(encoded);
      encoded += kFileDataItemTail;
      out.write(encoded);
    }
    out.write(kFileDataTail);
  });
}

}  // namespace wire
}  // namespace zelvo::net
