#pragma once
// The rules of account creation and password reset that do not depend on any
// window: what the create dialog accepts, and how each one-shot reply is
// judged and which box it gives. The dialogs and the login dialog only show
// what these functions decide. No wx here.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zelvo::ui {

// The icon of a box; the windows map it to the toolkit's flags.
// `plain` is the toolkit's default look (no icon flag given).
enum class BoxIcon { plain, information, error };

struct AccountBox {
  std::string text;
  std::string title;
  BoxIcon icon = BoxIcon::plain;

  friend bool operator==(const AccountBox&, const AccountBox&) = default;
};

// What the line under a dialog's fields says while its request waits for
// the server's answer.
inline constexpr const char* WAIT_CREATE_TEXT = "Creating the account...";
inline constexpr const char* WAIT_VERIFY_TEXT = "Checking the code...";
inline constexpr const char* WAIT_REQUEST_RESET_TEXT = "Requesting a reset code...";
inline constexpr const char* WAIT_RESET_TEXT = "Changing the password...";

// ---- account creation ---------------------------------------------------------

// The box that keeps the create dialog open, or nothing when the typed
// account may be sent. Only the user name is trimmed for the check; the
// passwords are compared exactly as typed.
std::optional<AccountBox> check_new_account(std::string_view user, std::string_view password,
                                            std::string_view confirmation);

enum class CreateOutcome { verify_pending, created, failed };
struct CreateReply {
  CreateOutcome outcome = CreateOutcome::failed;
  AccountBox box;  // the box to show first
};
// Judges the reply to create_account by its "action" alone.
CreateReply judge_create_reply(const nlohmann::json& reply);

struct VerifyReply {
  bool verified = false;
  AccountBox box;
};
// Judges the reply to verify_account by its "status" alone.
VerifyReply judge_verify_reply(const nlohmann::json& reply);

// The box of a request that could not be made or whose reply did not decode.
AccountBox create_connection_error(std::string_view error_text);

// ---- password reset ---------------------------------------------------------

// The box shown for an identifier that is empty once trimmed.
AccountBox empty_identifier_box();

struct ResetRequestReply {
  bool sent = false;
  // The account that step 2 resets: the reply's "user", else the identifier
  // that was sent. Set when sent.
  std::string user;
  AccountBox box;
};
ResetRequestReply judge_reset_request_reply(const nlohmann::json& reply, std::string_view identifier);

struct ResetReply {
  bool changed = false;
  AccountBox box;
};
ResetReply judge_reset_reply(const nlohmann::json& reply);

// The reset dialog shows the error text alone, without a prefix.
AccountBox reset_connection_error(std::string_view error_text);

// What "Change Password" sends: the trimmed code and the password as typed;
// nothing when either is empty.
struct ResetInput {
  std::string code;
  std::string new_pass;
};
std::optional<ResetInput> check_reset_input(std::string_view code, std::string_view new_pass);

// What the user is told when "Change Password" finds a field empty, and
// which field to type in next (the first empty one).
enum class ResetField { code, new_pass };
struct MissingResetInput {
  AccountBox box;
  ResetField focus;
};
std::optional<MissingResetInput> missing_reset_input(std::string_view code, std::string_view new_pass);

}  // namespace zelvo::ui
