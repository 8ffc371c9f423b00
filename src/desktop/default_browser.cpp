#include "desktop/default_browser.h"

#include <wx/log.h>
#include <wx/utils.h>

#include "settings/diagnostic.h"

namespace zelvo::desktop {

namespace {

class DefaultBrowser : public app::Browser {
 public:
  void open(const wxString& url) override {
    // The toolkit would show its own error box, outside the program's
    // dialogs, when no browser can be started.
    wxLogNull no_box;
    if (!wxLaunchDefaultBrowser(url))
      settings::print_diagnostic("Could not open the link in a browser: " + url.utf8_string());
  }
};

}  // namespace

std::unique_ptr<app::Browser> make_default_browser() { return std::make_unique<DefaultBrowser>(); }

}  // namespace zelvo::desktop
