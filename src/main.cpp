// The program's entry point: wx creates the application object and runs it.
#include <wx/wx.h>

class ZelvoSkeletonApp : public wxApp {
 public:
  bool OnInit() override {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Zelvo Messenger");
    frame->Show();
    return true;
  }
};

wxIMPLEMENT_APP(ZelvoSkeletonApp);
