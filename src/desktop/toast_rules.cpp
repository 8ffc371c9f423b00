/*
 * Yields a shortcut path and identity only for an installer build with an absolute Programs
 * folder; otherwise nullopt, on which use_toast_notifications leaves the toolkit's toast setup
 * untouched.
 */
#include "desktop/toast_rules.h"

#include "platform/app_identity.h"
#include "update/handover.h"

namespace zelvo::desktop {

std::optional<ToastShortcut> toast_shortcut(const std::filesystem::path& program_dir,
                                            const std::filesystem::path& programs_folder) {
  if (programs_folder.empty() || !programs_folder.is_absolute()) return std::nullopt;
  if (update::install_kind(program_dir) != update::InstallKind::installer) return std::nullopt;
  return ToastShortcut{programs_folder / START_MENU_SHORTCUT, platform::APP_USER_MODEL_ID};
}

}  // namespace zelvo::desktop
