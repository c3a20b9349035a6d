#include <gtest/gtest.h>

#include "plat/files.h"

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
      {"", "", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(plat::fold_name_case(c.a) == plat::fold_name_case(c.b), c.same) << c.a << " / " << c.b;
}

}  // namespace
