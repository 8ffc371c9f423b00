#pragma once
// What the account dialogs share: showing a box the rules decided on, and
// making a one-shot request to the configured server.
#include <string_view>

#include <nlohmann/json.hpp>

#include "ui/account/account_rules.h"

class wxWindow;

namespace zelvo::ui {

// Shows the box through the application's Dialogs service, without a parent
// like the program's other boxes.
void show_account_box(const AccountBox& box);

// Sends one request line to the server on a fresh connection and returns the
// reply (an empty object when the server closed without one). The GUI thread
// blocks until then, at most for the exchange's time limits, and the cursor
// shows it meanwhile. Throws on connection, I/O and decoding errors.
nlohmann::json account_request(std::string_view request_line);

}  // namespace zelvo::ui
