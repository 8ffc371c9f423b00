// The leak check's own proof: memory allocated and dropped inside a window's
// event handler, as a fault in a handler would drop it. The test is disabled
// in the normal run; ctest runs it on its own (gui:LeakCheckReportsAPlantedLeak,
// sanitizer builds only) and passes only when the leak check at exit names
// the planted block, so a suppression that would hide the program's own
// leaks under the toolkit's event dispatch fails the run.
#include <cstring>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/frame.h>

#include "gui/support/gui_test.h"

namespace zelvo::test {
namespace {

// An odd size, so that the report names this block and no other.
constexpr std::size_t kPlantedBytes = 4321;

TEST(LeakCheck, DISABLED_PlantedLeakInAnEventHandler) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "Leak check");
  auto* button = new wxButton(frame, wxID_ANY, "Leak");
  static volatile char* dropped = nullptr;
  bool handled = false;
  button->Bind(wxEVT_BUTTON, [&handled](wxCommandEvent&) {
    char* block = new char[kPlantedBytes];
    std::memset(block, 1, kPlantedBytes);
    dropped = block;
    dropped = nullptr;  // the only pointer is gone: a leak
    handled = true;
  });
  frame->Show();
  wxCommandEvent click(wxEVT_BUTTON, button->GetId());
  click.SetEventObject(button);
  button->GetEventHandler()->AddPendingEvent(click);  // through the toolkit's dispatch
  EXPECT_TRUE(pump_until([&] { return handled; }));
  EXPECT_EQ(dropped, nullptr);
  frame->Destroy();
  pump_events();
}

}  // namespace
}  // namespace zelvo::test
