#pragma once
#include <string>

namespace zelvo::common {

// A random version-4 UUID in the 36-character lower-case form.
std::string uuid4();

}  // namespace zelvo::common
