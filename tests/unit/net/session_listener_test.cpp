// The session listener over real sockets: lines written by a fake server end
// are read through Connection, and every report is recorded as one text.
#include "net/session_listener.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/connection.h"
#include "net/line_budget.h"
#include "platform/socket.h"
#include "portable.h"

namespace platform = zelvo::platform;

namespace zelvo::net {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// The tests compare the captured stdout as a whole, so the line end is part of the expected text.
// This text belongs to a stream the server closes in order; DISCONNECTED_OUT belongs to a failed
// read or a line that cannot be decoded.
const std::string CLOSED_OUT = std::string(SERVER_CLOSED_LINE) + "\n";
const std::string DISCONNECTED_OUT = std::string(DISCONNECTED_LINE) + "\n";
// This is the text recorded by queue_on_server_disconnect. A session that is still live ends with
// it as its last call, unless the server sent banned_kick, which gives "on_banned" instead.
const std::string REPORT = "on_server_disconnect";

// Flags go through std::to_string, so true and 1 both read as 1. The contact erin with online true
// and blocked 0 becomes [erin online=1 blocked=0 status="online" admin=0], and the tables below
// spell out exactly this form.
std::string describe(const Contact& c) {
  return "[" + c.user + " online=" + std::to_string(c.online) + " blocked=" +
         std::to_string(c.blocked) + " status=\"" + c.status_text + "\" admin=" +
         std::to_string(c.is_admin) + "]";
}

// Whole messages must arrive unchanged: the expected text is built from the
// line that was sent.
std::string whole(const std::string& handler, const std::string& line) {
  // Parsing and dumping gives both sides the same spacing and member order, since the recorder
  // also uses dump(). Only a difference in content can then make the texts differ.
  return handler + " " + json::parse(line).dump();
}

// Stands in for the GUI side: each queued call becomes one text at once, on the thread that makes
// the call. mutex_ guards the lists, because tests read them while a listener thread appends, and
// the switches that tests flip meanwhile are atomic.
class RecordingEvents : public SessionEvents {
 public:
  // Returns a copy made under the lock, so a test can walk through it while the listener goes on
  // recording.
  std::vector<std::string> calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

  // Waits until at least n calls were made; false when the deadline passes.
  bool wait_for_calls(std::size_t n, std::chrono::milliseconds timeout = 10s) const {
    // The predicate is tested before the first sleep, so calls made before this wait count too. On
    // a timeout the result is the predicate's last value, not an error.
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return calls_.size() >= n; });
  }

  // Each contact adds a blank and its description, so an empty list leaves the bare
  // "load_contacts" that the empty contact_list case expects.
  void queue_load_contacts(HeldCall held, std::vector<Contact> contacts) override {
    std::string text = "load_contacts";
    for (const auto& c : contacts) text += " " + describe(c);
    record(std::move(held), text);
  }
  void queue_update_contact_status(HeldCall held, std::string user, bool online,
                                   std::optional<std::string> status_text) override {
    // An absent status_text and an empty one are different reports: the first reads
    // status=<absent>, the second status="". The contact_status cases depend on telling them
    // apart.
    record(std::move(held), "update_contact_status " + user + " online=" + std::to_string(online) + " status=" +
           (status_text ? "\"" + *status_text + "\"" : "<absent>"));
  }
  void queue_receive_message(HeldCall held, json message) override { record(std::move(held), "receive_message " + message.dump()); }
  void queue_on_message_failed(HeldCall held, std::string to, std::string reason) override {
    record(std::move(held), "on_message_failed " + to + " \"" + reason + "\"");
  }
  void queue_on_add_contact_failed(HeldCall held, std::string reason) override {
    record(std::move(held), "on_add_contact_failed \"" + reason + "\"");
  }
  void queue_on_add_contact_success(HeldCall held, Contact contact) override {
    record(std::move(held), "on_add_contact_success " + describe(contact));
  }
  void queue_on_admin_response(HeldCall held, std::string response) override {
    record(std::move(held), "on_admin_response \"" + response + "\"");
  }
  void queue_on_server_info_response(HeldCall held, json message) override {
    record(std::move(held), "on_server_info_response " + message.dump());
  }
  void queue_on_admin_status_change(HeldCall held, std::string user, bool is_admin) override {
    record(std::move(held), "on_admin_status_change " + user + " is_admin=" + std::to_string(is_admin));
  }
  void queue_on_server_alert(HeldCall held, std::string message) override {
    record(std::move(held), "on_server_alert \"" + message + "\"");
  }
  void queue_on_file_offer(HeldCall held, json message) override { record(std::move(held), "on_file_offer " + message.dump()); }
  void queue_on_file_offer_failed(HeldCall held, json message) override {
    record(std::move(held), "on_file_offer_failed " + message.dump());
  }
  void queue_on_file_accepted(HeldCall held, json message) override { record(std::move(held), "on_file_accepted " + message.dump()); }
  void queue_on_file_declined(HeldCall held, json message) override { record(std::move(held), "on_file_declined " + message.dump()); }
  // The message is shared, so the text is rebuilt in a copy and the message itself stays as the
  // listener made it.
  void queue_on_file_data(HeldCall held, std::shared_ptr<zelvo::net::ReceivedFileData> message) override {
    // Data left in the line is put back as text, so the call reads like the line.
    json shown = message->message;
    // contains() comes first because operator[] on a non-const object would insert a null "files"
    // member, which would then show up in the recorded text.
    if (shown.contains("files") && shown["files"].is_array()) {
      for (auto& file : shown["files"]) {
        // Entries without data, or whose data is an ordinary JSON string, already read like the
        // line and are left alone. A binary value marks data that stayed in the line.
        if (!file.is_object() || !file.contains("data") || !file["data"].is_binary()) continue;
        ++kept_in_line;
        // string_member looks the text up through the binary value, so it has to run before that
        // value is replaced. Quoting the raw text and parsing it resolves JSON escapes just as
        // whole() does for the expected text.
        file["data"] = json::parse("\"" + std::string(message->string_member(file, "data")->text) + "\"");
      }
    }
    record(std::move(held), "on_file_data " + shown.dump());
    // record() has released mutex_ by now, which matters because the mutex is not recursive. With
    // the switch off, this function's share of the message ends when it returns.
    if (keep_file_data) {
      std::lock_guard<std::mutex> lock(mutex_);
      held_data.push_back(std::move(message));
    }
  }
  // Takes the newest report at once, as the GUI thread's call would.
  void queue_on_file_data_arriving(std::shared_ptr<NewestArrival> arrivals) override {
    // take() may come back empty, in which case the call is recorded as "(taken)". Otherwise the
    // text carries the transfer id and the progress, such as "t-2 1000/3145728".
    const auto report = arrivals->take();
    record(nullptr, report ? "on_file_data_arriving " + report->transfer.transfer_id + " " +
                                 std::to_string(report->done) + "/" + std::to_string(report->transfer.bytes)
                           : "on_file_data_arriving (taken)");
  }
  // Counts file entries, not messages: a message with two files whose data stayed in the line adds
  // two.
  std::atomic<int> kept_in_line{0};
  // Holds every file_data message, as a GUI thread that has not got to them
  // yet would; drop_one lets go of the oldest.
  std::atomic<bool> keep_file_data{false};
  // Needs at least one held message, since erasing begin() of an empty vector is undefined.
  // Letting go of the message gives its place back to the listener, which may be waiting for it.
  void drop_one() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_data.erase(held_data.begin());
  }
  // Holds every call, as a GUI thread that has not run them yet would;
  // run_held lets go of them all.
  std::atomic<bool> keep_calls{false};
  // Destroying the HeldCall values is what gives their places back; the texts in calls_ stay, so a
  // test can still count everything recorded since the session began.
  void run_held() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_calls.clear();
  }
  // Neither this call nor the disconnect report comes with a HeldCall, so record() gets a null one
  // and no place is given back.
  void queue_on_banned() override { record(nullptr, "on_banned"); }
  void queue_on_server_disconnect() override { record(nullptr, REPORT); }

 private:
  // Storing the held call, adding the text and waking the waiters happen under one lock, so a test
  // that sees the nth text also finds its HeldCall stored. With keep_calls off, the HeldCall goes
  // away with this call's parameter, which frees its place.
  void record(HeldCall held, std::string text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (keep_calls) held_calls.push_back(std::move(held));
    calls_.push_back(std::move(text));
    changed_.notify_all();
  }

  // Mutable because calls() and wait_for_calls() are const for their callers but still have to
  // lock and wait.
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> calls_;
  // Kept in order of arrival, so the front element is the oldest, the one drop_one releases.
  std::vector<std::shared_ptr<zelvo::net::ReceivedFileData>> held_data;
  std::vector<HeldCall> held_calls;
};

// A send may take only part of the bytes, so the loop goes on from the first unsent one. Empty
// input sends nothing. The assertion leaves only this function: the caller carries on, with the
// test marked as failed.
void write_all(platform::socket_t fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const long n = platform::send_some(fd, bytes.data() + done, bytes.size() - done);
    ASSERT_GT(n, 0) << "write to the listener's peer failed";
    done += static_cast<std::size_t>(n);
  }
}

// The last line gets a terminator too: {"a", "b"} becomes "a\nb\n". Cases that need an
// unterminated last line therefore give their raw bytes to serve_and_run instead.
std::string joined_lines(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const auto& l : lines) bytes += l + "\n";
  return bytes;
}

// One session: the listener's connection over a socketpair, the server end
// in `peer`, and the application's session state with that connection current.
class NetSessionListener : public ::testing::Test {
 protected:
  // Every test starts with a session already set up. Tests that walk a table call new_session()
  // again for each row.
  void SetUp() override { new_session(); }
  void TearDown() override { close_peer(); }

  // A fresh session for the next case of a table.
  void new_session() {
    // Closes the server end of the row before, which would otherwise stay open when peer is
    // overwritten. On the first call peer is still invalid and nothing happens.
    close_peer();
    platform::socket_t fds[2];
    ASSERT_TRUE(platform::make_socket_pair(fds));
    // From here on the fixture leaves fds[0] to the Connection and closes only the peer end
    // itself.
    connection = Connection::from_fd(fds[0]);
    peer = fds[1];
    // State and recorder are replaced along with the sockets, so an intentional_disconnect flag or
    // a recorded call cannot leak from one row into the next.
    state = std::make_shared<SessionState>();
    state->set_current(connection);
    events = std::make_shared<RecordingEvents>();
  }
  // Marking peer invalid makes a second call harmless, as when TearDown follows a test that has
  // already closed it.
  void close_peer() {
    if (peer != platform::kInvalidSocket) platform::close_socket(peer);
    peer = platform::kInvalidSocket;
  }

  // The server writes `bytes` and closes; the listener runs to its end in
  // this thread. Returns what it printed.
  std::string serve_and_run(const std::string& bytes) {
    // Writing needs a thread of its own: a line of several MiB does not fit in the socket's
    // buffers, so a write in this thread would block before the listener began to read.
    std::thread writer([&] {
      write_all(peer, bytes);
      // Ends only the sending direction, which the listener sees as end of stream once it has read
      // what was written. The socket itself stays open until close_peer().
      platform::shutdown_sending(peer);
    });
    ::testing::internal::CaptureStdout();
    SessionListener(connection, state, events).run();
    std::string out = ::testing::internal::GetCapturedStdout();
    // The thread refers to `bytes`, so it must end before this returns. If the listener stops
    // early, as after banned_kick, nobody reads the rest, so such cases have to be short enough
    // for the socket to take whole.
    writer.join();
    return out;
  }

  std::shared_ptr<Connection> connection;
  platform::socket_t peer = platform::kInvalidSocket;
  std::shared_ptr<SessionState> state = std::make_shared<SessionState>();
  std::shared_ptr<RecordingEvents> events = std::make_shared<RecordingEvents>();
};

// --- Every row of the dispatch table, with the members it passes on. ---

struct DispatchCase {
  const char* name;
  // Sent through joined_lines, which ends each entry with a newline. One entry may hold several
  // lines itself, as the CR case does.
  std::vector<std::string> lines;
  std::vector<std::string> calls;  // before the end-of-stream report
};

const std::string MSG_LINE =
    R"({"action": "msg", "from": "bob", "msg": "Hi\nthere \u00e9", "time": "2025-03-03T16:05:00.123456", "extra": 1})";
const std::string INFO_LINE =
    R"({"action": "server_info_response", "port": 2005, "total_users": 12, "online_users": 3, "size_limit": 1048576, "blackfiles": ["exe", "bat"], "max_status_length": 100})";
// Holds nothing but the action, and is still passed on: for this action the listener does not
// insist on any other member.
const std::string INFO_EMPTY_LINE = R"({"action": "server_info_response"})";
const std::string OFFER_LINE =
    R"({"action": "file_offer", "from": "bob", "files": [{"filename": "a.txt", "size": 12}, {"filename": "b.bin"}], "transfer_id": "0f8fad5b-d9cb-469f-a165-70867728950e"})";
const std::string OFFER_FAILED_LINE = R"({"action": "file_offer_failed", "to": "bob", "reason": "Too large"})";
const std::string OFFER_FAILED_BARE_LINE = R"({"action": "file_offer_failed"})";
const std::string ACCEPTED_LINE =
    R"({"action": "file_accepted", "transfer_id": "t-1", "to": "bob", "files": [{"filename": "a.txt", "size": 12}]})";
const std::string DECLINED_LINE =
    R"({"action": "file_declined", "transfer_id": "t-1", "to": "bob", "files": [{"filename": "a.txt"}, {"filename": "b.bin"}]})";
const std::string DATA_LINE =
    R"({"action": "file_data", "transfer_id": "t-1", "from": "bob", "files": [{"filename": "a.txt", "data": "aGVsbG8="}]})";

// The first row shows the reading rules: flags may be booleans or 0 and 1, a missing is_admin
// reads as 0, and a missing or null status_text becomes "online" while an empty one stays empty.
// In contact_status a missing or null text is passed on as absent instead. The white space row
// shows that "\r\n" and a lone "\r" both end a line.
const DispatchCase DISPATCH_CASES[] = {
    {"contact_list with every reading rule",
     {R"({"action": "contact_list", "contacts": [)"
      R"({"user": "alice", "online": true, "blocked": 0, "status_text": "Busy", "is_admin": true}, )"
      R"({"user": "bob", "online": 1, "blocked": true}, )"
      R"({"user": "carol", "online": false, "blocked": 1, "status_text": null, "is_admin": 0}, )"
      R"({"user": "dave", "online": 0, "blocked": false, "status_text": "", "is_admin": 1}]})"},
     {"load_contacts [alice online=1 blocked=0 status=\"Busy\" admin=1]"
      " [bob online=1 blocked=1 status=\"online\" admin=0]"
      " [carol online=0 blocked=1 status=\"online\" admin=0]"
      " [dave online=0 blocked=0 status=\"\" admin=1]"}},
    {"empty contact_list", {R"({"action": "contact_list", "contacts": []})"}, {"load_contacts"}},
    {"contact_status with text",
     {R"({"action": "contact_status", "user": "alice", "online": true, "status_text": "Away"})"},
     {"update_contact_status alice online=1 status=\"Away\""}},
    {"contact_status without, null and empty text",
     {R"({"action": "contact_status", "user": "alice", "online": 0})",
      R"({"action": "contact_status", "user": "bob", "online": 1, "status_text": null})",
      R"({"action": "contact_status", "user": "carol", "online": true, "status_text": ""})"},
     {"update_contact_status alice online=0 status=<absent>",
      "update_contact_status bob online=1 status=<absent>",
      "update_contact_status carol online=1 status=\"\""}},
    {"three contact_status in their order",
     {R"({"action": "contact_status", "user": "alice", "online": true})",
      R"({"action": "contact_status", "user": "alice", "online": false})",
      R"({"action": "contact_status", "user": "alice", "online": true, "status_text": "Back"})"},
     {"update_contact_status alice online=1 status=<absent>",
      "update_contact_status alice online=0 status=<absent>",
      "update_contact_status alice online=1 status=\"Back\""}},
    {"msg", {MSG_LINE}, {whole("receive_message", MSG_LINE)}},
    {"msg_failed", {R"({"action": "msg_failed", "to": "bob", "reason": "User is offline"})"},
     {"on_message_failed bob \"User is offline\""}},
    {"add_contact_failed", {R"({"action": "add_contact_failed", "reason": "No such user"})"},
     {"on_add_contact_failed \"No such user\""}},
    {"add_contact_success",
     {R"({"action": "add_contact_success", "contact": {"user": "erin", "online": true, "blocked": 0}})"},
     {"on_add_contact_success [erin online=1 blocked=0 status=\"online\" admin=0]"}},
    {"admin_response", {R"({"action": "admin_response", "response": "User created"})"},
     {"on_admin_response \"User created\""}},
    {"server_info_response", {INFO_LINE, INFO_EMPTY_LINE},
     {whole("on_server_info_response", INFO_LINE), whole("on_server_info_response", INFO_EMPTY_LINE)}},
    {"admin_status_change",
     {R"({"action": "admin_status_change", "user": "alice", "is_admin": true})",
      R"({"action": "admin_status_change", "user": "bob", "is_admin": 0})"},
     {"on_admin_status_change alice is_admin=1", "on_admin_status_change bob is_admin=0"}},
    {"server_alert", {R"({"action": "server_alert", "message": "Restart at noon"})"},
     {"on_server_alert \"Restart at noon\""}},
    {"file_offer", {OFFER_LINE}, {whole("on_file_offer", OFFER_LINE)}},
    {"file_offer_failed with and without members", {OFFER_FAILED_LINE, OFFER_FAILED_BARE_LINE},
     {whole("on_file_offer_failed", OFFER_FAILED_LINE), whole("on_file_offer_failed", OFFER_FAILED_BARE_LINE)}},
    {"file_accepted", {ACCEPTED_LINE}, {whole("on_file_accepted", ACCEPTED_LINE)}},
    {"file_declined", {DECLINED_LINE}, {whole("on_file_declined", DECLINED_LINE)}},
    {"file_data", {DATA_LINE}, {whole("on_file_data", DATA_LINE)}},
    {"white space around the value and CR line ends",
     {" \t{\"action\": \"server_alert\", \"message\": \"a\"}  \r\n{\"action\": \"server_alert\", \"message\": \"b\"}\r"
      "{\"action\": \"server_alert\", \"message\": \"c\"}"},
     {"on_server_alert \"a\"", "on_server_alert \"b\"", "on_server_alert \"c\""}},
    {"a mixed session keeps the order of arrival",
     {R"({"action": "contact_status", "user": "alice", "online": true})", MSG_LINE,
      R"({"action": "server_alert", "message": "x"})"},
     {"update_contact_status alice online=1 status=<absent>", whole("receive_message", MSG_LINE),
      "on_server_alert \"x\""}},
};

TEST_F(NetSessionListener, DispatchTable) {
  for (const auto& c : DISPATCH_CASES) {
    SCOPED_TRACE(c.name);
    // A new recorder for each row, so calls() holds this row's calls and nothing from earlier
    // ones.
    new_session();

    const std::string out = serve_and_run(joined_lines(c.lines));

    // Each row lists only the calls its lines cause; the report for the end of the stream is the
    // same for all and is added here. The comparison is exact, so an extra call fails as much as a
    // missing one.
    auto expected = c.calls;
    expected.push_back(REPORT);
    EXPECT_EQ(events->calls(), expected);
    EXPECT_EQ(out, CLOSED_OUT);
  }
}

// --- Lines that are skipped: the next line is handled normally. ---

struct SkipCase {
  const char* why;
  std::string line;
};

// Each line is valid JSON that cannot be used, which is what separates it from the undecodable
// text in END_CASES that ends the loop. A list is taken whole or not at all: in "contact without
// blocked" the first contact is complete, yet nothing is reported for it.
const SkipCase SKIP_CASES[] = {
    {"unknown action", R"({"action": "typing", "user": "bob"})"},
    {"no action", R"({"user": "bob", "online": true})"},
    {"action compared case-sensitively", R"({"action": "Server_Alert", "message": "x"})"},
    {"action that is not a string", R"({"action": 5, "message": "x"})"},
    {"null action", R"({"action": null})"},
    {"JSON array", R"([{"action": "server_alert", "message": "x"}])"},
    {"JSON string", R"("server_alert")"},
    {"JSON number", "42"},
    {"JSON null", "null"},
    {"contact_list without contacts", R"({"action": "contact_list"})"},
    {"contact_list with contacts not an array", R"({"action": "contact_list", "contacts": {}})"},
    {"contact without blocked",
     R"({"action": "contact_list", "contacts": [{"user": "a", "online": true, "blocked": 0}, {"user": "b", "online": true}]})"},
    {"contact that is not an object", R"({"action": "contact_list", "contacts": ["alice"]})"},
    {"contact with a numeric status_text",
     R"({"action": "contact_list", "contacts": [{"user": "a", "online": true, "blocked": 0, "status_text": 3}]})"},
    {"contact_status without user", R"({"action": "contact_status", "online": true})"},
    {"contact_status with a numeric user", R"({"action": "contact_status", "user": 7, "online": true})"},
    {"contact_status without online", R"({"action": "contact_status", "user": "alice"})"},
    {"contact_status with an array status_text",
     R"({"action": "contact_status", "user": "alice", "online": true, "status_text": []})"},
    {"msg_failed without reason", R"({"action": "msg_failed", "to": "bob"})"},
    {"msg_failed without to", R"({"action": "msg_failed", "reason": "x"})"},
    {"add_contact_failed with a null reason", R"({"action": "add_contact_failed", "reason": null})"},
    {"add_contact_success without contact", R"({"action": "add_contact_success"})"},
    {"add_contact_success with a contact without user",
     R"({"action": "add_contact_success", "contact": {"online": true, "blocked": 0}})"},
    {"admin_response without response", R"({"action": "admin_response"})"},
    {"admin_status_change without is_admin", R"({"action": "admin_status_change", "user": "alice"})"},
    {"server_alert with a numeric message", R"({"action": "server_alert", "message": 1})"},
};

TEST_F(NetSessionListener, SkippedLinesAreNotReportedAndReadingGoesOn) {
  // A good line follows each skipped one. If the bad line were reported there would be an extra
  // call, and if it ended the loop this alert would be missing.
  const std::string next = R"({"action": "server_alert", "message": "next"})";
  for (const auto& c : SKIP_CASES) {
    SCOPED_TRACE(c.why);
    new_session();

    const std::string out = serve_and_run(joined_lines({c.line, next}));

    EXPECT_EQ(events->calls(), (std::vector<std::string>{"on_server_alert \"next\"", REPORT}));
    EXPECT_EQ(out, CLOSED_OUT);
  }
}

// --- How the loop ends, in a live session. ---

struct EndCase {
  const char* name;
  // Raw bytes instead of a list of lines, so that a row can leave out the last newline or send
  // nothing at all.
  std::string bytes;  // everything the server writes before it closes
  std::vector<std::string> calls;
  std::string out;
};

// ALERT goes before the event that ends the loop and AFTER behind it. ALERT's call shows that
// earlier lines were handled, and the lack of one for AFTER shows that reading stopped.
const std::string ALERT = R"({"action": "server_alert", "message": "before"})";
const std::string ALERT_CALL = "on_server_alert \"before\"";
const std::string AFTER = R"({"action": "server_alert", "message": "after"})";

// There are three ways out: end of stream prints the closed text, an undecodable line prints the
// disconnected text, and banned_kick prints nothing and gives "on_banned" in place of the
// disconnect report. An empty line or one of blanks is undecodable, which is not the same as a
// stream that ends with no bytes.
const EndCase END_CASES[] = {
    {"end of stream", ALERT + "\n", {ALERT_CALL, REPORT}, CLOSED_OUT},
    {"end of stream at once", "", {REPORT}, CLOSED_OUT},
    {"last line without terminator", ALERT, {ALERT_CALL, REPORT}, CLOSED_OUT},
    {"empty line", ALERT + "\n\n" + AFTER + "\n", {ALERT_CALL, REPORT}, DISCONNECTED_OUT},
    {"line of blanks", ALERT + "\n   \n" + AFTER + "\n", {ALERT_CALL, REPORT}, DISCONNECTED_OUT},
    {"text that is not JSON", ALERT + "\nhello\n" + AFTER + "\n", {ALERT_CALL, REPORT}, DISCONNECTED_OUT},
    {"truncated JSON", ALERT + "\n{\"action\": \"msg\"\n" + AFTER + "\n", {ALERT_CALL, REPORT},
     DISCONNECTED_OUT},
    {"bytes that are not UTF-8",
     ALERT + "\n{\"action\": \"server_alert\", \"message\": \"\xff\xfe\"}\n" + AFTER + "\n",
     {ALERT_CALL, REPORT}, DISCONNECTED_OUT},
    {"banned_kick stops reading", ALERT + "\n{\"action\": \"banned_kick\"}\n" + AFTER + "\n",
     {ALERT_CALL, "on_banned"}, ""},
    {"banned_kick as the last line", "{\"action\": \"banned_kick\"}\n", {"on_banned"}, ""},
};

TEST_F(NetSessionListener, EndOfLoop) {
  for (const auto& c : END_CASES) {
    SCOPED_TRACE(c.name);
    new_session();

    const std::string out = serve_and_run(c.bytes);

    EXPECT_EQ(events->calls(), c.calls);
    EXPECT_EQ(out, c.out);
  }
}

TEST_F(NetSessionListener, NothingIsReadAfterBannedKick) {
  serve_and_run(joined_lines({R"({"action": "banned_kick"})", AFTER, ALERT}));

  EXPECT_EQ(events->calls(), std::vector<std::string>{"on_banned"});
  // The lines behind the ban are still waiting in the connection, unread.
  std::string line;
  ASSERT_TRUE(connection->read_line(line));
  // The listener was a temporary and is gone, so anything received beyond the ban must have stayed
  // with the connection. Getting AFTER, the line right behind the ban, shows that none was taken
  // and dropped.
  EXPECT_EQ(line, AFTER);
}

TEST_F(NetSessionListener, LargeLinePassesWholeAndReadingGoesOn) {
  // 3 << 20 is 3,145,728 characters, so the line reaches the listener over many reads. The alert
  // sent behind it shows that the next line still starts at the right byte.
  const std::string data(3 << 20, 'Q');
  const std::string big = R"({"action": "file_data", "from": "bob", "files": [{"filename": "big.bin", "data": ")" +
                          data + "\"}]}";

  serve_and_run(joined_lines({big, ALERT}));

  const auto calls = events->calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0], whole("on_file_data", big));
  EXPECT_EQ(events->kept_in_line, 1) << "the data stays in the line, not copied out of it";
  EXPECT_EQ(calls[1], ALERT_CALL);
  EXPECT_EQ(calls[2], REPORT);
}

// A read that fails (the server resets the TCP connection) takes the error
// exit: "Disconnected from server." and one report, after the calls made
// before it.
TEST(NetSessionListenerReadError, ConnectionResetIsReportedOnce) {
  if (test::under_wine()) GTEST_SKIP() << "Wine reports a reset connection as one closed in order";
  // This test does not use the fixture and calls the socket functions directly, so it sets up the
  // platform's sockets itself before the first of them.
  platform::init_sockets();
  // A reset belongs to TCP, so this test uses a real connection over loopback instead of the
  // fixture's socket pair.
  const platform::socket_t server = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_NE(server, platform::kInvalidSocket);
  // Zeroed, so the port is 0 and bind picks a free one. getsockname then writes the chosen port
  // back into addr, which is what connect uses below.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(server, 1), 0);
  ASSERT_EQ(::getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const platform::socket_t client = ::socket(AF_INET, SOCK_STREAM, 0);
  // The kernel completes the connection against the listen queue, so connect returns before accept
  // is called and one thread can do both.
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const platform::socket_t peer = ::accept(server, nullptr, nullptr);
  ASSERT_NE(peer, platform::kInvalidSocket);
  // The accepted connection does not depend on the listening socket, which has no further use
  // here.
  platform::close_socket(server);

  auto connection = Connection::from_fd(client);
  auto state = std::make_shared<SessionState>();
  state->set_current(connection);
  auto events = std::make_shared<RecordingEvents>();

  ::testing::internal::CaptureStdout();
  std::thread listener([&] { SessionListener(connection, state, events).run(); });
  write_all(peer, ALERT + "\n");
  // The alert must have been handled before the reset, because a reset can throw away data that
  // was received but not yet read, and its call would then be missing.
  ASSERT_TRUE(events->wait_for_calls(1));
  const linger reset{1, 0};  // close with RST instead of FIN
  ASSERT_EQ(::setsockopt(peer, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&reset), sizeof reset), 0);
  platform::close_socket(peer);
  listener.join();
  const std::string out = ::testing::internal::GetCapturedStdout();

  EXPECT_EQ(events->calls(), (std::vector<std::string>{ALERT_CALL, REPORT}));
  EXPECT_EQ(out, DISCONNECTED_OUT);
}

// --- A listener whose session is over reports nothing. ---

enum class Over { intentional_disconnect, replaced_connection };

// `how` says what ended the session before the listener starts, and `out` what may still be
// printed. No row has a list of calls, since none are expected.
struct OverCase {
  const char* name;
  Over how;
  std::string bytes;
  std::string out;
};

// Each way of being over meets each way out of the loop. The valid alert is not reported either.
// An orderly end and a ban print nothing, while an undecodable line still prints the disconnected
// text.
const OverCase OVER_CASES[] = {
    {"intentional: end of stream", Over::intentional_disconnect, ALERT + "\n", ""},
    {"intentional: error exit", Over::intentional_disconnect, ALERT + "\n\n", DISCONNECTED_OUT},
    {"intentional: banned_kick", Over::intentional_disconnect, "{\"action\": \"banned_kick\"}\n", ""},
    {"replaced: end of stream", Over::replaced_connection, ALERT + "\n", ""},
    {"replaced: error exit", Over::replaced_connection, ALERT + "\nnot json\n", DISCONNECTED_OUT},
    {"replaced: banned_kick", Over::replaced_connection, "{\"action\": \"banned_kick\"}\n", ""},
};

TEST_F(NetSessionListener, SessionOverReportsNothing) {
  for (const auto& c : OVER_CASES) {
    SCOPED_TRACE(c.name);
    new_session();
    platform::socket_t other[2];
    ASSERT_TRUE(platform::make_socket_pair(other));
    // The second connection carries no data in this test; it just has to be a different one from
    // the listener's, so its far end can go at once.
    platform::close_socket(other[1]);
    auto newer = Connection::from_fd(other[0]);
    if (c.how == Over::intentional_disconnect) {
      state->intentional_disconnect = true;
    } else {
      state->set_current(newer);  // a new session has started
    }

    // The listener still runs on the fixture's old connection, even where the state now names the
    // newer one.
    const std::string out = serve_and_run(c.bytes);

    EXPECT_EQ(events->calls(), std::vector<std::string>{});
    EXPECT_EQ(out, c.out);
  }
}

// Runs the listener on its own thread, as the application does.
std::future<std::string> run_in_background(std::shared_ptr<Connection> connection,
                                           std::shared_ptr<SessionState> state,
                                           std::shared_ptr<RecordingEvents> events) {
  // Capturing by value gives the task its own shared pointers, so the objects live as long as it
  // runs. The returned string is empty: the future only tells when run() has ended, and printed
  // text is taken from the captured stdout.
  return std::async(std::launch::async, [=] {
    SessionListener(connection, state, events).run();
    return std::string();
  });
}

// Logout: the client sets intentional_disconnect and closes the connection
// while the listener is blocked in a read. The read ends and nothing is
// reported; at most "Disconnected from server." is printed.
TEST_F(NetSessionListener, LogoutWhileBlockedReportsNothing) {
  ::testing::internal::CaptureStdout();
  auto done = run_in_background(connection, state, events);
  write_all(peer, ALERT + "\n");
  // Waiting for the first call makes sure the listener is running and has handled its line while
  // the session was still live.
  ASSERT_TRUE(events->wait_for_calls(1));

  // The flag has to be set before close(). In the other order the listener could wake up from its
  // read while the session still looked live and report a disconnect.
  state->intentional_disconnect = true;
  connection->close();
  const bool ended = done.wait_for(10s) == std::future_status::ready;
  if (!ended) platform::shutdown_socket(peer);  // unblock it so the test can end
  // The listener must have finished before the capture ends, or a late print would miss it.
  done.wait();
  const std::string out = ::testing::internal::GetCapturedStdout();

  EXPECT_TRUE(ended) << "close() did not end the listener's read";
  EXPECT_EQ(events->calls(), std::vector<std::string>{ALERT_CALL});
  // Closing may end the read as an end of stream, which prints nothing for a session that is over,
  // or as an error, which prints the disconnected text. Either is accepted.
  EXPECT_TRUE(out.empty() || out == DISCONNECTED_OUT) << out;
}

// A new session starts while the old listener is still blocked; when the old
// connection finally closes, nothing is reported to the new session.
TEST_F(NetSessionListener, OldListenerOfReplacedSessionReportsNothing) {
  ::testing::internal::CaptureStdout();
  auto done = run_in_background(connection, state, events);
  write_all(peer, ALERT + "\n");
  ASSERT_TRUE(events->wait_for_calls(1));

  platform::socket_t other[2];
  ASSERT_TRUE(platform::make_socket_pair(other));
  platform::close_socket(other[1]);
  state->set_current(Connection::from_fd(other[0]));
  // The old listener still reads this line, but its connection is no longer the current one, so
  // the line must not reach the events object that both sessions share.
  write_all(peer, AFTER + "\n");  // arrives after the session was replaced
  platform::shutdown_sending(peer);
  done.wait();
  const std::string out = ::testing::internal::GetCapturedStdout();

  EXPECT_EQ(events->calls(), std::vector<std::string>{ALERT_CALL});
  EXPECT_EQ(out, "");
}

TEST_F(NetSessionListener, StartedOnDetachedThreadReports) {
  ::testing::internal::CaptureStdout();
  start_session_listener(connection, state, events);
  // The thread is detached and cannot be joined, so closing the sending side ends its stream and
  // the recorded report is the sign that it got there.
  platform::shutdown_sending(peer);
  const bool reported = events->wait_for_calls(1);  // printed before it reports
  const std::string out = ::testing::internal::GetCapturedStdout();

  // Checked only after the capture has ended, so that a failure here does not leave stdout
  // captured for later tests.
  ASSERT_TRUE(reported);
  EXPECT_EQ(events->calls(), std::vector<std::string>{REPORT});
  EXPECT_EQ(out, CLOSED_OUT);
}

// --- The check a queued call makes when it runs on the GUI thread. ---

TEST(NetSessionGuard, LiveOnlyWhileItsConnectionIsCurrentAndNotEndedByTheClient) {
  auto state = std::make_shared<SessionState>();
  platform::socket_t a[2], b[2];
  ASSERT_TRUE(platform::make_socket_pair(a));
  ASSERT_TRUE(platform::make_socket_pair(b));
  // The guard compares connections and reads no data, so the far ends are not needed.
  platform::close_socket(a[1]);
  platform::close_socket(b[1]);
  auto first = Connection::from_fd(a[0]);
  auto second = Connection::from_fd(b[0]);
  // Made before any session exists and used throughout: its answers change as the state changes,
  // which shows that it looks at the state each time it is asked.
  const SessionGuard guard(state, first);

  EXPECT_FALSE(guard.session_live()) << "before any session";
  state->set_current(first);
  EXPECT_TRUE(guard.session_live());
  state->intentional_disconnect = true;  // logout, exit, return to login
  EXPECT_FALSE(guard.session_live());
  state->set_current(second);  // the next session
  state->intentional_disconnect = false;
  // The flag is clear again, but the current connection is now the second one. Clearing the flag
  // for a new session must not revive calls queued by the old one.
  EXPECT_FALSE(guard.session_live());
  EXPECT_TRUE(SessionGuard(state, second).session_live());
  state->set_current(nullptr);
  EXPECT_FALSE(SessionGuard(state, second).session_live());
  // The guard's connection and the current one are both null here, yet no session is live. A plain
  // comparison of the two pointers would say otherwise.
  EXPECT_FALSE(SessionGuard(state, nullptr).session_live());
}

// --- What a line may cost (net/line_budget.h). ---

// `levels` arrays inside each other around a 1.
std::string nested(int levels) { return std::string(levels, '[') + "1" + std::string(levels, ']'); }

// The line as the listener holds a long one (at least LineReader::kHandOver
// bytes, blanks added after the value), so it takes the long-line parser.
LineBuffer long_line(const std::string& value) {
  std::string text = value;
  // Brings a short text to exactly kHandOver + 1 bytes; a longer one stays as it is. Blanks after
  // a JSON value do not change its meaning.
  if (text.size() < LineReader::kHandOver) text.append(LineReader::kHandOver - text.size() + 1, ' ');
  LineReader reader;
  std::size_t at = 0;
  // Plays the socket for the reader: hands out at most cap bytes at a time and returns 0 once the
  // text is used up. The text has no newline, so that 0 is what ends the line.
  auto read_some = [&](char* buf, std::size_t cap) {
    const std::size_t n = std::min(cap, text.size() - at);
    std::memcpy(buf, text.data() + at, n);
    at += n;
    return n;
  };
  LineBuffer line;
  reader.next(line, read_some);
  return line;
}

TEST_F(NetSessionListener, LinesTooDeepOrTooCostlyAreUndecodable) {
  using R = SessionListener::LineResult;
  // The message object is the first level: 63 more make 64.
  const std::string msg = R"({"action": "msg", "from": "bob", "x": )";
  // Entries that are not objects would normally just get the line skipped with reading going on.
  // The undecodable result expected for this line must therefore come from its cost.
  std::string zeros = R"({"action": "contact_list", "contacts": [0)";
  // Each 0 costs a value; enough of them to pass DECODE_COST_CAP.
  const std::size_t count = DECODE_COST_CAP / VALUE_COST + 1;
  zeros.reserve(zeros.size() + 2 * count + 2);
  // Starts at 1 because the opening text already holds the first 0, which makes count zeros in
  // all.
  for (std::size_t k = 1; k < count; ++k) zeros += ",0";
  zeros += "]}";
  struct Case {
    const char* name;
    std::string line;
    R expected;
    bool long_form;  // also tried as a long line (the zeros are slow to parse there)
  };
  const Case cases[] = {
      {"64 levels", msg + nested(MAX_MESSAGE_DEPTH - 1) + "}", R::read_on, true},
      {"65 levels", msg + nested(MAX_MESSAGE_DEPTH) + "}", R::undecodable, true},
      {"65 levels in file_data", R"({"action": "file_data", "files": )" + nested(MAX_MESSAGE_DEPTH) + "}",
       R::undecodable, true},
      {"a tree beyond the cap", zeros, R::undecodable, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Lines are handed to dispatch_line directly, without run(), so the result of each can be
    // checked and the socket plays no part.
    SessionListener listener(connection, state, events);
    // The string_view picks the overload for short lines; the LineBuffer from long_line picks the
    // one for long lines. Both must reach the same verdict.
    EXPECT_EQ(listener.dispatch_line(std::string_view(c.line)), c.expected) << "as a short line";
    if (c.long_form) EXPECT_EQ(listener.dispatch_line(long_line(c.line)), c.expected) << "as a long line";
  }
}

TEST_F(NetSessionListener, ContactListKeepsItsFirstEntriesOnly) {
  std::string line = R"({"action": "contact_list", "contacts": [)";
  // Runs up to and including MAX_CONTACTS, so the list has one entry too many: u0 to u followed by
  // MAX_CONTACTS.
  for (std::size_t k = 0; k <= MAX_CONTACTS; ++k)
    line += (k ? "," : "") + std::string(R"({"user": "u)") + std::to_string(k) + R"(", "online": 1, "blocked": 0})";
  line += "]}";

  SessionListener(connection, state, events).dispatch_line(std::string_view(line));

  const auto calls = events->calls();
  ASSERT_EQ(calls.size(), 1u);
  std::size_t listed = 0;
  // Each contact is recorded as a blank, a bracket and its name, so counting " [u" counts the
  // contacts.
  for (std::size_t at = calls[0].find(" [u"); at != std::string::npos; at = calls[0].find(" [u", at + 1)) ++listed;
  EXPECT_EQ(listed, MAX_CONTACTS);
  // The blank after the number keeps a shorter number from matching the start of a longer one, as
  // u1 would in u10. The last name within the limit must be there and the next one must not, so it
  // is the first entries that are kept.
  EXPECT_NE(calls[0].find("[u" + std::to_string(MAX_CONTACTS - 1) + " "), std::string::npos);
  EXPECT_EQ(calls[0].find("[u" + std::to_string(MAX_CONTACTS) + " "), std::string::npos);
}

// While a long file_data line of an accepted offer arrives, how far it has
// come is reported before the line ends, growing; a line nobody is waiting
// for reports nothing until it is whole.
TEST_F(NetSessionListener, ArrivingLineOfAWaitingTransferIsReportedAsItGrows) {
  // Base64 carries three bytes in four characters, so 4 << 20 characters stand for 3 << 20 bytes,
  // the total that the waiting transfer announces below.
  const std::string data(4 << 20, 'Q');  // 3 MiB of content
  const std::uint64_t bytes = 3 << 20;
  const std::string line = R"({"action": "file_data", "from": "bob", "transfer_id": "t-2", "files": [{"filename": "big.bin", "data": ")" +
                           data + "\"}]}\n";
  struct Case {
    const char* name;
    std::vector<WaitingTransfer> waiting;
    bool reported;
  };
  // The first row has two transfers waiting with different totals, so a report that picked the
  // wrong one would show the wrong id and a total of 10. The last row has the right sender and
  // size but another id, and that must not be enough.
  const Case cases[] = {
      {"the transfer it names", {{"t-1", "bob", 1, 10}, {"t-2", "bob", 1, bytes}}, true},
      {"no transfer waits", {}, false},
      {"another transfer waits", {{"t-1", "bob", 1, bytes}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    new_session();
    state->set_waiting_transfers(c.waiting);
    std::thread listener([&] { SessionListener(connection, state, events).run(); });
    // Picks the progress reports out of everything recorded so far; the file_data call and the
    // final report are left out.
    const auto arriving_calls = [&] {
      std::vector<std::string> out;
      for (const auto& call : events->calls())
        if (call.starts_with("on_file_data_arriving")) out.push_back(call);
      return out;
    };
    // A quarter at once, then small pieces until three reports came (at
    // most ten a second) or the line is nearly all there.
    std::size_t sent = line.size() / 4;
    write_all(peer, line.substr(0, sent));
    if (c.reported) {
      ASSERT_TRUE(events->wait_for_calls(1)) << "the first look reports at once";
      // Stops with at least 64 KiB of the line unsent, so the line cannot end inside the loop. At
      // ten reports a second and 20 ms a piece, a report takes about five pieces, or 80 KiB, of
      // the roughly 3 MiB left after the first quarter.
      while (arriving_calls().size() < 3 && sent + (64 << 10) < line.size()) {
        write_all(peer, line.substr(sent, 16 << 10));
        sent += 16 << 10;
        // Up to here only progress reports can have been recorded, so one more than their number
        // means the next report. A timeout is no failure; it just sets the pace for the next
        // piece.
        events->wait_for_calls(arriving_calls().size() + 1, 20ms);
      }
    }
    // Taken while part of the line is still unsent, so whatever it holds was certainly reported
    // before the line was whole.
    const auto before_end = arriving_calls();
    write_all(peer, line.substr(sent));
    platform::shutdown_sending(peer);
    listener.join();

    const auto calls = events->calls();
    ASSERT_GE(calls.size(), 2u);
    // Thirteen characters take in the blank after the name, so "on_file_data_arriving" does not
    // pass for the call with the whole line.
    EXPECT_EQ(calls[calls.size() - 2].substr(0, 13), "on_file_data ") << "the line still goes on whole";
    EXPECT_EQ(calls.back(), REPORT);
    // The rest of the line may still be reported while it is read; once it
    // has ended, nothing is.
    const auto all = arriving_calls();
    // std::equal reads as many elements of `all` as before_end has, so `all` must be at least that
    // long.
    ASSERT_GE(all.size(), before_end.size());
    EXPECT_TRUE(std::equal(before_end.begin(), before_end.end(), all.begin()));
    // The two others are the file_data call and the disconnect report, already found in the last
    // two places. All progress reports therefore lie before them.
    EXPECT_EQ(calls.size(), all.size() + 2) << "every report came before the line";
    if (!c.reported) {
      EXPECT_TRUE(all.empty());
      continue;
    }
    ASSERT_GE(before_end.size(), 3u) << "reported before the line ended";
    // Starting from 0 means that even the first report must show some progress.
    std::uint64_t last = 0;
    for (const auto& call : all) {
      const std::string prefix = "on_file_data_arriving t-2 ";
      ASSERT_TRUE(call.starts_with(prefix)) << call;
      const std::string amount = call.substr(prefix.size());
      // The amount has the form done/total: "1000/3145728" gives 1000 here, and the part behind
      // the slash is compared with the announced size.
      const std::uint64_t done = std::stoull(amount.substr(0, amount.find('/')));
      EXPECT_EQ(amount.substr(amount.find('/') + 1), std::to_string(bytes));
      EXPECT_GT(done, last) << "grows";
      EXPECT_LT(done, bytes) << "the line had not ended";
      last = done;
    }
  }
}

TEST_F(NetSessionListener, ReadingWaitsWhileTheGuiThreadHoldsTwoFileDataLines) {
  // Set before the listener starts, so that the first message is already held.
  events->keep_file_data = true;
  const std::string file = R"({"action": "file_data", "from": "bob", "files": [{"filename": "a", "data": "QQ=="}]})";
  // Declared before the thread and kept in the test, because this thread asks it for its counts
  // while the reader runs it.
  SessionListener listener(connection, state, events);
  std::thread reader([&] { listener.run(); });
  write_all(peer, joined_lines({file, file, file, ALERT}));

  // The third file_data line has been read and waits for a place: what the
  // listener has handed on by then is all it hands on while two are held.
  const bool waits = [&] {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Both conditions are needed: the places must all be taken, and the listener must be waiting
    // for another. Taken places alone could be seen before the third line had been read.
    while (listener.unhandled_file_data().held() < MAX_UNHANDLED_FILE_DATA ||
           !listener.unhandled_file_data().waiting()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  }();
  if (!waits) {
    // Ending the stream and joining come before FAIL(), which returns from the test: destroying a
    // thread that is still joinable would terminate the program.
    platform::shutdown_sending(peer);
    reader.join();
    FAIL() << "the listener never waited for a file_data place";
  }
  EXPECT_EQ(events->calls().size(), MAX_UNHANDLED_FILE_DATA) << "nothing more is read while two are held";

  // Frees one place, which the third file_data takes at once. Both places are then taken again,
  // but the alert needs none of them and still gets through.
  events->drop_one();
  // Two calls beyond those held: the third file_data and the alert.
  ASSERT_TRUE(events->wait_for_calls(MAX_UNHANDLED_FILE_DATA + 2));
  EXPECT_EQ(events->calls().back(), ALERT_CALL) << "the line after the third file_data is read too";

  platform::shutdown_sending(peer);
  reader.join();
  EXPECT_EQ(events->calls().back(), REPORT);
}

}  // namespace
}  // namespace zelvo::net

namespace zelvo::net {
namespace {

// A peer that floods the session costs at most MAX_UNHANDLED_GUI_CALLS queued
// calls: the listener stops reading there until the GUI thread runs some.
TEST_F(NetSessionListener, AFloodWaitsWhileTheGuiThreadHoldsTheMostCalls) {
  constexpr std::size_t FLOOD = 10000;
  // The test fills every place twice and expects the listener to stall both times, so the flood
  // must be longer than two full batches.
  static_assert(FLOOD > 2 * MAX_UNHANDLED_GUI_CALLS);
  events->keep_calls = true;
  std::vector<std::string> lines;
  // Each message carries its own index, so a lost or misplaced one shows up when the last is
  // compared.
  for (std::size_t i = 0; i < FLOOD; ++i)
    lines.push_back(R"({"action": "msg", "from": "mallory", "msg": ")" + std::to_string(i) + R"(", "time": "t"})");
  lines.push_back(ALERT);
  SessionListener listener(connection, state, events);
  std::thread reader([&] { listener.run(); });
  // While the listener is stalled it does not read, and the write can block once the socket's
  // buffers are full. On this thread that would keep the test from ever releasing the held calls.
  std::thread writer([&] { write_all(peer, joined_lines(lines)); });

  const auto stalls = [&] {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Waiting with every place taken: a waiting flag alone may still be the
    // last round's, before the listener woke.
    while (listener.unhandled_calls().held() < MAX_UNHANDLED_GUI_CALLS || !listener.unhandled_calls().waiting()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  };
  ASSERT_TRUE(stalls()) << "the listener never waited for the GUI thread";
  EXPECT_EQ(listener.unhandled_calls().held(), MAX_UNHANDLED_GUI_CALLS);
  EXPECT_EQ(events->calls().size(), MAX_UNHANDLED_GUI_CALLS);

  // The GUI thread runs what it holds: exactly one more batch is read.
  events->run_held();
  // stalls() also asks for every place to be taken, so it cannot succeed right after the release;
  // it waits until the second batch has been read in full.
  ASSERT_TRUE(stalls());
  EXPECT_EQ(events->calls().size(), 2 * MAX_UNHANDLED_GUI_CALLS);

  // Holding must be switched off before the release. In the other order the listener could store
  // new calls after the list was cleared, and with nobody to release them it might stall again.
  events->keep_calls = false;
  events->run_held();
  ASSERT_TRUE(events->wait_for_calls(FLOOD + 1));
  // The flood takes indexes 0 to FLOOD - 1, so message 9999 must stand at 9999. Any message lost
  // or doubled before it would shift it.
  EXPECT_EQ(events->calls()[FLOOD - 1], "receive_message " + json::parse(lines[FLOOD - 1]).dump());
  EXPECT_EQ(events->calls()[FLOOD], ALERT_CALL) << "nothing of the flood was lost";
  EXPECT_EQ(listener.unhandled_calls().held(), 0u);

  // The writer must have sent everything before the sending side is shut down, or the rest of its
  // bytes could not be written.
  writer.join();
  platform::shutdown_sending(peer);
  reader.join();
  EXPECT_EQ(events->calls().back(), REPORT);
}

}  // namespace
}  // namespace zelvo::net
