#pragma once
// Account creation as the login dialog runs it from "Create Account...":
// the create dialog, the create_account request, then possibly the
// verification dialog and the verify_account request, each answer in a box.
// With automatic login chosen, a success ends the login dialog with
// wxID_ABORT and new_username/new_password set, for the login loop.

namespace zelvo::app {
class LoginDialog;
}

namespace zelvo::ui {

void run_create_account(app::LoginDialog& login);

}  // namespace zelvo::ui
