#pragma once
// The production Browser: the desktop's default browser, through the toolkit.
#include <memory>

#include "app/browser.h"

namespace zelvo::desktop {

std::unique_ptr<app::Browser> make_default_browser();

}  // namespace zelvo::desktop
