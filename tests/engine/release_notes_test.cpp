// The release notes' text: what the feed shows of it, and what fnh-publish refuses to
// publish as notes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/release_notes.h"

namespace {

using Lines = std::vector<std::string>;

TEST(ReleaseNotes, TheFeedsLines) {
  struct Case {
    std::string text;
    Lines lines;
  };
  const Case cases[] = {
      {"One line", {"One line"}},
      {"\xEF\xBB\xBFWith a mark\n", {"With a mark"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"\n\n  lead kept, trail dropped   \n\nnext\n\n\n", {"  lead kept, trail dropped", "", "next"}},
      {"tab\there\x1B[31m red\x7F", {"tab here[31m red"}},
      {"", {}},
      {"\n \t\n", {}},
      // Cut at the limit inside a two-byte letter: the letter's first byte goes too.
      {std::string(engine::RELEASE_NOTES_LIMIT - 1, 'x') + "\xC3\xA9 more", {std::string(engine::RELEASE_NOTES_LIMIT - 1, 'x')}},
  };
  for (const Case& c : cases) EXPECT_EQ(engine::release_notes_lines(c.text), c.lines) << c.text.substr(0, 40);
}

TEST(ReleaseNotes, WhatIsRefused) {
  struct Case {
    std::string text;
    const char* reason;  // a part of it; empty: published
  };
  const Case cases[] = {
      {"Fixed the bridge.\n", ""},
      {"Th\xC3\xA8me \xF0\x9F\x8C\xB2\n", ""},
      {std::string(engine::RELEASE_NOTES_LIMIT, 'x'), ""},
      {std::string(engine::RELEASE_NOTES_LIMIT + 1, 'x'), "at most 16384"},
      {"Latin-1 \xE9t\xE9", "not UTF-8"},
      {"cut \xE2\x82", "not UTF-8"},
      {"overlong \xC0\xAF", "not UTF-8"},
      {"surrogate \xED\xA0\x80", "not UTF-8"},
      {std::string("nul\0byte", 8), "NUL"},
      {"\n  \n", "no text"},
  };
  for (const Case& c : cases) {
    std::string reason = engine::release_notes_refusal(c.text);
    if (*c.reason == '\0')
      EXPECT_EQ(reason, "") << c.text.substr(0, 40);
    else
      EXPECT_NE(reason.find(c.reason), std::string::npos) << c.text.substr(0, 40) << ": " << reason;
  }
}

}  // namespace
