#pragma once
// Where the tests find the project's files and the build's outputs. Kept out
// of every other object's command line, so that objects built in another
// clone of the project are the same (ccache finds them).
namespace zelvo::test {

// The project's source folder (the clone).
const char* source_dir();
// The build folder.
const char* binary_dir();

}  // namespace zelvo::test
