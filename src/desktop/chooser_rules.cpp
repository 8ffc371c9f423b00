/*
 * Off Windows, rewrites a file chooser filter in one pass over its '|' fields: labels are copied
 * unchanged, pattern lists are split again at ';', and both separators are put back where they
 * stood.
 */
#include "desktop/chooser_rules.h"

namespace zelvo::desktop {

std::string native_wildcard(const std::string& wildcard, bool windows) {
  if (windows) return wildcard;
  // "label|patterns|label|patterns...": the patterns are every second field,
  // each a ';'-separated list.
  std::string out;
  std::size_t field = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t bar = wildcard.find('|', start);
    const std::string text = wildcard.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    if (field % 2 == 1) {
      std::string patterns;
      std::size_t from = 0;
      while (true) {
        const std::size_t semi = text.find(';', from);
        const std::string pattern = text.substr(from, semi == std::string::npos ? std::string::npos : semi - from);
        // Only a pattern that is exactly "*.*" changes: "All (*.*)|*.*;*.txt" becomes "All
        // (*.*)|*;*.txt", the label keeping its text.
        patterns += pattern == "*.*" ? "*" : pattern;
        if (semi == std::string::npos) break;
        patterns += ';';
        from = semi + 1;
      }
      out += patterns;
    } else {
      out += text;
    }
    if (bar == std::string::npos) break;
    out += '|';
    start = bar + 1;
    ++field;
  }
  return out;
}

}  // namespace zelvo::desktop
