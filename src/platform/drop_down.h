#pragma once

namespace zelvo::platform {

// On Windows: whether the drop-down list of the native choice (combo box)
// `native_choice` is open; keys pressed then belong to the list. Elsewhere
// false: GTK's open list takes the keyboard itself, so a key pressed in the
// choice always finds it closed.
bool drop_down_open(void* native_choice);

}  // namespace zelvo::platform
