#include <gtest/gtest.h>

#include "plat/http_common.h"

namespace {

// The one set of status rules both HTTP clients apply before reading a body.
TEST(StatusAnswer, Table) {
  using plat::Net;
  struct Case {
    long status;
    bool ranged;
    uint64_t offset;
    Net answer;
  };
  const Case cases[] = {
      {200, false, 0, Net::Ok},
      {206, false, 0, Net::HttpStatus},  // a range that was never asked for
      {200, true, 0, Net::Ok},           // an empty file or a server without ranges, from the start
      {206, true, 0, Net::Ok},
      {206, true, 5, Net::Ok},
      {200, true, 5, Net::NoResume},     // the whole file again: no resume possible
      {416, true, 0, Net::NoResume},
      {416, true, 5, Net::NoResume},
      {416, false, 0, Net::HttpStatus},
      {404, false, 0, Net::NotFound},
      {404, true, 5, Net::NotFound},
      {204, true, 5, Net::HttpStatus},
      {304, false, 0, Net::HttpStatus},
      {500, true, 0, Net::HttpStatus},
      {503, false, 0, Net::HttpStatus},
  };
  for (const Case& c : cases)
    EXPECT_EQ(plat::status_answer(c.status, c.ranged, c.offset), c.answer)
        << c.status << (c.ranged ? " ranged from " : " unranged from ") << c.offset;
}

}  // namespace
