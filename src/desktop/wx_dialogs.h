#pragma once
// The production Dialogs: real wx message boxes, choosers and modal loops.
#include <memory>

#include "app/dialogs.h"

namespace zelvo::desktop {

std::unique_ptr<app::Dialogs> make_wx_dialogs();

}  // namespace zelvo::desktop
