#pragma once
// Records the addresses the program asked the browser to open; no browser
// is ever started.
#include <string>
#include <vector>

#include "app/browser.h"

namespace zelvo::test {

class FakeBrowser : public app::Browser {
 public:
  std::vector<std::string> opened;  // UTF-8, in order

  void open(const wxString& url) override { opened.push_back(url.utf8_string()); }
  void reset() { opened.clear(); }
};

}  // namespace zelvo::test
