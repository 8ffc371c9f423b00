#pragma once

namespace zelvo::platform {

// The identity Windows groups the program's windows and toasts under.
inline constexpr const wchar_t* APP_USER_MODEL_ID = L"Zelvo.Zelvo_Messenger";

// Sets the process's explicit application identity on Windows; a failure is
// ignored. Does nothing on other systems.
void set_app_identity();

}  // namespace zelvo::platform
