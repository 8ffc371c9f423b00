#pragma once
#include <filesystem>

namespace zelvo::platform {

// The identity Windows groups the program's windows and toasts under. The
// installer writes the same text into its Start-menu shortcut
// (tools/windows/installer.nsi).
inline constexpr const wchar_t* APP_USER_MODEL_ID = L"Zelvo.Zelvo_Messenger";

// Sets the process's explicit application identity on Windows; a failure is
// ignored. Does nothing on other systems.
void set_app_identity();

// The user's Start-menu Programs folder on Windows (where the installer puts
// its shortcut); empty when it is not known, and on other systems.
std::filesystem::path start_menu_programs_folder();

}  // namespace zelvo::platform
