/*
 * Pins down how typed contact names and search text are cleaned before use. Trimming works on
 * whole UTF-8 characters of the Unicode White_Space set; the add-contact check and the search
 * query are both expected to trim that way. The query is lower-cased too, and filter_contacts then
 * matches it against the entries and answers with their indexes. Text that is not valid UTF-8 has
 * to pass through trimming unchanged.
 */
#include "ui/main/contact_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace zelvo::ui {
namespace {

// UTF-8 of the white space that is not ASCII, with its code point.
struct Space {
  const char* code_point;
  std::string utf8;
};

// Together with the six ASCII ones (tab to carriage return, and space) these 19 make up the
// White_Space set. The encodings are two or three bytes long, so trimming has to step by
// character.
const Space kUnicodeSpaces[] = {
    {"U+0085", "\xC2\x85"},     {"U+00A0", "\xC2\xA0"},     {"U+1680", "\xE1\x9A\x80"},
    {"U+2000", "\xE2\x80\x80"}, {"U+2001", "\xE2\x80\x81"}, {"U+2002", "\xE2\x80\x82"},
    {"U+2003", "\xE2\x80\x83"}, {"U+2004", "\xE2\x80\x84"}, {"U+2005", "\xE2\x80\x85"},
    {"U+2006", "\xE2\x80\x86"}, {"U+2007", "\xE2\x80\x87"}, {"U+2008", "\xE2\x80\x88"},
    {"U+2009", "\xE2\x80\x89"}, {"U+200A", "\xE2\x80\x8A"}, {"U+2028", "\xE2\x80\xA8"},
    {"U+2029", "\xE2\x80\xA9"}, {"U+202F", "\xE2\x80\xAF"}, {"U+205F", "\xE2\x81\x9F"},
    {"U+3000", "\xE3\x80\x80"},
};

const std::string kNbsp = "\xC2\xA0";
const std::string kIdeographic = "\xE3\x80\x80";

TEST(UiContactRules, TrimRemovesEveryUnicodeWhiteSpaceAtBothEnds) {
  for (const auto& space : kUnicodeSpaces) {
    SCOPED_TRACE(space.code_point);
    EXPECT_EQ(trim(space.utf8 + "bob" + space.utf8), "bob");
    // With nothing between them, trimming from the front and from the back meet; the result must
    // be empty.
    EXPECT_EQ(trim(space.utf8 + space.utf8), "");
  }
  // Mixes one-, two- and three-byte spaces on both sides, so trimming has to go on after each
  // removal whatever the width of the next character.
  EXPECT_EQ(trim(" \t\n\v\f\r" + kNbsp + kIdeographic + "bob" + kIdeographic + "\r\n" + kNbsp + " "), "bob");
}

TEST(UiContactRules, TrimKeepsWhatIsNotWhiteSpace) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  // Looking at single bytes is not enough. U+00E0 ends in the byte A0 just as the no-break space
  // does, and stripping that byte would leave a lone C3 behind. Cut-off and stray bytes count as
  // text and stay.
  const Case cases[] = {
      {"white space inside the name", " a" + kNbsp + "b" + kIdeographic + "c ", "a" + kNbsp + "b" + kIdeographic + "c"},
      // Neither is in the White_Space set, although both are invisible.
      {"zero-width space U+200B", "\xE2\x80\x8B" "bob" "\xE2\x80\x8B", "\xE2\x80\x8B" "bob" "\xE2\x80\x8B"},
      {"byte order mark U+FEFF", "\xEF\xBB\xBF" "bob", "\xEF\xBB\xBF" "bob"},
      // Letters whose UTF-8 ends like a white space character's does.
      {"U+00E0 (C3 A0) is not U+00A0 (C2 A0)", "b\xC3\xA0", "b\xC3\xA0"},
      {"U+3040 (E3 81 80) is not U+3000", "\xE3\x81\x80" "b", "\xE3\x81\x80" "b"},
      {"a cut-off no-break space", "bob\xC2", "bob\xC2"},
      {"a lone continuation byte", "\xA0" "bob\xA0", "\xA0" "bob\xA0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(trim(c.text), c.expected);
  }
}

TEST(UiContactRules, AddContactInputIsTrimmedOfUnicodeWhiteSpace) {
  struct Case {
    const char* name;
    std::string typed;
    std::string name_sent;
    std::string error;
  };
  // Each row gives either a name to send or an error, with the other left empty. The comparison
  // with the user's own name comes after trimming, or the last row would slip through as a new
  // contact.
  const Case cases[] = {
      {"pasted with no-break spaces", kNbsp + "bob" + kNbsp, "bob", ""},
      {"typed with ideographic spaces", kIdeographic + "bob" + kIdeographic, "bob", ""},
      {"only no-break and ideographic spaces", kNbsp + kIdeographic + " ", "", "Username cannot be blank."},
      {"own name between no-break spaces", kNbsp + "alice" + kNbsp, "", "You cannot add yourself as a contact."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const AddContactInput input = check_add_contact_input(c.typed, "alice");
    EXPECT_EQ(input.name, c.name_sent);
    EXPECT_EQ(input.error, c.error);
  }
}

TEST(UiContactRules, SearchQueryIsTrimmedOfUnicodeWhiteSpace) {
  EXPECT_EQ(search_query(kIdeographic + "BoB" + kNbsp), "bob");
  EXPECT_EQ(search_query(kNbsp + kIdeographic), "") << "a query of only spaces shows every contact";
  const std::vector<ContactEntry> entries = {{"alice", "online", false}, {"bob", "offline", false}};
  // The result holds positions in entries, not the entries themselves: "bo" matches only bob, at
  // index 1.
  EXPECT_EQ(filter_contacts(entries, search_query(kNbsp + "Bo" + kIdeographic)), std::vector<std::size_t>{1});
  // An empty query matches every entry. The extra parentheses keep the macro from splitting its
  // arguments at the comma inside the braces.
  EXPECT_EQ(filter_contacts(entries, search_query(kIdeographic)), (std::vector<std::size_t>{0, 1}));
}

// The search ignores case beyond ASCII, on every platform and in any locale.
TEST(UiContactRules, SearchIgnoresCaseBeyondAscii) {
  struct Case {
    const char* typed;
    const char* query;
  };
  // The Deseret letter takes two UTF-16 units, so folding one 16-bit unit at a time would miss it.
  // Text without case comes back as it was.
  const Case cases[] = {
      {"J\u00dc", "j\u00fc"},                         // U+00DC, U+00FC
      {"ZO\u00cb", "zo\u00eb"},                       // U+00CB, U+00EB
      {"\u0391\u0392\u0393", "\u03b1\u03b2\u03b3"},  // Greek capitals
      {"\u0416\u0443\u043a", "\u0436\u0443\u043a"},  // Cyrillic
      {"\U00010400", "\U00010428"},                   // Deseret, beyond the BMP
      {"\u65e5\u672c", "\u65e5\u672c"},             // no case at all
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(search_query(c.typed), c.query);
  }
  const std::vector<ContactEntry> entries = {{"J\u00fcrgen", "online", false}, {"zo\u00eb", "online", false}};
  EXPECT_EQ(filter_contacts(entries, search_query("J\u00dc")), std::vector<std::size_t>{0});
}

}  // namespace
}  // namespace zelvo::ui
