// One side of a file transfer through the reference server, with the real
// transfer code, or a baseline of the same bytes. bench/file_transfer.py runs
// the sides as separate processes (so each has its own peak memory) and
// prints the figures; every mode prints one JSON object on stdout.
//
//   raw <file>                 read the file and copy it over a loopback TCP socket
//   decode <file> <folder>     parse a file_data line held in memory and save it, against memcpy of the line
//   send <port> <user> <pass> <to> <file>
//   receive <port> <user> <pass> <folder>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/base64.h"
#include "common/uuid.h"
#include "net/connection.h"
#include "net/ignored_session_events.h"
#include "net/login.h"
#include "net/session_listener.h"
#include "net/session_state.h"
#include "net/wire.h"
#include "transfer/file_receiver.h"
#include "transfer/file_sender.h"

using namespace zelvo;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// A line of /proc/self/status in KiB (VmRSS, VmHWM).
long status_kib(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + std::strlen(key) + 1, nullptr, 10);
  return -1;
}

// From here on VmHWM is the peak above the present resident set.
long reset_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
  return status_kib("VmRSS");
}

std::uint64_t file_size(const char* path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  return static_cast<std::uint64_t>(in.tellg());
}

int raw(const char* path) {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 1) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("listen failed");
  std::uint64_t received = 0;
  std::thread reader([&] {
    const int fd = ::accept(listener, nullptr, nullptr);
    std::vector<char> buf(256 * 1024);
    for (ssize_t n; (n = ::read(fd, buf.data(), buf.size())) > 0;) received += static_cast<std::uint64_t>(n);
    ::close(fd);
  });
  const auto t0 = Clock::now();
  const int out = ::socket(AF_INET, SOCK_STREAM, 0);
  if (::connect(out, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("connect");
  const int in = ::open(path, O_RDONLY);
  std::vector<char> buf(256 * 1024);
  for (ssize_t n; (n = ::read(in, buf.data(), buf.size())) > 0;) {
    for (ssize_t off = 0; off < n;) {
      const ssize_t w = ::write(out, buf.data() + off, static_cast<std::size_t>(n - off));
      if (w <= 0) throw std::runtime_error("write");
      off += w;
    }
  }
  ::close(in);
  ::close(out);
  reader.join();
  const double s = seconds_since(t0);
  std::cout << json{{"mode", "raw"}, {"bytes", received}, {"seconds", s}}.dump() << std::endl;
  ::close(listener);
  return 0;
}

int decode(const char* path, const char* folder) {
  std::ifstream in(path, std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(in)), {});
  const std::string line = net::wire::file_data("t", "bob", {{"big.bin", std::move(content)}});
  content.clear();
  content.shrink_to_fit();
  // The same bytes the listener would hold: the line, with `from` for the
  // receiving side, read through the line reader into the buffer it hands
  // over.
  const std::string received = R"({"action": "file_data", "from": "alice", )" + line.substr(std::strlen("{\"action\": \"file_data\", "));
  net::ReceivedFileData data;
  {
    net::LineReader reader;
    std::size_t given = 0;
    auto feed = [&](char* buf, std::size_t cap) {
      const std::size_t n = std::min(cap, received.size() - given);
      std::memcpy(buf, received.data() + given, n);
      given += n;
      return n;
    };
    reader.next(data.line, feed);
  }
  const std::string_view held = data.line.view();

  // Every figure is the best of a few runs over the held line, after a first
  // pass over it: what is measured is the work, not the first touch of
  // freshly mapped pages (which a virtual machine can make cost more than
  // the work itself).
  constexpr int kRuns = 3;
  auto best_of = [&](auto&& run) {
    run(-1);
    double best = 1e9;
    for (int r = 0; r < kRuns; ++r) {
      const auto t0 = Clock::now();
      run(r);
      best = std::min(best, seconds_since(t0));
    }
    return best;
  };

  std::vector<char> copy(held.size());
  const double memcpy_s = best_of([&](int) { std::memcpy(copy.data(), held.data(), held.size()); });

  // The plain decoder of the same run on the same Base64 text, into memory:
  // what the receive path is measured against.
  const std::size_t data_at = held.find("\"data\": \"") + std::strlen("\"data\": \"");
  const std::string_view base64_text = held.substr(data_at, held.find('"', data_at) - data_at);
  constexpr std::size_t kChunk = 256 * 1024;
  std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[common::Base64Decoder::capacity(kChunk)]);
  const double base64_s = best_of([&](int) {
    std::size_t produced = 0;
    common::Base64Decoder decoder;
    for (std::size_t i = 0; i < base64_text.size(); i += kChunk)
      produced += decoder.feed(base64_text.substr(i, kChunk), out.get());
    decoder.finish();
    if (produced == 0 && !base64_text.empty()) std::cerr << "nothing decoded\n";
  });

  // The receive path: find the members (as the listener does), then decode
  // and write each file, into a fresh folder each run.
  std::optional<nlohmann::json> parsed;
  const double parse_s = best_of([&](int) { parsed = net::parse_keeping_long_strings(held, 4096); });
  if (!parsed) throw std::runtime_error("the line did not parse");
  data.message = std::move(*parsed);
  transfer::ReceiveReport report;
  const std::string last = std::string(folder) + "/run" + std::to_string(kRuns - 1);
  const double save_s = best_of([&](int r) {
    report = transfer::receive_files(std::string(folder) + "/run" + std::to_string(r < 0 ? kRuns : r), data);
  });
  std::cout << json{{"mode", "decode"},
                    {"line_bytes", held.size()},
                    {"memcpy_seconds", memcpy_s},
                    {"base64_bytes", base64_text.size()},
                    {"base64_seconds", base64_s},
                    {"parse_seconds", parse_s},
                    {"save_seconds", save_s},
                    {"saved_in", last},
                    {"saved", report.saved_names()}}
                   .dump()
            << std::endl;
  return 0;
}

std::shared_ptr<net::Connection> login(const char* port, const char* user, const char* pass) {
  net::ServerEndpoint server{"127.0.0.1", static_cast<std::uint16_t>(std::atoi(port)), ""};
  auto result = net::perform_login(server, nullptr, user, pass);
  if (!result.success) throw std::runtime_error("login failed: " + result.reason);
  return result.connection;
}

// Reads lines until one with the given action arrives.
json wait_for(net::Connection& conn, const std::string& action) {
  std::string line;
  while (conn.read_line(line)) {
    json m = json::parse(line, nullptr, false);
    if (m.is_object() && m.value("action", "") == action) return m;
    if (m.is_object() && m.value("action", "") == "file_offer_failed") throw std::runtime_error(line);
  }
  throw std::runtime_error("connection closed while waiting for " + action);
}

int send(const char* port, const char* user, const char* pass, const char* to, const char* path) {
  auto conn = login(port, user, pass);
  const std::string id = common::uuid4();
  const std::filesystem::path file(path);
  conn->send_line(net::wire::file_offer(to, {{file.filename().string(), file_size(path)}}, id));
  wait_for(*conn, "file_accepted");
  const long idle = reset_peak();
  const auto t0 = Clock::now();
  const auto outcome = transfer::send_files(*conn, id, to, {file});
  const double s = seconds_since(t0);
  const long peak = status_kib("VmHWM");
  if (!outcome.sent) throw std::runtime_error(outcome.error);
  std::cout << json{{"mode", "send"}, {"bytes", file_size(path)}, {"seconds", s}, {"idle_kib", idle},
                    {"peak_kib", peak}}
                   .dump()
            << std::endl;
  conn->send_line(net::wire::logout());
  return 0;
}

// Keeps the file_data message the listener hands over.
struct Catch : net::IgnoredSessionEvents {
  std::shared_ptr<net::ReceivedFileData> data;
  void queue_on_file_data(net::HeldCall, std::shared_ptr<net::ReceivedFileData> m) override { data = std::move(m); }
};

int receive(const char* port, const char* user, const char* pass, const char* folder) {
  auto conn = login(port, user, pass);
  const json offer = wait_for(*conn, "file_offer");
  auto state = std::make_shared<net::SessionState>();
  state->set_current(conn);
  auto events = std::make_shared<Catch>();
  net::SessionListener listener(conn, state, events);
  const long idle = reset_peak();
  conn->send_line(net::wire::file_accept(offer["transfer_id"].get<std::string>()));
  const auto t0 = Clock::now();
  std::size_t line_bytes = 0;
  while (!events->data) {
    net::LineBuffer line;
    if (!conn->read_line(line)) throw std::runtime_error("connection closed");
    line_bytes = line.size();
    listener.dispatch_line(std::move(line));
  }
  const double read_s = seconds_since(t0);
  const auto t1 = Clock::now();
  const auto report = transfer::receive_files(folder, *events->data);
  const double save_s = seconds_since(t1);
  const long peak = status_kib("VmHWM");
  std::cout << json{{"mode", "receive"},   {"line_bytes", line_bytes}, {"read_seconds", read_s},
                    {"save_seconds", save_s}, {"idle_kib", idle},      {"peak_kib", peak},
                    {"saved", report.saved_names()}}
                   .dump()
            << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "raw" && argc == 3) return raw(argv[2]);
    if (mode == "decode" && argc == 4) return decode(argv[2], argv[3]);
    if (mode == "send" && argc == 7) return send(argv[2], argv[3], argv[4], argv[5], argv[6]);
    if (mode == "receive" && argc == 6) return receive(argv[2], argv[3], argv[4], argv[5]);
    std::cerr << "usage: see the top of bench/bench_file_transfer.cpp\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
}
