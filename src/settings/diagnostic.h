#pragma once

#include <iostream>
#include <string>
#include <string_view>

namespace zelvo::settings {

// Prints one diagnostic line to standard output; line breaks inside an error
// text become blanks so the line stays one line.
inline void print_diagnostic(std::string_view text) {
    std::string line(text);
    for (char& c : line) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    std::cout << line << std::endl;
}

}  // namespace zelvo::settings
