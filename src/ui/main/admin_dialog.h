#pragma once
// AdminDialog: "Server Side Commands", the console for commands to the
// server and its replies. A modeless child of the main window: closing it
// hides it, and it lives, with its rows, until the main window goes at the
// end of the session.
#include <memory>
#include <string>

#include <wx/dialog.h>

#include "ui/shown_as_wanted.h"

class wxTextCtrl;

namespace zelvo::net {
class Connection;
}

namespace zelvo::ui {

class Announcer;
class ReportList;

class AdminDialog : public ShownAsWanted<wxDialog> {
 public:
  AdminDialog(wxWindow* parent, std::shared_ptr<net::Connection> sock);
  ~AdminDialog() override;

  std::shared_ptr<net::Connection> sock;  // the session's connection
  ReportList* hist = nullptr;             // replies, each with its local time
  wxTextCtrl* input_ctrl = nullptr;
  // Says each reply row to the user in the console.
  std::unique_ptr<Announcer> announcer;

  void on_send(wxCommandEvent& event);
  // Adds a row with the text and the local time, red when it is an error.
  void append_response(const std::string& text);
  void on_key(wxKeyEvent& event);

 private:
  void on_close(wxCloseEvent& event);
};

}  // namespace zelvo::ui
