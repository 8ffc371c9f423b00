#include "ui/account/account_support.h"

#include <algorithm>
#include <utility>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/client_app.h"
#include "app/session_bridge.h"
#include "common/worker_threads.h"
#include "ui/accessibility.h"

namespace zelvo::ui {

void show_account_box(const AccountBox& box) {
  long style = wxOK | wxCENTRE;
  if (box.icon == BoxIcon::information) style |= wxICON_INFORMATION;
  if (box.icon == BoxIcon::error) style |= wxICON_ERROR;
  wxGetApp().dialogs().message_box(wxString::FromUTF8(box.text), wxString::FromUTF8(box.title), style);
}

AccountRequest::AccountRequest(wxDialog& dialog, wxPanel* panel, wxSizer* column, std::size_t index,
                               const std::vector<const char*>& texts)
    : dialog_(dialog), panel_(panel) {
  line = new wxStaticText(panel, wxID_ANY, wxString());
  wxSize room;
  for (const char* text : texts) {
    line->SetLabel(wxString::FromUTF8(text));
    room.IncTo(line->GetBestSize());
  }
  line->SetMinSize(room);
  line->Hide();
  column->Insert(index, line, 0, wxALIGN_CENTER_HORIZONTAL | wxALL | wxRESERVE_SPACE_EVEN_IF_HIDDEN, 5);
  make_announcer(line);

  // Bound after the dialog's own keys, so these run first: while a request
  // waits, Escape and Cancel only end the wait.
  std::weak_ptr<int> alive = alive_;
  dialog.Bind(wxEVT_CHAR_HOOK, [this, alive](wxKeyEvent& key) {
    if (alive.lock() && waiting() && key.GetKeyCode() == WXK_ESCAPE && !key.HasAnyModifiers()) {
      abandon();
      return;
    }
    key.Skip();
  });
  dialog.Bind(
      wxEVT_BUTTON,
      [this, alive](wxCommandEvent& event) {
        if (alive.lock() && waiting()) {
          abandon();
          return;
        }
        event.Skip();
      },
      wxID_CANCEL);
  // Closing the window by its title bar closes it, wait or no wait.
  dialog.Bind(wxEVT_CLOSE_WINDOW, [this, alive](wxCloseEvent& event) {
    if (alive.lock()) abandon();
    event.Skip();
  });
}

AccountRequest::~AccountRequest() {
  if (call_) call_->abandon();
}

void AccountRequest::send(std::string request_line, const char* waiting_text,
                          std::function<void(const net::OneShotAnswer&)> done) {
  if (call_) return;
  auto& app = wxGetApp();
  net::ServerEndpoint server = app.server_endpoint();
  const bool known = app.tls_memory().known(server.host, server.port);
  auto call = std::make_shared<net::OneShotCall>();
  call_ = call;
  show_waiting(waiting_text);
  common::start_worker(
      [call, server = std::move(server), known, request_line = std::move(request_line),
       options = app.exchange_options, lifeline = app.lifeline(), alive = std::weak_ptr<int>(alive_), self = this,
       done = std::move(done)]() mutable {
        net::OneShotAnswer answer = call->run(server, known, request_line, options);
        lifeline->call_after([call, host = server.host, port = server.port, alive, self, done = std::move(done),
                              answer = std::move(answer)] {
          // The host used TLS, whatever became of the dialog.
          if (answer.tls_verified) wxGetApp().tls_memory().remember(host, port);
          if (call->abandoned() || !alive.lock() || self->call_ != call) return;
          self->call_.reset();
          self->end_waiting();
          done(answer);
        });
      },
      [call] { call->abandon(); });
}

void AccountRequest::abandon() {
  if (!call_) return;
  call_->abandon();
  call_.reset();
  end_waiting();
}

void AccountRequest::show_waiting(const char* text) {
  wxWindow* focus = wxWindow::FindFocus();
  focus_ = focus && wxGetTopLevelParent(focus) == &dialog_ ? focus : nullptr;
  // The keys need a place to go before the control that had them is
  // disabled (a disabled control leaves the window without one, and Escape
  // unheard): Cancel, or in a dialog without one a text field of the step
  // shown, read-only while the request waits.
  wxWindow* keys = dialog_.FindWindow(wxID_CANCEL);
  if (!keys) {
    auto* field = dynamic_cast<wxTextCtrl*>(focus_.get());
    for (wxWindow* child : panel_->GetChildren()) {
      if (field && field->GetParent() == panel_) break;
      field = child->IsShown() ? dynamic_cast<wxTextCtrl*>(child) : nullptr;
    }
    if (field) {
      field->SetEditable(false);
      read_only_ = field;
      keys = field;
    }
  }
  if (keys) keys->SetFocus();
  for (wxWindow* child : panel_->GetChildren()) {
    if (child == line || child == keys || !child->IsThisEnabled()) continue;
    child->Disable();
    disabled_.emplace_back(child);
  }
  // Hidden and shown again: a screen reader speaks the line as it appears.
  line->Hide();
  line->SetLabel(wxString::FromUTF8(text));
  set_accessible_name(line, wxString::FromUTF8(text));
  line->Show();
  line_shown(line, wxString::FromUTF8(text));
  panel_->Layout();
}

void AccountRequest::end_waiting() {
  line->Hide();
  if (auto* field = dynamic_cast<wxTextCtrl*>(read_only_.get())) field->SetEditable(true);
  read_only_ = nullptr;
  for (auto& child : disabled_)
    if (child) child->Enable();
  disabled_.clear();
  if (focus_ && focus_->IsShownOnScreen() && focus_->IsEnabled()) focus_->SetFocus();
  focus_ = nullptr;
}

}  // namespace zelvo::ui
