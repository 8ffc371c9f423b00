/*
 * Sends files through a real socket pair and compares what comes out with the wire form built by
 * net::wire::file_data plus a newline. The fixture wraps one end in a Connection and reads the
 * other raw. A sending test writes its source files into a temporary folder, passes their paths
 * on, and drains the peer last, because draining closes the connection.
 */
#include "transfer/file_sender.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

#include "net/connection.h"
#include "net/wire.h"
#include "platform/socket.h"
#include "portable.h"

namespace zelvo::transfer {
namespace {

namespace fs = std::filesystem;

class Sending : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::make_temp_dir("zelvo-send-");
    platform::socket_t sv[2];
    ASSERT_TRUE(platform::make_socket_pair(sv));
    conn_ = net::Connection::from_fd(sv[0]);
    peer_ = sv[1];
  }
  void TearDown() override {
    // Tests that called wire_bytes() have closed the connection already, so close() must bear
    // being called twice.
    conn_->close();
    platform::close_socket(peer_);
    fs::remove_all(dir_);
  }
  fs::path file(const std::string& rel, const std::string& content) {
    const auto path = dir_ / rel;
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the content is flushed before
    // the path is used.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  // Everything the client wrote, once it closed its end.
  std::string wire_bytes() {
    // Without the close the loop below would wait for more bytes instead of seeing the end, so
    // nothing can be sent afterwards.
    conn_->close();
    std::string got;
    char buf[65536];
    for (long n; (n = platform::recv_some(peer_, buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
    return got;
  }

  fs::path dir_;
  std::shared_ptr<net::Connection> conn_;
  platform::socket_t peer_ = platform::kInvalidSocket;
};

// Two files of one name from different folders, and an empty one: all go
// under their own names, with the content they have now.
TEST_F(Sending, SendsEveryFileUnderItsName) {
  const auto a = file("one/a.txt", "first");
  const auto b = file("two/a.txt", "second");
  const auto e = file("empty", "");
  // The content grows from 5 to 23 bytes here, so sending a size or content remembered earlier
  // would fail the comparison.
  std::ofstream(a, std::ios::binary) << "changed after the offer";

  const auto outcome = send_files(*conn_, "tid", "bob", {a, b, e});
  EXPECT_TRUE(outcome.sent) << outcome.error;
  EXPECT_EQ(outcome.names, (std::vector<std::string>{"a.txt", "a.txt", "empty"}));
  EXPECT_EQ(wire_bytes(), net::wire::file_data("tid", "bob",
                                                {{"a.txt", "changed after the offer"}, {"a.txt", "second"}, {"empty", ""}}) +
                              "\n");
}

TEST_F(Sending, FileGoneBeforeAcceptanceFailsTheWholeTransferBeforeAnyByte) {
  const auto a = file("a.txt", "first");
  const auto gone = file("gone.txt", "x");
  fs::remove(gone);
  // The good file comes first: a sender that wrote each file as it opened it would already have
  // put bytes on the wire.
  const auto outcome = send_files(*conn_, "tid", "bob", {a, gone});
  EXPECT_FALSE(outcome.sent);
  EXPECT_NE(outcome.error.find("gone.txt"), std::string::npos) << outcome.error;
  EXPECT_EQ(wire_bytes(), "");
}

TEST_F(Sending, SenderThreadReportsItsOutcome) {
  const auto a = file("a.txt", "hello");
  std::promise<SendOutcome> reported;
  start_file_sender(conn_, "tid", "bob", {a}, [&](SendOutcome o) { reported.set_value(std::move(o)); });
  auto future = reported.get_future();
  // get() would block for good if the callback never ran; the limit turns that into a failure.
  ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  const auto outcome = future.get();
  EXPECT_TRUE(outcome.sent);
  EXPECT_EQ(outcome.names, std::vector<std::string>{"a.txt"});
  EXPECT_EQ(wire_bytes(), net::wire::file_data("tid", "bob", {{"a.txt", "hello"}}) + "\n");
}

TEST_F(Sending, ChosenFileSizeOrWhyNot) {
  const auto a = file("a.txt", "12345");
  const auto ok = look_at_chosen_file(a);
  EXPECT_EQ(ok.filename, "a.txt");
  EXPECT_EQ(ok.size, 5u);
  const auto missing = look_at_chosen_file(dir_ / "missing.bin");
  EXPECT_EQ(missing.filename, "missing.bin");
  EXPECT_FALSE(missing.size);
  EXPECT_FALSE(missing.error.empty());
}

}  // namespace
}  // namespace zelvo::transfer
