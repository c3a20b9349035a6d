#include <gtest/gtest.h>
#include <windows.h>

#include "plat/files.h"
#include "plat/win32/utf.h"

namespace {

// Names that Windows takes for one file give one key, also beyond ASCII; others stay apart.
TEST(FoldNameCase, SameFileSameKey) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"Maps/A.pck", "maps/a.pck", true},
      {"dat/\xC3\x89t\xC3\xA9.pck", "dat/\xC3\xA9T\xC3\x89.pck", true},  // Été / éTÉ
      {"maps/a.pck", "maps/b.pck", false},
      {"\xC4\xB0.pck", "i.pck", false},                                    // İ / i
      {"\xE2\x84\xAA.pck", "k.pck", false},                                // Kelvin sign / k
      {"\xF0\x90\x90\xA8.pck", "\xF0\x90\x90\x80.pck", false},            // beyond the plane: not folded
      {"", "", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(plat::fold_name_case(c.a) == plat::fold_name_case(c.b), c.same) << c.a << " / " << c.b;
}

// The key agrees with the system's own comparison of names, ignoring case, also for the
// letters whose mapping differs between tables (σ/ς, µ/μ).
TEST(FoldNameCase, AgreesWithTheSystemsComparison) {
  const char* pairs[][2] = {{"\xCF\x83", "\xCF\x82"}, {"\xC2\xB5", "\xCE\xBC"}, {"\xCF\x83", "\xCE\xA3"},
                            {"\xC4\xB0", "i"},        {"\xE2\x84\xAA", "k"},    {"\xC3\xA4", "\xC3\x84"}};
  for (const auto& pair : pairs) {
    std::wstring a = plat::to_utf16(pair[0]), b = plat::to_utf16(pair[1]);
    bool system_same = CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()),
                                            TRUE) == CSTR_EQUAL;
    EXPECT_EQ(plat::fold_name_case(pair[0]) == plat::fold_name_case(pair[1]), system_same)
        << pair[0] << " / " << pair[1];
  }
}

}  // namespace
