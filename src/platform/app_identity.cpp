#include "platform/app_identity.h"

#ifdef _WIN32
#include <shobjidl.h>
#include <windows.h>
#ifdef _MSC_VER
#pragma comment(lib, "shell32.lib")
#endif
#endif

namespace zelvo::platform {

void set_app_identity() {
#ifdef _WIN32
  (void)SetCurrentProcessExplicitAppUserModelID(APP_USER_MODEL_ID);
#endif
}

}  // namespace zelvo::platform
