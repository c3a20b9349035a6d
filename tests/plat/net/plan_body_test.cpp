#include <gtest/gtest.h>

#include "plat/http_common.h"
#include "plat/tls.h"

namespace {

constexpr uint64_t NONE = UINT64_MAX;

// The one decision both HTTP clients take from the final answer's headers before a
// GET's body: the answer, whether an error body is drained, the size the sink is
// told, where the body ends and how much of it may come.
TEST(PlanBody, Table) {
  using plat::Net;
  struct Case {
    const char* name;
    long status;
    bool ranged;
    uint64_t offset;
    uint64_t length;
    const char* content_range;
    const char* content_length;
    Net answer;
    int32_t code;
    bool drain;
    uint64_t total;
    uint64_t end;
    uint64_t limit;
  };
  const Case cases[] = {
      {"whole file", 200, false, 0, 0, "", "10", Net::Ok, 0, false, 10, 10, 10},
      {"whole file, no length", 200, false, 0, 0, "", "", Net::Ok, 0, false, 0, NONE, NONE},
      {"length not a number", 200, false, 0, 0, "", "ten", Net::Ok, 0, false, 0, NONE, NONE},
      {"range from the start", 206, true, 0, 5, "bytes 0-4/10", "5", Net::Ok, 0, false, 10, 5, 5},
      {"range in the middle", 206, true, 5, 0, "bytes 5-9/10", "5", Net::Ok, 0, false, 10, 5, 5},
      {"unknown total", 206, true, 5, 0, "bytes 5-9/*", "5", Net::Ok, 0, false, 0, 5, 5},
      // The span bounds the body even where Content-Length promises more.
      {"length past the span", 206, true, 0, 0, "bytes 0-4/10", "8", Net::Ok, 0, false, 10, 8, 5},
      {"length short of the span", 206, true, 0, 0, "bytes 0-4/10", "3", Net::Ok, 0, false, 10, 3, 3},
      {"no span: the range asked for", 206, true, 0, 7, "", "", Net::Ok, 0, false, 0, NONE, 7},
      {"no span, open range", 206, true, 5, 0, "", "", Net::Ok, 0, false, 0, NONE, NONE},
      {"span elsewhere than asked", 206, true, 5, 0, "bytes 0-9/10", "10", Net::Error, plat::NET_INVALID_RESPONSE,
       false, 0, 0, 0},
      // A 200 for a range past the start is the whole file again: dropped, not drained.
      {"range ignored", 200, true, 5, 0, "", "10", Net::NoResume, 0, false, 0, 0, 0},
      {"past the end", 416, true, 10, 0, "bytes */10", "0", Net::NoResume, 0, true, 0, 0, 0},
      {"missing", 404, false, 0, 0, "", "150", Net::NotFound, 0, true, 0, 0, 0},
      {"error, small body", 503, false, 0, 0, "", "65536", Net::HttpStatus, 503, true, 0, 0, 0},
      {"error, large body", 503, false, 0, 0, "", "65537", Net::HttpStatus, 503, false, 0, 0, 0},
      {"error, body without length", 500, false, 0, 0, "", "", Net::HttpStatus, 500, true, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat::BodyPlan plan = plat::plan_body(c.status, c.ranged, c.offset, c.length, c.content_range, c.content_length);
    EXPECT_EQ(plan.answer.net, c.answer);
    EXPECT_EQ(plan.answer.code, c.code);
    EXPECT_EQ(plan.drain, c.drain);
    if (c.answer != Net::Ok) continue;  // no byte of the body is kept
    EXPECT_EQ(plan.total, c.total);
    EXPECT_EQ(plan.end, c.end);
    EXPECT_EQ(plan.limit, c.limit);
  }
}

}  // namespace
