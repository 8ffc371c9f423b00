/*
 * Returns the folder paths passed in by the build.
 */
#include "test_paths.h"

namespace zelvo::test {

const char* source_dir() { return ZELVO_SOURCE_DIR; }
const char* binary_dir() { return ZELVO_BINARY_DIR; }

}  // namespace zelvo::test
