#pragma once
// How the file chooser's wildcard reaches the native dialog.
#include <string>

namespace zelvo::desktop {

// The wildcard as the native chooser must get it to mean what it says.
// Windows matches "*.*" against every name; GTK matches it literally, so a
// file without a dot in its name ("README", "empty") would be hidden under
// "All files". Off Windows each "*.*" pattern becomes "*"; the labels stay
// as they are.
std::string native_wildcard(const std::string& wildcard, bool windows);

}  // namespace zelvo::desktop
