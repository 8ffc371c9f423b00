#pragma once
// Helpers of the application tests: filling and submitting the login dialog
// the way a user does, reading the settings file back, and the connection
// error texts the program builds.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/textctrl.h>

#include "app/login_dialog.h"
#include "platform/socket.h"
#include "settings/config_dir.h"

namespace zelvo::test {

inline void click(wxButton* button) {
  wxCommandEvent event(wxEVT_BUTTON, button->GetId());
  event.SetEventObject(button);
  button->GetEventHandler()->ProcessEvent(event);
}

inline void set_check(wxCheckBox* box, bool value) {
  box->SetValue(value);
  wxCommandEvent event(wxEVT_CHECKBOX, box->GetId());
  event.SetEventObject(box);
  event.SetInt(value ? 1 : 0);
  box->GetEventHandler()->ProcessEvent(event);
}

// Types the fields, sets the boxes and presses Login; returns what the modal
// loop would return (wxID_OK, or wxID_CANCEL when the dialog stayed open and
// the user then closed it).
inline int submit(app::LoginDialog& d, const std::string& user, const std::string& password,
                  bool remember = false, bool autologin = false) {
  d.u->SetValue(wxString::FromUTF8(user));
  d.p->SetValue(wxString::FromUTF8(password));
  set_check(d.remember_cb, remember);
  if (d.autologin_cb->IsEnabled()) set_check(d.autologin_cb, autologin);
  click(d.login_button);
  return d.GetReturnCode() == wxID_OK ? wxID_OK : wxID_CANCEL;
}

inline nlohmann::json read_settings_file() {
  std::ifstream in(settings::get_settings_path());
  if (!in) return nullptr;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return nlohmann::json::parse(text, nullptr, false);
}

// The error text of a connection to host:port that the system refuses
// (nobody listens there), built as the program builds it.
inline std::string refused_connection_text(const std::string& host, std::uint16_t port) {
  return "Could not connect to " + host + ":" + std::to_string(port) + ": " +
         platform::socket_error_text(platform::connection_refused_error());
}

// The error text of a reply line that is not JSON: the parser's own text.
inline std::string not_json_text(const std::string& line) {
  try {
    const auto parsed = nlohmann::json::parse(line);
    return "(" + line + " is JSON: " + parsed.dump() + ")";
  } catch (const nlohmann::json::exception& e) {
    return e.what();
  }
}

}  // namespace zelvo::test
