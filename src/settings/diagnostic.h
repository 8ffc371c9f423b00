#pragma once

#include <filesystem>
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

// A path as UTF-8 text for messages; unlike path::string() this never throws
// on Windows for names outside the ANSI code page.
inline std::string path_text(const std::filesystem::path& path) {
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace zelvo::settings
