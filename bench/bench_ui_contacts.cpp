// The contact list of the main window with 10,000 contacts: loading the whole
// list (a contact_list message) and one search keystroke, each with the rows
// handed to the real list widget, against memcpy of the same contact text
// measured in the same run. Needs a display (run it under
// tests/support/with_services.sh).
#include <benchmark/benchmark.h>

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include <wx/init.h>
#include <wx/log.h>
#include <wx/textctrl.h>

#include "app/client_app.h"
#include "net/session_events.h"
#include "ui/main/main_frame.h"

wxIMPLEMENT_APP_NO_MAIN(zelvo::app::ClientApp);

namespace {

constexpr int CONTACTS = 10000;

zelvo::ui::MainFrame* g_frame = nullptr;

// Names like "user04711", one in ten blocked, one in fifty an administrator,
// a third offline, the rest with a short status text.
std::vector<zelvo::net::Contact> make_contacts() {
  std::vector<zelvo::net::Contact> contacts;
  contacts.reserve(CONTACTS);
  for (int i = 0; i < CONTACTS; ++i) {
    zelvo::net::Contact c;
    char name[32];
    std::snprintf(name, sizeof name, "user%05d", i);
    c.user = name;
    c.online = i % 3 != 0;
    c.blocked = i % 10 == 0;
    c.is_admin = i % 50 == 0;
    c.status_text = i % 2 ? "online" : "Working from home";
    contacts.push_back(std::move(c));
  }
  return contacts;
}

std::size_t text_bytes(const std::vector<zelvo::net::Contact>& contacts) {
  std::size_t n = 0;
  for (const auto& c : contacts) n += c.user.size() + c.status_text.size();
  return n;
}

void BM_MemcpyContactText(benchmark::State& state) {
  const std::size_t n = text_bytes(make_contacts());
  const std::string in(n, 'x');
  std::string out(n, '\0');
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), n);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}
BENCHMARK(BM_MemcpyContactText)->Unit(benchmark::kMicrosecond);

// A contact_list of 10,000: display status, the map, the rows.
void BM_LoadContacts(benchmark::State& state) {
  const auto contacts = make_contacts();
  g_frame->search_box->ChangeValue("");
  for (auto _ : state) {
    g_frame->load_contacts(contacts);
    if (state.range(0)) g_frame->Update();  // and paint the visible rows
  }
  state.counters["rows"] = static_cast<double>(g_frame->shown_users().size());
}
BENCHMARK(BM_LoadContacts)->Arg(0)->Arg(1)->ArgName("paint")->Unit(benchmark::kMillisecond);

// One keystroke in the search box with 10,000 contacts. Worst case: the
// query matches every contact ("u" <-> "us"); narrow: 1,000 and 100 rows
// ("user01" <-> "user012").
void BM_SearchKeystroke(benchmark::State& state) {
  g_frame->search_box->ChangeValue("");
  g_frame->load_contacts(make_contacts());
  const bool narrow = state.range(0) != 0;
  const wxString a = narrow ? "user01" : "u";
  const wxString b = narrow ? "user012" : "us";
  bool flip = false;
  for (auto _ : state) {
    g_frame->search_box->SetValue(flip ? a : b);  // the text event runs the filter
    g_frame->Update();
    flip = !flip;
  }
  state.counters["rows"] = static_cast<double>(g_frame->shown_users().size());
}
BENCHMARK(BM_SearchKeystroke)->Arg(0)->Arg(1)->ArgName("narrow")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  wxApp::SetInstance(new zelvo::app::ClientApp);
  if (!wxEntryStart(argc, argv)) {
    std::cerr << "cannot initialise wxWidgets (is DISPLAY set?)\n";
    return 2;
  }
  delete wxLog::SetActiveTarget(new wxLogStderr);
  g_frame = new zelvo::ui::MainFrame("bench", nullptr);
  g_frame->Show();
  wxTheApp->Yield(true);

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  g_frame->is_exiting = true;
  g_frame->Destroy();
  wxTheApp->ProcessIdle();
  wxEntryCleanup();
  return 0;
}
