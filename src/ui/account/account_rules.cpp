/*
 * Turns typed account fields and decoded server replies into plain values: a verdict, the box to
 * show and, for resets, the data to carry on with. Nothing here keeps state or opens a window, so
 * callers may ask in any order and act on the result. A reply counts as a success only on an exact
 * match of its "action" or "status"; everything else falls through to the failure box.
 */
#include "ui/account/account_rules.h"

#include "net/reply.h"
#include "ui/main/contact_rules.h"

namespace zelvo::ui {

namespace {

// The server's reason as the user reads it; `fallback` when it gave none.
std::string reason_of(const nlohmann::json& reply, std::string_view fallback) {
  return net::reply_reason(reply, fallback);
}

// A member that is missing or not a string gives false instead of throwing, so a malformed reply
// is judged as a failure. The match is case-sensitive.
bool member_is(const nlohmann::json& reply, const char* name, std::string_view value) {
  const auto it = reply.find(name);
  return it != reply.end() && it->is_string() && it->get_ref<const std::string&>() == value;
}

}  // namespace

std::optional<AccountBox> check_new_account(std::string_view user, std::string_view password,
                                            std::string_view confirmation) {
  // A user name of only spaces is refused here, but a password of only spaces passes, since
  // passwords are never trimmed.
  if (trim(user).empty() || password.empty())
    return AccountBox{"Username and password cannot be blank.", "Validation Error", BoxIcon::error};
  if (password != confirmation) return AccountBox{"Passwords do not match.", "Validation Error", BoxIcon::error};
  return std::nullopt;
}

CreateReply judge_create_reply(const nlohmann::json& reply) {
  if (member_is(reply, "action", "verify_pending"))
    return {CreateOutcome::verify_pending,
            {"A verification code has been sent to your email.", "Verification Required", BoxIcon::information}};
  if (member_is(reply, "action", "create_account_success"))
    return {CreateOutcome::created, {"Account created successfully!", "Success", BoxIcon::information}};
  return {CreateOutcome::failed,
          {"Failed to create account: " + reason_of(reply, "Unknown error"), "Creation Failed", BoxIcon::error}};
}

// On a refusal the creation flow also hands this box's text to the reopened verification dialog,
// so the wording has to read well in both places.
VerifyReply judge_verify_reply(const nlohmann::json& reply) {
  if (member_is(reply, "status", "ok")) return {true, {"Account verified!", "Success", BoxIcon::plain}};
  return {false, {"Verification failed: " + reason_of(reply, "Unknown error"), "Error", BoxIcon::error}};
}

AccountBox create_connection_error(std::string_view error_text) {
  return {"A connection error occurred: " + std::string(error_text), "Connection Error", BoxIcon::error};
}

AccountBox empty_identifier_box() { return {"Please enter email or username.", "Error", BoxIcon::plain}; }

ResetRequestReply judge_reset_request_reply(const nlohmann::json& reply, std::string_view identifier) {
  if (!member_is(reply, "status", "ok")) return {false, {}, {reason_of(reply, "Error"), "Failed", BoxIcon::error}};
  std::string user(identifier);
  const auto it = reply.find("user");
  // A "user" of another type leaves the identifier in place; an empty string still replaces it.
  if (it != reply.end() && it->is_string()) user = it->get<std::string>();
  return {true, std::move(user), {"If that account exists, a code has been sent.", "Code Sent", BoxIcon::information}};
}

ResetReply judge_reset_reply(const nlohmann::json& reply) {
  if (member_is(reply, "status", "ok")) return {true, {"Password changed successfully!", "Success", BoxIcon::plain}};
  return {false, {reason_of(reply, "Error"), "Failed", BoxIcon::error}};
}

AccountBox reset_connection_error(std::string_view error_text) {
  return {std::string(error_text), "Connection Error", BoxIcon::plain};
}

// With code " 42 " and password " x " the result holds "42" and " x ".
std::optional<ResetInput> check_reset_input(std::string_view code, std::string_view new_pass) {
  const std::string_view trimmed = trim(code);
  if (trimmed.empty() || new_pass.empty()) return std::nullopt;
  return ResetInput{std::string(trimmed), std::string(new_pass)};
}

// Tests the same conditions as check_reset_input, so exactly one of the two returns a value for
// any input; change them together.
std::optional<MissingResetInput> missing_reset_input(std::string_view code, std::string_view new_pass) {
  const bool no_code = trim(code).empty();
  // Must come before the single-field checks, or two empty fields would be reported as a missing
  // code alone.
  if (no_code && new_pass.empty())
    return MissingResetInput{{"Please enter the reset code and a new password.", "Error", BoxIcon::plain},
                             ResetField::code};
  if (no_code) return MissingResetInput{{"Please enter the reset code.", "Error", BoxIcon::plain}, ResetField::code};
  if (new_pass.empty())
    return MissingResetInput{{"Please enter a new password.", "Error", BoxIcon::plain}, ResetField::new_pass};
  return std::nullopt;
}

}  // namespace zelvo::ui
