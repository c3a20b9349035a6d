/*
 * Checks that UTF-8 and UTF-16 conversions undo each other and turn malformed input into U+FFFD.
 */
#include <gtest/gtest.h>

#include "plat/win32/utf.h"

namespace {

// The literals split before "b" because a hex escape would otherwise swallow it as another digit.
TEST(Utf, RoundTripAndReplacementCharacter) {
  EXPECT_EQ(plat::to_utf16(""), L"");
  EXPECT_EQ(plat::to_utf8(L""), "");
  const std::string texts[] = {"plain", "Fernhollow \xC3\xA9t\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC", "\xF0\x9F\x8C\xBF fern"};
  for (const std::string& t : texts) EXPECT_EQ(plat::to_utf8(plat::to_utf16(t)), t);
  EXPECT_EQ(plat::to_utf16("a\xFF" "b"), std::wstring(L"a\xFFFD" L"b"));
  EXPECT_EQ(plat::to_utf8(std::wstring(L"x") + wchar_t(0xD800) + L"y"), "x\xEF\xBF\xBDy");
}

}  // namespace
