/*
 * Checks the rules behind the account dialogs: creating an account, verifying it and resetting a
 * password. Input checks run on what the user typed, and the judge functions turn a server's JSON
 * reply into an outcome plus the box to show. The tests need no window or connection, since boxes
 * are plain values compared by text, title and icon. The flows differ in which reply field decides
 * and in their default texts, and those differences are fixed here.
 */
#include "ui/account/account_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace zelvo::ui {

// GoogleTest finds this function through the namespace of its argument, so it must stay outside
// the unnamed namespace below. Without it a failed comparison would not show the box in this
// readable form. The icon appears as its number.
void PrintTo(const AccountBox& box, std::ostream* out) {
  *out << '"' << box.text << "\" / \"" << box.title << "\" / icon " << static_cast<int>(box.icon);
}

namespace {

using nlohmann::json;

// An empty field and a name made only of spaces share this one box, so the text speaks of both
// fields.
const AccountBox kBlank{"Username and password cannot be blank.", "Validation Error", BoxIcon::error};
const AccountBox kMismatch{"Passwords do not match.", "Validation Error", BoxIcon::error};

// The blank check comes first and the comparison of the passwords second: " " with "a" and "b"
// gives the blank box although the passwords differ too. The name is trimmed for that check, with
// the UTF-8 no-break space C2 A0 counted as a space. Passwords are taken exactly as typed, so "pw"
// and "pw " differ and two spaces are a valid password.
TEST(AccountRules, NewAccountChecksInTheirOrder) {
  struct Case {
    const char* why;
    std::string user, password, confirmation;
    std::optional<AccountBox> box;
  };
  const Case cases[] = {
      {"spaces-only name", "   ", "pw", "pw", kBlank},
      {"tab and no-break space only", "\t\xC2\xA0", "pw", "pw", kBlank},
      {"empty passwords that match", "dora", "", "", kBlank},
      {"blank name wins over a mismatch", " ", "a", "b", kBlank},
      {"mismatch", "dora", "pw", "pW", kMismatch},
      {"passwords compared untrimmed", "dora", "pw", "pw ", kMismatch},
      {"only spaces as password is a password", "dora", "  ", "  ", std::nullopt},
      {"name with spaces around passes", " dora ", "pw", "pw", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(check_new_account(c.user, c.password, c.confirmation), c.box) << c.why;
}

// A success action wins even when the status says "error", and status "ok" without an action is
// still a failure. A reply with no known action therefore never counts as a created account.
TEST(AccountRules, CreateReplyIsJudgedByItsActionAlone) {
  struct Case {
    json reply;
    CreateOutcome outcome;
    AccountBox box;
  };
  // The JSON library reads a braced list of pairs that start with a string as an object. The empty
  // reply is spelled json::object(), because empty braces would make a null value.
  const Case cases[] = {
      {{{"action", "verify_pending"}},
       CreateOutcome::verify_pending,
       {"A verification code has been sent to your email.", "Verification Required", BoxIcon::information}},
      {{{"action", "create_account_success"}, {"status", "error"}},
       CreateOutcome::created,
       {"Account created successfully!", "Success", BoxIcon::information}},
      {{{"action", "create_account_failed"}, {"reason", "Username taken"}},
       CreateOutcome::failed,
       {"Failed to create account: Username taken", "Creation Failed", BoxIcon::error}},
      {{{"status", "ok"}},
       CreateOutcome::failed,
       {"Failed to create account: Unknown error", "Creation Failed", BoxIcon::error}},
      {json::object(),
       CreateOutcome::failed,
       {"Failed to create account: Unknown error", "Creation Failed", BoxIcon::error}},
  };
  for (const auto& c : cases) {
    const CreateReply got = judge_create_reply(c.reply);
    // The reply's JSON is printed on failure because the rows have no name of their own.
    EXPECT_EQ(got.outcome, c.outcome) << c.reply.dump();
    EXPECT_EQ(got.box, c.box) << c.reply.dump();
  }
}

// Here the status decides, the opposite of the create reply: an unrelated action beside "ok"
// changes nothing. An empty object has no status and so counts as a failure with the default
// reason.
TEST(AccountRules, VerifyReplyIsJudgedByItsStatusAlone) {
  EXPECT_EQ(judge_verify_reply({{"status", "ok"}}).box, (AccountBox{"Account verified!", "Success", BoxIcon::plain}));
  EXPECT_TRUE(judge_verify_reply({{"status", "ok"}, {"action", "x"}}).verified);
  const VerifyReply wrong = judge_verify_reply({{"status", "error"}, {"reason", "Invalid code"}});
  EXPECT_FALSE(wrong.verified);
  EXPECT_EQ(wrong.box, (AccountBox{"Verification failed: Invalid code", "Error", BoxIcon::error}));
  EXPECT_EQ(judge_verify_reply(json::object()).box.text, "Verification failed: Unknown error");
}

// Creating an account puts a sentence before the error and uses the error icon; the reset flow
// shows the bare error with no special icon. A shared helper would have to keep both forms.
TEST(AccountRules, ConnectionErrorsOfTheTwoFlowsDiffer) {
  EXPECT_EQ(create_connection_error("Connection refused"),
            (AccountBox{"A connection error occurred: Connection refused", "Connection Error", BoxIcon::error}));
  EXPECT_EQ(reset_connection_error("Connection refused"),
            (AccountBox{"Connection refused", "Connection Error", BoxIcon::plain}));
  EXPECT_EQ(empty_identifier_box(), (AccountBox{"Please enter email or username.", "Error", BoxIcon::plain}));
}

TEST(AccountRules, ResetRequestNamesTheAccountForStepTwo) {
  // The wording stays conditional even when the reply names a user, so the box does not tell
  // whether the account exists.
  const AccountBox sent{"If that account exists, a code has been sent.", "Code Sent", BoxIcon::information};
  const ResetRequestReply with_user = judge_reset_request_reply({{"status", "ok"}, {"user", "dora"}}, "d@x.org");
  EXPECT_TRUE(with_user.sent);
  EXPECT_EQ(with_user.user, "dora");
  EXPECT_EQ(with_user.box, sent);

  const ResetRequestReply without_user = judge_reset_request_reply({{"status", "ok"}}, "d@x.org");
  EXPECT_TRUE(without_user.sent);
  EXPECT_EQ(without_user.user, "d@x.org");

  const ResetRequestReply refused = judge_reset_request_reply({{"status", "error"}, {"reason", "Slow down"}}, "d");
  EXPECT_FALSE(refused.sent);
  EXPECT_EQ(refused.box, (AccountBox{"Slow down", "Failed", BoxIcon::error}));
  // With no reason given, this flow falls back to the single word "Error", not to the "Unknown
  // error" of creating and verifying.
  EXPECT_EQ(judge_reset_request_reply(json::object(), "d").box, (AccountBox{"Error", "Failed", BoxIcon::error}));
}

// The reason is shown without words in front of it, unlike in the verify box, and a missing status
// counts as a refusal.
TEST(AccountRules, ResetReply) {
  EXPECT_EQ(judge_reset_reply({{"status", "ok"}}).box,
            (AccountBox{"Password changed successfully!", "Success", BoxIcon::plain}));
  EXPECT_TRUE(judge_reset_reply({{"status", "ok"}}).changed);
  EXPECT_EQ(judge_reset_reply({{"status", "error"}, {"reason", "Invalid code"}}).box,
            (AccountBox{"Invalid code", "Failed", BoxIcon::error}));
  EXPECT_EQ(judge_reset_reply(json::object()).box, (AccountBox{"Error", "Failed", BoxIcon::error}));
}

// A reason that is not text is no reason: each request shows its default,
// never the value's JSON.
TEST(AccountRules, ReasonThatIsNotAStringGivesTheDefault) {
  // A number, a list, an object and a boolean. The list and the object contain usable text on
  // purpose: it must not be dug out of them.
  for (const json& reason : {json(42), json::array({"Slow down"}), json({{"text", "Slow down"}}), json(false)}) {
    SCOPED_TRACE(reason.dump());
    // One reply makes all four judges fail: the action does it for creating an account, the status
    // for the other three.
    const json reply = {{"status", "error"}, {"action", "create_account_failed"}, {"reason", reason}};
    EXPECT_EQ(judge_create_reply(reply).box.text, "Failed to create account: Unknown error");
    EXPECT_EQ(judge_verify_reply(reply).box.text, "Verification failed: Unknown error");
    EXPECT_EQ(judge_reset_request_reply(reply, "d").box.text, "Error");
    EXPECT_EQ(judge_reset_reply(reply).box.text, "Error");
  }
}

// The code loses spaces and tabs at both ends, so one of only spaces counts as empty. The new
// password keeps its spaces, since trimming it would set a password other than the one typed.
TEST(AccountRules, ResetInputTrimsTheCodeOnly) {
  EXPECT_EQ(check_reset_input("", "pw"), std::nullopt);
  EXPECT_EQ(check_reset_input("  ", "pw"), std::nullopt);
  EXPECT_EQ(check_reset_input("123", ""), std::nullopt);
  const auto input = check_reset_input(" 123456\t", " new pw ");
  ASSERT_TRUE(input);
  EXPECT_EQ(input->code, "123456");
  EXPECT_EQ(input->new_pass, " new pw ");
}

// With both fields empty one box asks for both, and the focus goes to the code. Otherwise the text
// and the focus point at the one field that is empty.
TEST(AccountRules, MissingResetInputNamesWhatIsEmptyAndWhereToTypeIt) {
  struct Case {
    const char* code;
    const char* new_pass;
    std::optional<std::string> text;
    ResetField focus;
  };
  const Case cases[] = {
      {"", "", "Please enter the reset code and a new password.", ResetField::code},
      {" \t", "pw", "Please enter the reset code.", ResetField::code},
      {"123456", "", "Please enter a new password.", ResetField::new_pass},
      // A password of spaces is a password, as the request sends it.
      {"123456", " ", std::nullopt, ResetField::code},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("code '") + c.code + "', password '" + c.new_pass + "'");
    const auto missing = missing_reset_input(c.code, c.new_pass);
    ASSERT_EQ(missing.has_value(), c.text.has_value());
    // check_reset_input() gives a value exactly when missing_reset_input() finds nothing to
    // complain about. If the two drifted apart, a dialog could refuse input without a message, or
    // show a message for input it could send.
    EXPECT_EQ(check_reset_input(c.code, c.new_pass).has_value(), !missing) << "the two rules agree";
    // Complete input has no box, so the focus written in that row is not compared.
    if (!missing) continue;
    EXPECT_EQ(missing->box.text, *c.text);
    EXPECT_EQ(missing->box.title, "Error");
    EXPECT_EQ(missing->focus, c.focus);
  }
}

}  // namespace
}  // namespace zelvo::ui
