#pragma once
// GTK, GObject and ATK are loaded with the toolkit; the few of their
// functions the program calls are looked up at run time, so no GTK
// development files are needed. Objects are passed as void*: only those
// calls look inside them.
#ifdef __WXGTK__
#include <dlfcn.h>

namespace zelvo::ui {

// Sets `function` to the loaded function of that name, nullptr when there
// is none.
template <typename F>
void find_loaded(F& function, const char* name) {
  function = reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

}  // namespace zelvo::ui
#endif
