#include "ui/account/account_support.h"

#include <wx/utils.h>

#include "app/client_app.h"
#include "net/login.h"

namespace zelvo::ui {

void show_account_box(const AccountBox& box) {
  long style = wxOK | wxCENTRE;
  if (box.icon == BoxIcon::information) style |= wxICON_INFORMATION;
  if (box.icon == BoxIcon::error) style |= wxICON_ERROR;
  wxGetApp().dialogs().message_box(wxString::FromUTF8(box.text), wxString::FromUTF8(box.title), style);
}

nlohmann::json account_request(std::string_view request_line) {
  auto& app = wxGetApp();
  const wxBusyCursor busy;
  return net::one_shot_request(app.server_endpoint(), &app.tls_memory(), request_line, app.exchange_options);
}

}  // namespace zelvo::ui
