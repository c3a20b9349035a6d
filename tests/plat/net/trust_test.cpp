// The trust rule: the system's store first; an unknown authority alone sends the
// request again in pinned mode, where only the pinned root vouches for the chain.
#include <algorithm>
#include <cstdio>

#include "support/net_fixture.h"
#include "support/platform_support.h"

namespace {

using testsrv::Cert;

constexpr uint32_t NOT_PINNED = plat::NotPinnedRoot | plat::InvalidCa;

using TrustTest = NetTest;

struct TrustCase {
  const char* name;
  Cert cert;
  plat::Net result;
  uint32_t flags;     // the result's secure_flags (the first attempt's, after a fallback)
  bool pinned_after;  // the session switched to pinned mode
};

TEST_F(TrustTest, CertificateTable) {
  const TrustCase cases[] = {
      {"system-trusted", Cert::Good, plat::Net::Ok, 0, false},
      {"expired", Cert::Expired, plat::Net::Error, plat::DateInvalid, false},
      {"wrong name", Cert::WrongName, plat::Net::Error, plat::NameMismatch, false},
      {"no server usage", Cert::NoServerUsage, plat::Net::Error, plat::InvalidCert, false},
      {"pinned root", Cert::Pinned, plat::Net::Ok, plat::InvalidCa, true},
      {"pinned root, wrong name", Cert::PinnedWrongName, plat::Net::Error, plat::InvalidCa | plat::NameMismatch,
       false},
      {"pinned root, no server usage", Cert::PinnedNoServerUsage, plat::Net::Error,
       plat::InvalidCa | plat::InvalidCert, false},
      {"pinned root, expired", Cert::PinnedExpired, plat::Net::Error, plat::InvalidCa | plat::DateInvalid, false},
      {"another unknown root", Cert::OtherCa, plat::Net::Error, NOT_PINNED, true},
  };
  for (const TrustCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = testsrv::start_fault_server({.cert = c.cert});
    ASSERT_NE(server, nullptr);
    server->on("/t", testsrv::reply(200, "trusted"));
    connect_to(server->host);
    Received got;
    int32_t code = -1;
    plat::Net result = get("/t", 0, 0, got, code);
    if (testsrv::running_under_wine() && c.flags != 0) {
      // No reasons, hence no fallback: every certificate complaint is a plain failure.
      std::printf("under Wine, %s: only the failure is checked (12157, no reasons, no fallback)\n", c.name);
      EXPECT_EQ(result, plat::Net::Error);
      EXPECT_EQ(code, testsrv::WINE_SECURE_CHANNEL_ERROR);
      EXPECT_EQ(server->count("/t"), 0);
      continue;
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(code, c.result == plat::Net::Ok ? 0 : plat::NET_SECURE_FAILURE);
    EXPECT_EQ(last.secure_flags, c.flags);
    EXPECT_EQ(plat::session_pinned_mode(session()), c.pinned_after);
    EXPECT_EQ(server->count("/t"), c.result == plat::Net::Ok ? 1 : 0);
  }
}

// In pinned mode each chain must lead to the pinned root, and only to it: a chain
// the system trusts is refused, and the name, the usage and the dates count too.
// The pinned check itself runs once the request is sent, or, on a TLS layer that
// checks the chain during the handshake, the handshake already fails.
TEST_F(TrustTest, PinnedSessionVerifiesEveryConnection) {
  struct Case {
    const char* name;
    Cert cert;
    plat::Net result;
    std::vector<uint32_t> flags;  // any of these
  };
  const Case cases[] = {
      {"pinned root", Cert::Pinned, plat::Net::Ok, {0}},
      {"system-trusted root", Cert::Good, plat::Net::Error, {NOT_PINNED}},
      {"another unknown root", Cert::OtherCa, plat::Net::Error, {NOT_PINNED}},
      {"pinned root, wrong name", Cert::PinnedWrongName, plat::Net::Error, {plat::NameMismatch, NOT_PINNED}},
      {"pinned root, no server usage", Cert::PinnedNoServerUsage, plat::Net::Error, {plat::InvalidCert, NOT_PINNED}},
      {"pinned root, expired", Cert::PinnedExpired, plat::Net::Error, {plat::DateInvalid, NOT_PINNED}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = testsrv::start_fault_server({.cert = c.cert});
    ASSERT_NE(server, nullptr);
    server->on("/t", testsrv::reply(200, "pinned"));
    connect_to(server->host);
    plat::force_pinned_mode_for_testing(session());
    Received got;
    int32_t code = -1;
    EXPECT_EQ(get("/t", 0, 0, got, code), c.result);
    if (c.result == plat::Net::Ok) {
      EXPECT_EQ(got.body, "pinned");
      EXPECT_EQ(code, 0);
      continue;
    }
    if (testsrv::running_under_wine() && code == testsrv::WINE_SECURE_CHANNEL_ERROR) {
      std::printf("under Wine, %s: the handshake failed with 12157, reasons not checked\n", c.name);
      continue;
    }
    EXPECT_EQ(code, plat::NET_SECURE_FAILURE);
    EXPECT_NE(std::find(c.flags.begin(), c.flags.end(), last.secure_flags), c.flags.end())
        << "secure_flags " << std::hex << last.secure_flags;
  }
}

TEST_F(TrustTest, PinnedSessionStaysPinnedForLaterRequests) {
  auto server = testsrv::start_fault_server({.cert = Cert::Pinned});
  ASSERT_NE(server, nullptr);
  server->on("/a", testsrv::reply(200, "a"));
  server->on("/b", testsrv::reply(200, "b"));
  connect_to(server->host);
  if (testsrv::running_under_wine()) {
    // Wine never reports the unknown authority that starts the fallback.
    std::printf("under Wine: pinned mode entered through the test seam\n");
    plat::force_pinned_mode_for_testing(session());
  }
  Received got;
  int32_t code = 0;
  ASSERT_EQ(get("/a", 0, 0, got, code), plat::Net::Ok);
  ASSERT_TRUE(plat::session_pinned_mode(session()));
  ASSERT_EQ(get("/b", 0, 0, got, code), plat::Net::Ok);
  uint64_t size = 0;
  int64_t modified = 0;
  EXPECT_TRUE(head("/a", size, modified));
  EXPECT_EQ(got.body, "ab");
  EXPECT_TRUE(plat::session_pinned_mode(session()));
}

// The reasons of a failed send come back in the request's own result, and its
// error text lists them.
TEST_F(TrustTest, ReasonsOfAFailedSendTravelWithItsResult) {
  auto server = testsrv::start_fault_server({.cert = Cert::Good});
  ASSERT_NE(server, nullptr);
  connect_to(server->host);
  plat::force_pinned_mode_for_testing(session());
  Received got;
  int32_t code = 0;
  ASSERT_EQ(get("/t", 0, 0, got, code), plat::Net::Error);
  EXPECT_EQ(last.secure_flags, NOT_PINNED);
  EXPECT_EQ(plat::net_error_text(code, last.secure_flags),
            coded("secure connection failed", 12175) + ": certificate not from the expected authority (antivirus HTTPS "
            "scanning or a proxy?)");
  EXPECT_EQ(plat::net_error_text(code), coded("secure connection failed", 12175));
}

}  // namespace
