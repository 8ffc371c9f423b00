/*
 * Lets one process ask another on the same machine to restore itself, over a loopback TCP port.
 * The listening side opens a port, writes the port and a random token to a record file, and calls
 * on_restore from its own thread when a connection sends the matching request. The asking side
 * reads the record and sends that request without waiting for an answer. A channel is opened, then
 * started, and its destructor wakes and joins the thread; mutex_ guards stopping_ and serving_,
 * which the two threads share.
 */
#include "net/restore_channel.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>
#include <utility>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "platform/socket.h"
#include "settings/file_replace.h"

#ifndef _WIN32
#include <sys/time.h>
#endif

namespace zelvo::net {

namespace {

using Native = platform::socket_t;
using platform::close_socket;

Native native(RestoreChannel::Handle h) { return static_cast<Native>(h); }
RestoreChannel::Handle handle(Native s) { return static_cast<RestoreChannel::Handle>(s); }
bool valid(Native s) { return s != platform::kInvalidSocket; }

// Port 0 is allowed for binding and lets the system choose a free one.
sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A blocking socket (the channel's thread waits in accept and recv).
Native new_tcp_socket() {
#ifdef _WIN32
  platform::init_sockets();
  return ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
#else
  // SOCK_CLOEXEC keeps a program started by this process from inheriting the socket and holding
  // the port open.
  return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
#endif
}

// A closed or broken listening socket: no accept can work again.
bool is_listener_gone(int error) {
#ifdef _WIN32
  return error == WSAENOTSOCK || error == WSAEINVAL || error == WSAEBADF;
#else
  // On Linux, accept fails with EINVAL once the listener has been shut down, which is how the
  // destructor ends the loop.
  return error == EBADF || error == EINVAL || error == ENOTSOCK;
#endif
}

// Connections are served one at a time, so a silent one without this limit would keep later
// requests waiting. Winsock takes milliseconds, the others a timeval: 1500 ms would become 1 s and
// 500000 us.
void set_read_timeout(Native s) {
#ifdef _WIN32
  const DWORD limit = RESTORE_READ_TIMEOUT_MS;
#else
  timeval limit{};
  limit.tv_sec = RESTORE_READ_TIMEOUT_MS / 1000;
  limit.tv_usec = (RESTORE_READ_TIMEOUT_MS % 1000) * 1000;
#endif
  (void)::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
}

// Upper-case digits are refused because new_restore_token writes lower case.
bool is_token(std::string_view text) {
  if (text.size() != 2 * RESTORE_TOKEN_BYTES) return false;
  for (const char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

std::string new_restore_token() {
  unsigned char bytes[RESTORE_TOKEN_BYTES];
  // Without random bytes there is no token; the empty string makes open_recorded give up.
  if (RAND_bytes(bytes, sizeof bytes) != 1) return {};
  static constexpr char HEX[] = "0123456789abcdef";
  std::string token;
  for (const unsigned char b : bytes) {
    // High half first: the byte 0xA7 becomes "a7".
    token += HEX[b >> 4];
    token += HEX[b & 0x0F];
  }
  return token;
}

std::string restore_request(std::string_view token) {
  return std::string(RESTORE_REQUEST) + " " + std::string(token);
}

// A malformed or empty own token matches nothing, and the size test comes first so that the
// comparison stays inside the received bytes.
bool is_restore_request(std::string_view received, std::string_view token) {
  const std::string expected = restore_request(token);
  // Compared in constant time: the answer must not tell how much of a
  // guessed token was right.
  return is_token(token) && received.size() == expected.size() &&
         CRYPTO_memcmp(received.data(), expected.data(), expected.size()) == 0;
}

std::string restore_record_text(const RestoreRecord& record) {
  return std::to_string(record.port) + " " + record.token + "\n";
}

std::optional<RestoreRecord> parse_restore_record(std::string_view text) {
  // The final newline marks a whole record, so one cut short is refused.
  if (!text.ends_with('\n')) return std::nullopt;
  text.remove_suffix(1);
  const auto blank = text.find(' ');
  // At most five digits come before the blank, so port cannot exceed 99999 in the loop and the
  // range test below settles the rest.
  if (blank == std::string_view::npos || blank == 0 || blank > 5) return std::nullopt;
  unsigned long port = 0;
  for (const char c : text.substr(0, blank)) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + static_cast<unsigned long>(c - '0');
  }
  const std::string_view token = text.substr(blank + 1);
  if (port == 0 || port > 65535 || !is_token(token)) return std::nullopt;
  return RestoreRecord{static_cast<std::uint16_t>(port), std::string(token)};
}

std::optional<RestoreRecord> read_restore_record(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // A record is a few dozen bytes; whatever else lies there is not one.
  std::string text(64, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A record shorter than the buffer ends the read at end of file; gcount still tells how many
  // bytes are real.
  text.resize(static_cast<std::size_t>(in.gcount()));
  return parse_restore_record(text);
}

// Falls back to IPC_PORT for a missing, empty, non-numeric, zero or too large value. The range is
// tested after each digit, so a long value cannot overflow: "70000" is refused at its fifth digit.
std::uint16_t restore_port_from(const char* value) {
  if (value == nullptr || *value == '\0') return IPC_PORT;
  unsigned long port = 0;
  for (const char* p = value; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return IPC_PORT;
    port = port * 10 + static_cast<unsigned long>(*p - '0');
    if (port > 65535) return IPC_PORT;
  }
  return port == 0 ? IPC_PORT : static_cast<std::uint16_t>(port);
}

std::uint16_t restore_port() { return restore_port_from(std::getenv(RESTORE_PORT_VARIABLE)); }

void send_restore_request(const RestoreRecord& record) {
  const Native s = new_tcp_socket();
  if (!valid(s)) return;
  const sockaddr_in address = loopback(record.port);
  const std::string request = restore_request(record.token);
  // A failed connect is ignored: a stale record may name a port where nobody listens any more.
  if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    (void)::send(s, request.data(), static_cast<int>(request.size()), 0);
  }
  close_socket(s);
}

std::unique_ptr<RestoreChannel> RestoreChannel::open_recorded(std::uint16_t preferred,
                                                              const std::filesystem::path& record_path) {
  std::string token = new_restore_token();
  if (token.empty()) return nullptr;
  // The token is copied here because the second try, on any free port, needs it again.
  auto channel = open(preferred, token);
  if (!channel) channel = open(0, std::move(token));
  if (!channel) return nullptr;
  try {
    std::error_code ignored;
    std::filesystem::create_directories(record_path.parent_path(), ignored);
    settings::replace_file(record_path, restore_record_text(channel->record()),
                           std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  } catch (const std::exception&) {
    // Without a record nobody could learn the port and token, so the channel is dropped and its
    // destructor closes the socket.
    return nullptr;
  }
  // Set only after the write succeeded, so a channel that failed to write leaves any record in
  // place.
  channel->record_path_ = record_path;
  return channel;
}

std::unique_ptr<RestoreChannel> RestoreChannel::open(std::uint16_t port, std::string token) {
  const Native s = new_tcp_socket();
  if (!valid(s)) return nullptr;
  const int one = 1;
  sockaddr_in address = loopback(port);
  socklen_t length = sizeof address;
#ifdef _WIN32
  // Winsock's SO_REUSEADDR would let a second program take a port that is in
  // use; exclusive use is what the other systems' SO_REUSEADDR still keeps.
  const int option = SO_EXCLUSIVEADDRUSE;
#else
  const int option = SO_REUSEADDR;
#endif
  // getsockname comes last and overwrites address with the bound port, which is the one to record
  // when port 0 was asked for.
  if (::setsockopt(s, SOL_SOCKET, option, reinterpret_cast<const char*>(&one), sizeof one) != 0 ||
      ::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(s, 1) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close_socket(s);
    return nullptr;
  }
  return std::unique_ptr<RestoreChannel>(new RestoreChannel(handle(s), ntohs(address.sin_port), std::move(token)));
}

RestoreChannel::~RestoreChannel() {
  {
    std::lock_guard lock(mutex_);
    // Set under the same lock as the shutdowns: the thread has either stored its connection in
    // serving_, or begin_serving will refuse it.
    stopping_ = true;
    // Wakes the thread wherever it waits: in accept, or reading a connection.
    if (serving_ != -1) platform::shutdown_socket(native(serving_));
    platform::shutdown_socket(native(listener_));
#ifdef _WIN32
    // Winsock wakes a blocked accept only when its socket is closed.
    close_socket(native(listener_));
#endif
  }
  if (thread_.joinable()) thread_.join();
#ifndef _WIN32
  // Closed only after the join, so the descriptor cannot be reused while the thread may still pass
  // it to accept.
  close_socket(native(listener_));
#endif
  // Another instance may have replaced the record since; only one that still equals this channel's
  // own is removed.
  if (!record_path_.empty() && read_restore_record(record_path_) == record()) {
    std::error_code ignored;
    std::filesystem::remove(record_path_, ignored);
  }
}

// on_restore runs on the channel's thread, not the caller's. Call this once: assigning to a
// std::thread that is still joinable terminates the program.
void RestoreChannel::start(std::function<void()> on_restore) {
  thread_ = std::thread([this, on_restore = std::move(on_restore)] { listen_loop(on_restore); });
}

bool RestoreChannel::stopping() {
  std::lock_guard lock(mutex_);
  return stopping_;
}

bool RestoreChannel::begin_serving(Handle connection) {
  std::lock_guard lock(mutex_);
  if (stopping_) return false;
  serving_ = connection;
  return true;
}

void RestoreChannel::end_serving() {
  std::lock_guard lock(mutex_);
  serving_ = -1;
}

void RestoreChannel::listen_loop(const std::function<void()>& on_restore) {
  for (;;) {
    const Native connection = ::accept(native(listener_), nullptr, nullptr);
    if (!valid(connection)) {
      // Fetched before stopping() takes the lock, since other calls may overwrite the last error.
      const int error = platform::last_socket_error();
      if (stopping() || is_listener_gone(error)) return;
      // Out of descriptors or memory, a connection reset before it was
      // taken: the next one may well work.
      if (!platform::is_interrupted(error)) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    set_read_timeout(connection);
    if (!begin_serving(handle(connection))) {
      close_socket(connection);
      return;
    }
    char buffer[RESTORE_READ_LIMIT];
    const auto received = ::recv(connection, buffer, static_cast<int>(sizeof buffer), 0);
    // Cleared before the close, so the destructor never shuts down a handle that the system has
    // already given to another socket.
    end_serving();
    close_socket(connection);
    // A read that failed or ran out of time served this connection only.
    if (received < 0) continue;
    // A peer that closed without sending gives 0 bytes, and the empty text fails the size test.
    if (is_restore_request(std::string_view(buffer, static_cast<std::size_t>(received)), token_)) on_restore();
  }
}

}  // namespace zelvo::net
