// The texts of network failures.
#include <gtest/gtest.h>

#include "plat/tls.h"
#include "support/platform_support.h"

namespace {

// One call of net_error_text: the code and the secure-failure flags given, and the whole text
// expected.
struct TextCase {
  int32_t code;
  uint32_t flags;
  std::string text;
};

// Codes without words of their own, 0 and negative ones included, become "error N". For 12175 the
// flags add reasons after a colon, in a fixed order that is not that of the bit values: with
// 0x8000003F the reason for 0x8 comes first, ahead of those for lower bits. With 0x40000008 the
// text about the expected authority replaces the plain "not trusted" one that 0x8 gives alone. If
// no bit has a text, the colon is left out too.
TEST(ErrorText, NetErrorText) {
  const TextCase cases[] = {
      {12002, 0, coded("timed out", 12002)},
      {12007, 0, coded("server name not found (DNS)", 12007)},
      {12029, 0, coded("could not connect", 12029)},
      {12030, 0, coded("connection aborted", 12030)},
      {12031, 0, coded("connection reset", 12031)},
      {12152, 0, coded("bad response from server", 12152)},
      {12166, 0, coded("proxy setup failed", 12166)},
      {12167, 0, coded("proxy setup failed", 12167)},
      {12178, 0, coded("proxy setup failed", 12178)},
      {12180, 0, coded("proxy setup failed", 12180)},
      {12345, 0, "error 12345"},
      {0, 0, "error 0"},
      {-5, 0, "error -5"},
      {12175, 0, coded("secure connection failed", 12175)},
      {12175, 0x40000008,
       coded("secure connection failed", 12175) + ": certificate not from the expected authority (antivirus HTTPS "
       "scanning or a proxy?)"},
      {12175, 0x8, coded("secure connection failed", 12175) + ": certificate authority not trusted"},
      {12175, 0x30,
       coded("secure connection failed", 12175) + ": certificate name mismatch (antivirus HTTPS scanning or a proxy?), "
       "certificate date invalid (check the PC's clock)"},
      {12175, 0x80000001, coded("secure connection failed", 12175) + ": revocation check failed, TLS handshake failed"},
      {12175, 0x8000003F,
       coded("secure connection failed", 12175) + ": certificate authority not trusted, certificate name mismatch "
       "(antivirus HTTPS scanning or a proxy?), certificate date invalid (check the PC's clock), certificate "
       "revoked, revocation check failed, invalid certificate, TLS handshake failed"},
      {12175, 0x100, coded("secure connection failed", 12175)},  // a bit without a text
      {12002, 0x30, coded("timed out", 12002)},                  // reasons belong to 12175 only
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(plat::net_error_text(c.code, c.flags), c.text);
  }
}

// The second field is read by kind: an HTTP status for HttpStatus, a network code for Error, and
// unused in the NotFound text. An Error wraps the text of net_error_text in brackets, reasons
// included, so the last case ends in two: one closes the clock hint, the other the wrapper.
TEST(ErrorText, FetchErrorText) {
  EXPECT_EQ(plat::fetch_error_text({plat::Net::HttpStatus, 503}), "server answered HTTP 503");
  EXPECT_EQ(plat::fetch_error_text({plat::Net::NotFound, 0}), "not found on server");
  EXPECT_EQ(plat::fetch_error_text({plat::Net::Error, 12029}), coded("could not reach server (could not connect", 12029) + ")");
  EXPECT_EQ(plat::fetch_error_text({plat::Net::Error, 0}), "could not reach server (error 0)");
  EXPECT_EQ(plat::fetch_error_text({plat::Net::Error, 12175, plat::DateInvalid}),
            coded("could not reach server (secure connection failed", 12175) + ": certificate date invalid (check the PC's "
            "clock))");
}

// The separator is put in only when the list already holds something, so a single reason has no
// comma before or after it.
TEST(ErrorText, AppendReason) {
  std::string list;
  plat::append_reason(list, "one");
  EXPECT_EQ(list, "one");
  plat::append_reason(list, "two");
  EXPECT_EQ(list, "one, two");
}

}  // namespace
