/*
 * Checks that plat::url_encode keeps ASCII letters, digits and -._~/ and writes the table's other
 * bytes as % with two uppercase hex digits, so a space becomes %20.
 */
#include <gtest/gtest.h>

#include "plat/http.h"

namespace {

TEST(UrlEncode, Table) {
  struct Case {
    const char* path;
    const char* encoded;
  };
  const Case cases[] = {
      {"/dat/maps/b c+1.pck.md5", "/dat/maps/b%20c%2B1.pck.md5"},
      {"/dat/\xC3\xA9t\xC3\xA9.pck", "/dat/%C3%A9t%C3%A9.pck"},
      {"/dat/a\\b", "/dat/a%5Cb"},
      {"/-._~/AZaz09", "/-._~/AZaz09"},
      {"100%?#&=", "100%25%3F%23%26%3D"},
      {"\x01\x7f\xff", "%01%7F%FF"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(plat::url_encode(c.path), c.encoded) << c.path;
}

}  // namespace
