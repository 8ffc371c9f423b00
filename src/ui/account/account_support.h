#pragma once
// What the account dialogs share: showing a box the rules decided on, and
// sending a one-shot request to the configured server while the dialog
// stays open and answers.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/string.h>
#include <wx/weakref.h>

#include "net/login.h"
#include "ui/account/account_rules.h"

class wxDialog;
class wxPanel;
class wxSizer;
class wxStaticText;
class wxWindow;

namespace zelvo::ui {

// Shows the box through the application's Dialogs service, without a parent
// like the program's other boxes.
void show_account_box(const AccountBox& box);

// One dialog's request to the server, made on a worker. While it waits,
// every control of the dialog but Cancel is disabled, the focus is on
// Cancel (in a dialog without one, on a text field, read-only meanwhile),
// and a line in the dialog says what it waits for (a label that
// screen readers announce as it appears). Escape, Cancel or closing the
// dialog abandon the wait: the connection is closed, the dialog is as it
// was before the request, and the answer, should it still come, is dropped.
// Owned by the dialog; destroying it abandons a request still waiting.
class AccountRequest {
 public:
  // Adds the line (hidden, its room kept) to `column` at `index`; `texts`
  // are every text the line will show, so that the dialog opens with room
  // for the longest. Make it after the dialog's other controls: a label is
  // taken for the label of the control made after it.
  AccountRequest(wxDialog& dialog, wxPanel* panel, wxSizer* column, std::size_t index,
                 const std::vector<const char*>& texts);
  ~AccountRequest();
  AccountRequest(const AccountRequest&) = delete;
  AccountRequest& operator=(const AccountRequest&) = delete;

  // Sends `request_line` on a fresh connection; `done` runs on the GUI
  // thread with the answer, after the dialog was given back its controls.
  // It never runs once the wait was abandoned or the dialog is gone.
  void send(std::string request_line, const char* waiting_text,
            std::function<void(const net::OneShotAnswer&)> done);
  bool waiting() const { return call_ != nullptr; }
  // Gives the wait up (nothing when none).
  void abandon();

  // The line saying what the dialog waits for; hidden while it waits for
  // nothing.
  wxStaticText* line = nullptr;

  // Shows `text` in the line and disables the controls, as a request does
  // (the readable-windows check looks at a dialog that waits).
  void show_waiting(const char* text);

 private:
  void end_waiting();

  wxDialog& dialog_;
  wxPanel* panel_;
  std::shared_ptr<net::OneShotCall> call_;
  std::vector<wxWeakRef<wxWindow>> disabled_;  // by the wait, to enable again
  wxWeakRef<wxWindow> focus_;                  // before the wait
  wxWeakRef<wxWindow> read_only_;              // a wxTextCtrl that keeps the keys in a dialog without Cancel
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace zelvo::ui
