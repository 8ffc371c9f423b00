#pragma once
// The rules of the contact list that do not depend on any window: the display
// status of a contact, presence and administrator changes, and the search
// filter. MainFrame keeps the data and the rows; these functions decide what
// the rows say. No wx here, so the rules are tested without a display.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/session_events.h"

namespace zelvo::ui {

// Appended to the display status of an administrator.
inline constexpr std::string_view ADMIN_MARKER = " (Admin)";

// One element of the contact list: the name, the display status exactly as
// the Status column shows it, and the blocked flag.
struct ContactEntry {
  std::string user;
  std::string status;
  bool blocked = false;

  friend bool operator==(const ContactEntry&, const ContactEntry&) = default;
};

// Display status of a contact as the server describes it (contact list and
// add result): its status text while online and not blocked (an empty text
// stays empty; the reader already turned a missing or null text into
// "online"), else "offline"; the marker for an administrator.
std::string display_status(const net::Contact& contact);

// A display status counts as offline when it begins with "offline".
bool shows_offline(std::string_view display_status);

// The display status after a presence update of an entry that showed
// `current`: the given text when present and not empty, else "online" or
// "offline" by the flag; always "offline" when the flag is false; the
// administrator marker kept when `current` contains "(Admin)".
std::string status_after_presence(std::string_view current, bool online,
                                  const std::optional<std::string>& status_text);

// `status` without any " (Admin)", and with one marker appended when
// is_admin is set.
std::string status_after_admin_change(std::string_view status, bool is_admin);

// What a presence update announces.
enum class PresenceCue { none, came_online, went_offline };
PresenceCue presence_cue(bool was_online, bool online);

// What the screen reader hears when a contact comes online or goes
// offline: "bob is online", "bob is offline". `shown_name` is the name as
// the list shows it.
std::string presence_line(std::string_view shown_name, bool online);

// What the screen reader hears once typing in the search field pauses:
// "No contacts", "1 contact", "2 contacts".
std::string match_count_line(std::size_t matches);

// What the screen reader hears when the server confirms an added contact:
// "carol added".
std::string contact_added_line(std::string_view shown_name);

// The search query of a search-box text: white space removed at both ends,
// lower-cased.
std::string search_query(std::string_view text);

// Lower-case form of a UTF-8 text, by the C library's Unicode case tables
// whatever the user's locale; bytes that are not UTF-8 are kept.
std::string lower_text(std::string_view text);

// Indexes of the entries whose lower-cased name contains the query (every
// entry for an empty query), in list order.
std::vector<std::size_t> filter_contacts(const std::vector<ContactEntry>& entries, std::string_view query);

// Entry for the name, or nullptr (the first match: names should be unique).
ContactEntry* find_contact(std::vector<ContactEntry>& entries, std::string_view user);

// Text of an "Add Contact" entry once checked: the trimmed name to send, or
// the text of the "Input Error" box to show.
struct AddContactInput {
  std::string name;           // set when the name may be sent
  std::string error;          // set when a box must be shown instead
};
AddContactInput check_add_contact_input(std::string_view typed, std::string_view own_name);

// White space removed at both ends: every character of the Unicode
// White_Space set (the ASCII blanks and controls \t \n \v \f \r, U+0085,
// no-break and ideographic spaces, the typographic spaces, line and
// paragraph separators). The text is UTF-8.
std::string_view trim(std::string_view text);

}  // namespace zelvo::ui
