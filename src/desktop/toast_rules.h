#pragma once
// Which Start-menu shortcut toasts are shown through, and under which
// application identity.
#include <filesystem>
#include <optional>
#include <string>

namespace zelvo::desktop {

// The installer's shortcut, in the user's Start-menu Programs folder
// (tools/windows/installer.nsi makes it under this name).
inline constexpr const char* START_MENU_SHORTCUT = "Zelvo Messenger.lnk";

struct ToastShortcut {
  std::filesystem::path shortcut;  // absolute: the toolkit reads a relative one from the Start-menu root
  std::wstring app_id;
};

// Windows shows a program's toasts only through a Start-menu shortcut that
// carries the program's application identity, and the toolkit makes one
// when it finds none. An installer build (its uninstaller beside the
// program) uses the shortcut its installer made, marked with that identity
// and removed again by its uninstaller. A portable copy (any other folder)
// leaves the Start menu alone and gets no toasts (the toolkit then notifies
// from an icon in the notification area); so does a user whose Programs
// folder is not known.
std::optional<ToastShortcut> toast_shortcut(const std::filesystem::path& program_dir,
                                            const std::filesystem::path& programs_folder);

}  // namespace zelvo::desktop
