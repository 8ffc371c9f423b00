// The program's entry point: the start-up steps that come before the
// application object, then wx creates ClientApp and runs its event loop.
#include <wx/app.h>
#include <wx/init.h>
#include <wx/msgdlg.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>

// A sanitizer build run by hand gets what the test runs set: with GCC 12's
// runtime, the leak check at exit can take a thread's dynamically allocated
// TLS block for one in an old glibc layout and crash its tracer, which turns
// a clean exit into status 1. ASAN_OPTIONS still overrides this.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif

#include "app/client_app.h"
#include "common/worker_threads.h"
#include "platform/app_identity.h"
#include "settings/config_dir.h"
#include "settings/diagnostic.h"
#include "settings/server_config.h"

wxIMPLEMENT_APP_NO_MAIN(zelvo::app::ClientApp);

namespace {

constexpr const char* CONFIG_ERROR_TITLE = "Configuration Error";

// client.conf cannot be used: say so on standard output and in a box, and end.
int refuse_server_config(int argc, char** argv, const zelvo::settings::ConfigError& error) {
  zelvo::settings::print_diagnostic(error.what());
  wxApp::SetInstance(new wxApp);
  wxInitializer toolkit(argc, argv);
  if (toolkit.IsOk()) wxMessageBox(wxString::FromUTF8(error.what()), CONFIG_ERROR_TITLE, wxOK | wxICON_ERROR);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  zelvo::platform::set_app_identity();
  zelvo::settings::_migrate_settings();
  try {
    zelvo::settings::set_server_config(zelvo::settings::load_server_config());
  } catch (const zelvo::settings::ConfigError& error) {
    return refuse_server_config(argc, argv, error);
  }

  // As wxEntry, except that a start that ends in the login dialog (closed
  // without logging in) is a normal end with status 0.
  if (!wxEntryStart(argc, argv)) return 1;
  int status = 0;
  if (wxTheApp->CallOnInit()) {
    status = wxTheApp->OnRun();
    wxTheApp->OnExit();
  }
  wxEntryCleanup();
  // OnExit has stopped the workers of a run that got that far; this catches
  // any other way to here.
  zelvo::common::stop_workers(zelvo::common::EXIT_WAIT);
#if defined(__SANITIZE_ADDRESS__)
  // In a sanitizer build, look for leaks here, while every thread left (the
  // desktop libraries' own) sits idle, rather than in the exit handler,
  // while those libraries' destructors end their threads.
  __lsan_do_leak_check();
#endif
  return status;
}
