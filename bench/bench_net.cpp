// The wire writer, the line reader and the streamed file_data send, each
// against a baseline measured in the same run: memcpy of the same bytes for
// the writer and the reader, a plain read-and-send socket copy of the same
// file for file_data. Ratios, not absolute times, are what to compare.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "net/connection.h"
#include "net/line_reader.h"
#include "net/wire.h"

using namespace zelvo::net;

namespace {

std::string ascii_text(std::size_t n) {
  std::string s(n, ' ');
  std::mt19937 gen(1);
  // The remainder is 0 to 94, which gives 0x20 to 0x7E: printable characters only, and no newline,
  // so BM_LineReader can use the text as the body of one line.
  for (auto& c : s) c = static_cast<char>(0x20 + gen() % 0x5F);
  // Quote and backslash are the only printable ASCII characters JSON must escape. With them
  // replaced, the ASCII benchmarks measure the path where nothing needs an escape.
  for (auto& c : s)
    if (c == '"' || c == '\\') c = 'x';
  return s;
}

// Cyrillic, CJK and emoji mixed with ASCII: about a third of the bytes need
// escapes, and every escape is six or twelve output characters.
std::string non_ascii_text(std::size_t n) {
  const char* pieces[] = {"\xD0\x9F\xD1\x80\xD0\xB8", "\xE4\xBD\xA0\xE5\xA5\xBD", "\xF0\x9F\x98\x80", "hello ",
                          "caf\xC3\xA9 "};
  std::string s;
  std::mt19937 gen(2);
  while (s.size() < n) s += pieces[gen() % 5];
  // Whole pieces are appended, so no character is cut in half, and the result can be up to five
  // bytes longer than n. That is why the callers count text.size() and not their argument.
  return s;
}

void BM_Memcpy(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::string in = ascii_text(n);
  std::string out(n, '\0');
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), n);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

// The same copy into a buffer allocated for each round: the fair baseline for
// work that must allocate its result (a whole message, a very long line).
void BM_MemcpyFresh(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::string in = ascii_text(n);
  for (auto _ : state) {
    // new char[n] leaves the memory uninitialised, so a round pays for the allocation, the first
    // touch of the pages and the copy, but not for a zero fill that std::make_unique would add.
    std::unique_ptr<char[]> out(new char[n]);
    std::memcpy(out.get(), in.data(), n);
    benchmark::DoNotOptimize(out.get());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

// The escaping itself, into a buffer reused from round to round.
void BM_JsonStringAscii(benchmark::State& state) {
  const std::string text = ascii_text(static_cast<std::size_t>(state.range(0)));
  std::string out;
  for (auto _ : state) {
    // append_json_string adds to the end, so the string must be emptied each round or it would
    // keep growing. clear() leaves the capacity in place, and later rounds need no new allocation.
    out.clear();
    append_json_string(out, text);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_JsonStringNonAscii(benchmark::State& state) {
  const std::string text = non_ascii_text(static_cast<std::size_t>(state.range(0)));
  std::string out;
  for (auto _ : state) {
    out.clear();
    append_json_string(out, text);
    benchmark::DoNotOptimize(out.data());
  }
  // The rate is per byte of input, not of escaped output: a two-byte Cyrillic letter counts as 2
  // although it is written as six characters.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void writer(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    // The line is a new string each round, so its allocation is part of the time; BM_MemcpyFresh
    // is the baseline that pays for the same.
    std::string line = wire::msg("bob", "alice", "2025-03-03T16:05:00.123456", text);
    benchmark::DoNotOptimize(line.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_WireWriterAscii(benchmark::State& state) { writer(state, ascii_text(static_cast<std::size_t>(state.range(0)))); }

void BM_WireWriterNonAscii(benchmark::State& state) {
  writer(state, non_ascii_text(static_cast<std::size_t>(state.range(0))));
}

// A stream of total bytes made of lines of line_len bytes, read back through
// the line reader from memory in socket-sized reads.
void BM_LineReader(benchmark::State& state) {
  const auto total = static_cast<std::size_t>(state.range(0));
  const auto line_len = static_cast<std::size_t>(state.range(1));
  std::string stream;
  // Enough for the worst case: the last line is added while the size is still below total, so it
  // overshoots by at most line_len. With 64 MiB and lines of 100, 664,445 lines of 101 bytes make
  // 67,108,945 bytes, 81 over.
  stream.reserve(total + line_len);
  const std::string line = ascii_text(line_len);
  while (stream.size() < total) stream += line + "\n";
  std::string out;
  for (auto _ : state) {
    // A new reader each iteration, so no buffer grown in an earlier one is reused.
    LineReader reader;
    std::size_t pos = 0;
    auto read_some = [&](char* buf, std::size_t cap) {
      // Gives the smallest of the room offered, the bytes left and 256 KiB. At the end of the
      // stream that is 0, as read() reports end of file, and the loop below stops.
      const std::size_t n = std::min({cap, stream.size() - pos, std::size_t{256 * 1024}});
      std::memcpy(buf, stream.data() + pos, n);
      pos += n;
      return n;
    };
    std::size_t lines = 0;
    while (reader.next(out, read_some)) ++lines;
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}

// --- file_data over loopback -------------------------------------------------

std::size_t current_kib(const char* field) {
  std::ifstream f("/proc/self/status");
  std::string key;
  std::size_t value = 0;
  std::string unit;
  // The key is read up to the first space and so includes the colon: callers must pass "VmRSS:",
  // not "VmRSS". For other fields the rest of the line is dropped, so the next word read is again
  // a key. A field that is not found gives 0.
  while (f >> key) {
    if (key == field) {
      f >> value >> unit;
      return value;
    }
    std::getline(f, unit);
  }
  return 0;
}

// Sets the peak resident size back to the current one.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A loopback receiver that counts and discards what one client sends. Use it in this order:
// construct, connect() once, send, close the socket, finish(). The thread holds this, so the
// object must stay where it is, and finish() must run before it is destroyed, since destroying a
// std::thread not yet joined ends the program.
struct Sink {
  int listen_fd = -1;
  std::uint16_t port = 0;
  std::thread thread;
  std::size_t received = 0;

  Sink() {
    listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0 || ::listen(listen_fd, 1) < 0)
      throw std::runtime_error("listen");
    // The port was left at 0, so the kernel chose a free one; getsockname finds out which, for
    // connect() to use.
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    // Started after listen(), so a client can connect even before this thread reaches accept():
    // the connection waits in the backlog.
    thread = std::thread([this] {
      const int fd = ::accept(listen_fd, nullptr, nullptr);
      std::vector<char> buf(256 * 1024);
      for (;;) {
        const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
        if (n <= 0) break;
        received += static_cast<std::size_t>(n);
      }
      ::close(fd);
    });
  }
  int connect() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) throw std::runtime_error("connect");
    return fd;
  }
  std::size_t finish() {
    // The thread ends when recv sees the connection closed, so this blocks until the sending side
    // is closed. The join also makes it sound to read received without a lock.
    thread.join();
    ::close(listen_fd);
    return received;
  }
};

const std::string& big_file() {
  // Runs once, at the first call, and both file benchmarks then share the result. The file is one
  // random 1 MiB chunk written 256 times; the stream is closed when the lambda returns, so the
  // data is complete before a benchmark opens it.
  static const std::string path = [] {
    std::string p = "/tmp/zelvo-bench-file_data.bin";
    std::ofstream out(p, std::ios::binary);
    std::vector<char> chunk(1 << 20);
    std::mt19937 gen(5);
    for (auto& c : chunk) c = static_cast<char>(gen());
    for (int i = 0; i < 256; ++i) out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    std::atexit([] { std::remove("/tmp/zelvo-bench-file_data.bin"); });
    return p;
  }();
  return path;
}

void BM_FileCopyRawSocket(benchmark::State& state) {
  const std::string& path = big_file();
  std::size_t bytes = 0;
  for (auto _ : state) {
    Sink sink;
    const int sock = sink.connect();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<char> buf(3 * 64 * 1024);
    for (;;) {
      const ssize_t n = ::read(fd, buf.data(), buf.size());
      if (n <= 0) break;
      for (ssize_t off = 0; off < n;) off += ::send(sock, buf.data() + off, static_cast<std::size_t>(n - off), 0);
    }
    ::close(fd);
    ::close(sock);
    bytes = sink.finish();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_FileDataStreamed(benchmark::State& state) {
  const std::string& path = big_file();
  std::size_t bytes = 0;
  std::size_t peak_extra_kib = 0;
  for (auto _ : state) {
    // Keeps the socket setup and the /proc reads out of the time.
    state.PauseTiming();
    Sink sink;
    auto conn = Connection::from_fd(sink.connect());
    reset_peak();
    // Read after the peak was reset, so the later VmHWM minus this value is what the send added.
    // Both figures cover the whole process, the receiving thread included.
    const std::size_t before = current_kib("VmRSS:");
    state.ResumeTiming();
    wire::send_file_data(*conn, "0e4fc2a8-8a4b-4c8e-9f0e-3d5f7a9b1c2d", "bob", {{"big.bin", path}});
    // Must come before finish(), which waits for the end of the stream.
    conn->close();
    bytes = sink.finish();
    state.PauseTiming();
    const std::size_t peak = current_kib("VmHWM:");
    // The values are unsigned, so a peak not above the starting size counts as 0 instead of
    // wrapping round. The largest of the rounds is kept: 600, 580 and 640 KiB give 640.
    peak_extra_kib = std::max(peak_extra_kib, peak > before ? peak - before : 0);
    state.ResumeTiming();
  }
  // Counts the 256 MiB of the file, as the raw copy does, so the two rates compare directly. The
  // Base64 text on the wire is a third larger, above 341 MiB, and is shown as wire_MiB.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (256u << 20)));
  state.counters["wire_MiB"] = static_cast<double>(bytes) / (1 << 20);
  state.counters["peak_extra_KiB"] = static_cast<double>(peak_extra_kib);
}

}  // namespace

BENCHMARK(BM_Memcpy)->Arg(1 << 20)->Arg(64 << 20);
BENCHMARK(BM_MemcpyFresh)->Arg(64 << 20)->Arg(200 << 20);
BENCHMARK(BM_JsonStringAscii)->Arg(1 << 20)->Arg(64 << 20);
BENCHMARK(BM_JsonStringNonAscii)->Arg(1 << 20)->Arg(64 << 20);
BENCHMARK(BM_WireWriterAscii)->Arg(1 << 20)->Arg(64 << 20);
BENCHMARK(BM_WireWriterNonAscii)->Arg(1 << 20)->Arg(64 << 20);
// Pairs of total size and line length, from many short lines to a single line of 200 MiB.
BENCHMARK(BM_LineReader)->Args({64 << 20, 100})->Args({64 << 20, 4096})->Args({64 << 20, 16 << 20})->Args({200 << 20, 200 << 20});
// Three rounds are fixed because each one moves 256 MiB, and real time is used because the
// receiver works in another thread.
BENCHMARK(BM_FileCopyRawSocket)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_FileDataStreamed)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
