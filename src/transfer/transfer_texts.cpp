/*
 * Builds the sentences about file transfers that the user reads, and unpacks the JSON file list of
 * an offer. offer_entries turns that list into OfferEntry values, and the offer texts, the size
 * total and the line-break check work from those. Names from a peer go through shown_name before
 * they are joined into a sentence, while error texts, the folder and the names in the sending
 * lines go in as given. Nothing is kept between calls.
 */
#include "transfer/transfer_texts.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "common/format.h"
#include "transfer/save_names.h"

namespace zelvo::transfer {

using json = nlohmann::json;

std::string join_names(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (k) out += ", ";
    out += names[k];
  }
  return out;
}

namespace {

// Names that came from a peer, each as shown_name() shows it.
std::vector<std::string> shown_names(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const auto& name : names) out.push_back(shown_name(name));
  return out;
}

}  // namespace

std::string cannot_read_text(std::string_view name, std::string_view error) {
  return "Cannot read file '" + std::string(name) + "': " + std::string(error);
}

std::string sending_offer_line(const std::vector<std::string>& names) {
  return "Sending file offer (" + std::to_string(names.size()) + " file(s)): " + join_names(names) + "...";
}

std::string transfer_failed_text(std::string_view reason) { return "File transfer failed: " + std::string(reason); }

std::string files_sent_line(const std::vector<std::string>& names) {
  return std::to_string(names.size()) + " file(s) sent: " + join_names(names);
}

std::string send_failed_line(std::string_view error) { return "Failed to send file(s): " + std::string(error); }

std::string declined_your_files_text(std::string_view to, const std::vector<std::string>& names) {
  return shown_name(to) + " declined your file(s): " + join_names(shown_names(names));
}

namespace {

// A size member: an unsigned integer; anything else (absent, negative, not
// a number) counts as 0.
std::uint64_t size_of(const json& entry) {
  const auto it = entry.find("size");
  if (it == entry.end()) return 0;
  // Tested first because nlohmann's is_number_integer() is true for unsigned numbers too, and
  // reading those as int64 would spoil sizes above its maximum.
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer()) {
    const auto v = it->get<std::int64_t>();
    return v > 0 ? static_cast<std::uint64_t>(v) : 0;
  }
  return 0;
}

// The pointer leads into `entry` itself, so it holds only while that JSON value lives unchanged;
// both callers copy the string at once.
const std::string* filename_of(const json& entry) {
  if (!entry.is_object()) return nullptr;
  const auto it = entry.find("filename");
  if (it == entry.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

}  // namespace

// One entry without a usable name voids the whole list, while an odd size only becomes 0. An empty
// array is valid and gives an empty vector.
std::optional<std::vector<OfferEntry>> offer_entries(const json& files) {
  if (!files.is_array()) return std::nullopt;
  std::vector<OfferEntry> out;
  for (const auto& entry : files) {
    const std::string* name = filename_of(entry);
    if (!name) return std::nullopt;
    out.push_back({*name, size_of(entry)});
  }
  return out;
}

std::optional<std::vector<std::string>> entry_names(const json& files) {
  if (!files.is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& entry : files) {
    const std::string* name = filename_of(entry);
    if (!name) return std::nullopt;
    out.push_back(*name);
  }
  return out;
}

namespace {

// Length of the UTF-8 sequence that starts with byte c (1 for a stray byte).
std::size_t sequence_length(unsigned char c) {
  // 0xC0, 0xC1 and 0xF5 upward never start a valid sequence, so they count as one stray byte, as
  // do the continuation bytes 0x80-0xBF.
  if (c >= 0xF0 && c <= 0xF4) return 4;
  if (c >= 0xE0) return c <= 0xEF ? 3 : 1;
  if (c >= 0xC2) return 2;
  return 1;
}

// Expects one to four bytes and takes the length from `seq`, not from the lead byte, so a sequence
// cut short by the end of the text is not read past its end.
std::uint32_t code_point(std::string_view seq) {
  const auto b = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(seq[k])); };
  switch (seq.size()) {
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    case 4: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    default: return b(0);
  }
}

bool is_hidden_control(std::uint32_t cp) { return (cp >= 0x80 && cp <= 0x9F) || is_misleading_mark(cp); }


std::string entry_line(const OfferEntry& e) {
  return shown_name(e.filename) + " (" + common::format_size(e.size) + ")";
}

}  // namespace

std::string shown_name(std::string_view name) {
  std::string out;
  std::size_t chars = 0;
  for (std::size_t k = 0; k < name.size();) {
    // The limit counts characters, an escape as one, and is tested only when more text follows: a
    // name of exactly 100 characters gets no "…".
    if (chars == MAX_SHOWN_NAME_CHARS) {
      out += "\u2026";
      break;
    }
    const auto c = static_cast<unsigned char>(name[k]);
    // A lead byte near the end may promise more bytes than are left; min() keeps n within the
    // text, and n is at least 1, so the loop ends.
    const std::size_t n = std::min(sequence_length(c), name.size() - k);
    const std::string_view seq = name.substr(k, n);
    const std::uint32_t cp = code_point(seq);
    char escape[16];
    if (n == 1 && (c < 0x20 || c == 0x7F)) {
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      out += escape;
    } else if (n > 1 && is_hidden_control(cp)) {
      // The largest code point that gets here is U+2069, so the escape takes six characters and
      // the final zero, well inside the 16 bytes.
      std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(cp));
      out += escape;
    } else {
      out += seq;
    }
    k += n;
    ++chars;
  }
  return out;
}

std::uint64_t total_size(const std::vector<OfferEntry>& entries) {
  constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t total = 0;
  // Comparing with the room left avoids a sum that wraps. Once the total is at the maximum the
  // room is 0, so later entries leave it there.
  for (const auto& e : entries) total = e.size > most - total ? most : total + e.size;
  return total;
}

std::optional<RefusedEntry> line_break_name(const std::vector<OfferEntry>& entries) {
  for (const auto& e : entries) {
    const auto reduced = reduce_name(e.filename);
    // Only the last component counts: a break in a folder part does not matter. Both break
    // characters are below 0x20, so name_refusal has a reason to give under either set of rules.
    if (reduced && reduced->find_first_of("\r\n") != std::string::npos)
      return RefusedEntry{e.filename, name_refusal(*reduced, WINDOWS_NAME_RULES)};
  }
  return std::nullopt;
}

std::string offer_question(std::string_view sender, const std::vector<OfferEntry>& entries) {
  const std::string who = shown_name(sender);
  if (entries.size() == 1) {
    return who + " wants to send you a file:\n\n" + entry_line(entries[0]) + "\n\nDo you want to accept?";
  }
  std::string lines;
  // With 23 entries, 20 lines are listed and the last one says "… and 3 more"; the total still
  // covers all 23. An empty offer also takes this path and reads "0 files".
  const std::size_t shown = std::min(entries.size(), MAX_QUESTION_NAMES);
  for (std::size_t k = 0; k < shown; ++k) lines += "  " + entry_line(entries[k]) + "\n";
  if (entries.size() > shown) lines += "  \u2026 and " + std::to_string(entries.size() - shown) + " more\n";
  return who + " wants to send you " + std::to_string(entries.size()) + " files (" +
         common::format_size(total_size(entries)) + " total):\n\n" + lines + "\nDo you want to accept?";
}

std::string accepting_line(const std::vector<OfferEntry>& entries) {
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(shown_name(e.filename));
  return "Accepting " + std::to_string(entries.size()) + " file(s): " + join_names(names) + "...";
}

std::string declined_line(std::size_t count, std::string_view sender) {
  return "Declined " + std::to_string(count) + " file(s) from " + shown_name(sender);
}

std::string declined_while_asking_line(std::size_t count, std::string_view sender) {
  return declined_line(count, sender) + ": another offer from " + shown_name(sender) + " is waiting for your answer";
}

std::string save_failed_line(std::string_view filename, std::string_view error) {
  return "Failed to save file '" + shown_name(filename) + "': " + std::string(error);
}

std::string received_line(const std::vector<std::string>& saved_names) {
  return std::to_string(saved_names.size()) + " file(s) received and saved: " + join_names(shown_names(saved_names));
}

std::string received_notification(std::string_view sender, const std::vector<std::string>& saved_names,
                                  std::string_view folder) {
  const std::size_t listed = std::min(saved_names.size(), MAX_QUESTION_NAMES);
  std::vector<std::string> names;
  for (std::size_t k = 0; k < listed; ++k) names.push_back(shown_name(saved_names[k]));
  std::string text = shown_name(sender) + " sent you " + std::to_string(saved_names.size()) + " file(s): " +
                     join_names(names);
  // Only the names left out are counted here: 22 saved files give 20 names and "… and 2 more".
  if (saved_names.size() > listed) text += ", \u2026 and " + std::to_string(saved_names.size() - listed) + " more";
  return text + ". Saved in " + std::string(folder);
}

}  // namespace zelvo::transfer
