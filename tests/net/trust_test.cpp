// The trust rule: the system's store first; an unknown authority alone sends the
// request again in pinned mode, where only the pinned root vouches for the chain.
#include <thread>

#include "net_fixture.h"

namespace {

using testsrv::Cert;

struct TrustCase {
  const char* name;
  Cert cert;
  plat::Net result;
  uint32_t flags;       // last_secure_flags afterwards (the first attempt's, after a fallback)
  bool pinned_after;    // the session switched to pinned mode
  int requests;         // requests the server saw
};

using TrustTest = NetTest;

TEST_F(TrustTest, CertificateTable) {
  const uint32_t not_pinned = plat::NotPinnedRoot | plat::InvalidCa;
  const TrustCase cases[] = {
      {"system-trusted", Cert::Good, plat::Net::Ok, 0, false, 1},
      {"expired", Cert::Expired, plat::Net::Error, plat::DateInvalid, false, 0},
      {"wrong name", Cert::WrongName, plat::Net::Error, plat::NameMismatch, false, 0},
      {"no server usage", Cert::NoServerUsage, plat::Net::Error, plat::InvalidCert, false, 0},
      {"pinned root", Cert::Pinned, plat::Net::Ok, plat::InvalidCa, true, 1},
      {"pinned root, wrong name", Cert::PinnedWrongName, plat::Net::Error, plat::InvalidCa | plat::NameMismatch,
       false, 0},
      {"pinned root, no server usage", Cert::PinnedNoServerUsage, plat::Net::Error,
       plat::InvalidCa | plat::InvalidCert, false, 0},
      {"pinned root, expired", Cert::PinnedExpired, plat::Net::Error, plat::InvalidCa | plat::DateInvalid, false,
       0},
      {"another unknown root", Cert::OtherCa, plat::Net::Error, not_pinned, true, 0},
  };
  for (const TrustCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = testsrv::start_fault_server({.cert = c.cert});
    ASSERT_NE(server, nullptr);
    server->on("/t", testsrv::reply(200, "trusted"));
    connect_to(server->host);
    plat::last_secure_flags = 0;
    Received got;
    int32_t code = -1;
    EXPECT_EQ(get("/t", 0, 0, got, code), c.result);
    EXPECT_EQ(code, c.result == plat::Net::Ok ? 0 : plat::NET_SECURE_FAILURE);
    EXPECT_EQ(plat::last_secure_flags, c.flags);
    EXPECT_EQ(plat::session_pinned_mode(session()), c.pinned_after);
    EXPECT_EQ(server->count("/t"), c.requests);
  }
}

// In pinned mode each chain must lead to the pinned root, and only to it: a chain
// the system trusts is refused, and the name and the usage are checked as well.
TEST_F(TrustTest, PinnedSessionVerifiesEveryConnection) {
  const uint32_t not_pinned = plat::NotPinnedRoot | plat::InvalidCa;
  struct Case {
    const char* name;
    Cert cert;
    plat::Net result;
    uint32_t flags;
  };
  const Case cases[] = {
      {"pinned root", Cert::Pinned, plat::Net::Ok, 0},
      {"system-trusted root", Cert::Good, plat::Net::Error, not_pinned},
      // Complaints other than the ignored unknown authority fail the handshake itself.
      {"pinned root, wrong name", Cert::PinnedWrongName, plat::Net::Error, plat::NameMismatch},
      {"pinned root, no server usage", Cert::PinnedNoServerUsage, plat::Net::Error, plat::InvalidCert},
      {"pinned root, expired", Cert::PinnedExpired, plat::Net::Error, plat::DateInvalid},
      {"another unknown root", Cert::OtherCa, plat::Net::Error, not_pinned},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = testsrv::start_fault_server({.cert = c.cert});
    ASSERT_NE(server, nullptr);
    server->on("/t", testsrv::reply(200, "pinned"));
    connect_to(server->host);
    plat::force_pinned_mode_for_testing(session());
    plat::last_secure_flags = 0;
    Received got;
    int32_t code = -1;
    EXPECT_EQ(get("/t", 0, 0, got, code), c.result);
    if (c.result != plat::Net::Ok) {
      EXPECT_EQ(code, plat::NET_SECURE_FAILURE);
      EXPECT_EQ(plat::last_secure_flags, c.flags);
    }
    EXPECT_EQ(server->count("/t"), c.result == plat::Net::Ok ? 1 : 0);
  }
}

TEST_F(TrustTest, FallbackSessionStaysPinnedForLaterRequests) {
  auto server = testsrv::start_fault_server({.cert = Cert::Pinned});
  ASSERT_NE(server, nullptr);
  server->on("/a", testsrv::reply(200, "a"));
  server->on("/b", testsrv::reply(200, "b", {}));
  connect_to(server->host);
  Received got;
  int32_t code = 0;
  ASSERT_EQ(get("/a", 0, 0, got, code), plat::Net::Ok);
  ASSERT_TRUE(plat::session_pinned_mode(session()));
  ASSERT_EQ(get("/b", 0, 0, got, code), plat::Net::Ok);
  uint64_t size = 0;
  int64_t modified = 0;
  EXPECT_TRUE(plat::http_head(session(), "/a", size, modified));
  EXPECT_EQ(got.body, "ab");
  EXPECT_TRUE(plat::session_pinned_mode(session()));
}

TEST_F(TrustTest, ReasonsOfAFailedSendStayWithTheirThread) {
  auto server = testsrv::start_fault_server({.cert = Cert::Expired});
  ASSERT_NE(server, nullptr);
  connect_to(server->host);
  Received got;
  int32_t code = 0;
  ASSERT_EQ(get("/t", 0, 0, got, code), plat::Net::Error);
  uint32_t here = plat::last_secure_flags;
  uint32_t there = 1;
  std::thread([&there] { there = plat::last_secure_flags; }).join();
  EXPECT_NE(here, 0u);
  EXPECT_EQ(there, 0u);
}

}  // namespace
