/*
 * Gives the Windows process its application identity and looks up the user's Start-menu Programs
 * folder; elsewhere the first does nothing and the second returns an empty path.
 */
#include "platform/app_identity.h"

#ifdef _WIN32
#include <shlobj.h>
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

std::filesystem::path start_menu_programs_folder() {
#ifdef _WIN32
  wchar_t path[MAX_PATH];
  if (SHGetFolderPathW(nullptr, CSIDL_PROGRAMS, nullptr, SHGFP_TYPE_CURRENT, path) == S_OK) return path;
#endif
  // Also reached on Windows when the lookup fails.
  return {};
}

}  // namespace zelvo::platform
