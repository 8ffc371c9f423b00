#pragma once
// Opens a web page in the user's default browser. The production browser is
// the toolkit's (desktop/default_browser.h); the GUI tests record the
// addresses instead, and never start a browser.
#include <wx/string.h>

namespace zelvo::app {

class Browser {
 public:
  virtual ~Browser() = default;
  // Asks the desktop to open `url` (an http or https address) and returns
  // without waiting for the browser. Never throws: a failure prints one line.
  virtual void open(const wxString& url) = 0;
};

}  // namespace zelvo::app
