/*
 * Checks which parts of a chat message are offered as links, and how they are shown and spoken.
 * find_links is expected to accept only http and https, leave closing punctuation off, refuse a
 * run holding control or direction characters whole, and bound both the number and the length of
 * links. The tests compare complete result lists, so an extra link fails as surely as one left
 * out. link_choice_text and the spoken counts then turn a result into text for the user.
 */
#include "ui/chat/link_rules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelvo::ui {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

TEST(LinkRules, FindsHttpAndHttpsLinks) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> links;
  };
  // Links come back as typed, in the order of their first appearance, with repeats dropped. White
  // space ends a link, Unicode spaces included, while other non-ASCII characters belong to it.
  const Case cases[] = {
      {"alone", "https://example.com", {"https://example.com"}},
      {"in a sentence", "see http://example.com/a?b=1#c now", {"http://example.com/a?b=1#c"}},
      {"scheme in any case", "HTTPS://Example.com/X and HtTp://x.org", {"HTTPS://Example.com/X", "HtTp://x.org"}},
      {"in order, each once", "https://b.io https://a.io https://b.io", {"https://b.io", "https://a.io"}},
      {"ends at a tab and a line feed", "http://a.io\thttp://b.io\nhttp://c.io\r\n", {"http://a.io", "http://b.io", "http://c.io"}},
      {"ends at a no-break space", "http://a.io\u00a0more", {"http://a.io"}},
      {"ends at an ideographic space", "http://a.io\u3000more", {"http://a.io"}},
      {"after punctuation", "(http://a.io) \"http://b.io\" <http://c.io>", {"http://a.io", "http://b.io", "http://c.io"}},
      {"after a non-ASCII letter", "\u00e9http://a.io", {"http://a.io"}},
      {"port, user and IPv6 host", "http://u@h:8080/p https://[::1]:9/", {"http://u@h:8080/p", "https://[::1]:9/"}},
      {"non-ASCII path", "https://example.com/caf\u00e9", {"https://example.com/caf\u00e9"}},
      {"a link inside a link is part of it", "https://a.io/?next=http://b.io", {"https://a.io/?next=http://b.io"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(find_links(c.text), c.links);
  }
}

TEST(LinkRules, LeavesSentencePunctuationAndUnpairedClosersOffTheEnd) {
  struct Case {
    std::string text;
    std::string link;
  };
  const Case cases[] = {
      {"Look: https://a.io.", "https://a.io"},
      {"https://a.io/x, then", "https://a.io/x"},
      {"https://a.io/x;", "https://a.io/x"},
      {"https://a.io/x:", "https://a.io/x"},
      {"https://a.io!?", "https://a.io"},
      {"'https://a.io/x'", "https://a.io/x"},
      {"\"https://a.io/x\".", "https://a.io/x"},
      {"(see https://a.io/x)", "https://a.io/x"},
      {"(https://a.io/x).", "https://a.io/x"},
      {"[https://a.io/x]", "https://a.io/x"},
      {"{https://a.io/x}", "https://a.io/x"},
      {"<https://a.io/x>", "https://a.io/x"},
      {"https://en.wiki.org/A_(b)", "https://en.wiki.org/A_(b)"},
      {"(https://en.wiki.org/A_(b))", "https://en.wiki.org/A_(b)"},
      {"https://a.io/[1]", "https://a.io/[1]"},
      {"https://a.io/x.html", "https://a.io/x.html"},
      {"https://a.io/?q=1&r=2", "https://a.io/?q=1&r=2"},
      {"https://a.io/path/", "https://a.io/path/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_THAT(find_links(c.text), ElementsAre(c.link));
  }
}

TEST(LinkRules, NothingElseIsALink) {
  // Covers other schemes, a scheme without its two slashes, a letter or digit right before the
  // scheme, and addresses whose host is empty once port, user or brackets are set aside.
  const std::string cases[] = {
      "",
      "no link here",
      "javascript:alert(1)",
      "javascript://%0Aalert(1)",
      "file:///etc/passwd",
      "file://server/share",
      "\\\\server\\share\\x.exe",
      "ftp://example.com/x",
      "data:text/html,<b>x</b>",
      "www.example.com",
      "mailto:a@b.io",
      "http:/a.io",
      "http:a.io",
      "http ://a.io",
      // not at a word's start
      "xhttp://a.io",
      "9https://a.io",
      // no host
      "http://",
      "https://.",
      "http:///path",
      "http://?q",
      "http://#x",
      "http://:80/x",
      "http://user@/x",
      "http://[]/x",
      "(http://)",
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    EXPECT_THAT(find_links(text), IsEmpty());
  }
}

TEST(LinkRules, RefusesALinkHoldingAControlOrDirectionCharacter) {
  // Each character in the middle of a link: the whole link goes, and no
  // part of it is found on its own; the link after it still is.
  const std::string characters[] = {
      std::string(1, '\0'), "\x01", "\x1b", "\x7f",
      "\xc2\x85", "\xc2\x9b",  // C1 controls
      "\u200e", "\u200f", "\u061c",
      "\u202a", "\u202b", "\u202c", "\u202d", "\u202e",
      "\u2066", "\u2067", "\u2068", "\u2069",
      "\u2028", "\u2029",
      "\xff", "\xc3", "\xed\xa0\x80",  // not UTF-8: a stray byte, a cut character, a surrogate
  };
  // The NUL entry is built by count, because a "\0" literal would convert to an empty string and
  // test nothing.
  for (const auto& c : characters) {
    // PrintToString writes these characters as escapes; raw, they would be invisible or upset the
    // output.
    SCOPED_TRACE(testing::PrintToString(c));
    const std::string text = "https://bank.example" + c + "/moc.live.http://x.io/ then https://ok.io";
    EXPECT_THAT(find_links(text), ElementsAre("https://ok.io"));
  }
  // Line breaks and tabs end a link instead.
  EXPECT_THAT(find_links("https://a.io\rb"), ElementsAre("https://a.io"));
}

TEST(LinkRules, HugeMessagesAreBounded) {
  std::string many;
  for (int i = 0; i < 50; ++i) many += "https://h" + std::to_string(i) + ".io ";
  const auto links = find_links(many);
  // ASSERT stops here on a wrong size, as front() and back() need a list that is not empty.
  ASSERT_EQ(links.size(), MAX_LINKS_PER_MESSAGE);
  EXPECT_EQ(links.front(), "https://h0.io");
  // The first links are kept and later ones dropped: h0 to h19 are the 20 that
  // MAX_LINKS_PER_MESSAGE allows out of 50.
  EXPECT_EQ(links.back(), "https://h19.io");

  // Repeats do not use up the room.
  std::string repeated;
  for (int i = 0; i < 100; ++i) repeated += "https://same.io ";
  repeated += "https://other.io";
  // The limit counts different links. If each repeat used up a place, the other link at the end
  // would no longer fit.
  EXPECT_THAT(find_links(repeated), ElementsAre("https://same.io", "https://other.io"));

  const std::string prefix = "https://a.io/";
  // Exactly MAX_LINK_BYTES long, which is still accepted.
  const std::string longest = prefix + std::string(MAX_LINK_BYTES - prefix.size(), 'x');
  EXPECT_THAT(find_links(longest), ElementsAre(longest));
  // One byte over the limit drops the whole link, since a shortened one would lead to a different
  // address. The search goes on behind it.
  EXPECT_THAT(find_links(longest + "x https://b.io"), ElementsAre("https://b.io"));
  // Trailing punctuation is left off before the length is measured.
  EXPECT_THAT(find_links(longest + "."), ElementsAre(longest));

  // A megabyte without white space is one refused run, not thousands of links.
  std::string run = "https://a.io/";
  while (run.size() < (1u << 20)) run += "https://b.io/";
  EXPECT_THAT(find_links(run + " https://c.io"), ElementsAre("https://c.io"));
}

TEST(LinkRules, ChoiceTextCutsALongLinkAtACharacter) {
  const std::string prefix = "https://a.io/";
  // Builds a link of the given number of characters, not bytes: the prefix is ASCII, and each
  // round adds one character whatever its width. With the two-byte fill, 20 characters are 13 + 7
  // * 2 = 27 bytes.
  const auto with_length = [&](std::size_t characters, const std::string& fill) {
    std::string link = prefix;
    for (std::size_t i = prefix.size(); i < characters; ++i) link += fill;
    return link;
  };
  struct Case {
    const char* name;
    std::string link;
    std::string shown;
  };
  const std::string e = "\u00e9";  // two bytes
  // The ellipsis counts towards the room: a link one character over keeps LINK_CHOICE_CHARS - 1 of
  // its own, so the result again has exactly LINK_CHOICE_CHARS characters. The two-byte rows would
  // fail if bytes were counted.
  const Case cases[] = {
      {"short", "https://a.io/x", "https://a.io/x"},
      {"exactly the room", with_length(LINK_CHOICE_CHARS, "x"), with_length(LINK_CHOICE_CHARS, "x")},
      {"one over", with_length(LINK_CHOICE_CHARS + 1, "x"), with_length(LINK_CHOICE_CHARS - 1, "x") + "\u2026"},
      {"two-byte characters", with_length(LINK_CHOICE_CHARS + 5, e), with_length(LINK_CHOICE_CHARS - 1, e) + "\u2026"},
      {"two-byte, exactly the room", with_length(LINK_CHOICE_CHARS, e), with_length(LINK_CHOICE_CHARS, e)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(link_choice_text(c.link), c.shown);
  }
}

TEST(LinkRules, SpokenCount) {
  // No links give an empty text, and with_links_spoken then adds nothing, not even the comma.
  EXPECT_EQ(links_spoken(0), "");
  EXPECT_EQ(links_spoken(1), "link");
  EXPECT_EQ(links_spoken(2), "2 links");
  EXPECT_EQ(links_spoken(20), "20 links");
  EXPECT_EQ(with_links_spoken("bob: hi", 0), "bob: hi");
  EXPECT_EQ(with_links_spoken("bob: see https://a.io", 1), "bob: see https://a.io, link");
  EXPECT_EQ(with_links_spoken("bob: two", 2), "bob: two, 2 links");
}

}  // namespace
}  // namespace zelvo::ui
