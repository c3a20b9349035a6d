#pragma once
// Shared pieces of the network tests: a session to a test server and a sink that
// keeps what it is given.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/options.h"
#include "core/shared_state.h"
#include "plat/http.h"
#include "plat/http_common.h"
#include "plat/http_testing.h"
#include "plat/tls.h"
#include "support/test_servers.h"

struct Received {
  std::string body;
  std::vector<size_t> blocks;
  std::vector<size_t> totals;

  plat::ChunkSink sink() {
    return [this](const uint8_t* data, size_t count, size_t total) {
      body.append(reinterpret_cast<const char*>(data), count);
      blocks.push_back(count);
      totals.push_back(total);
      return true;
    };
  }
};

// Opens a session to host ("localhost:PORT") and installs it as current_session.
struct NetTest : ::testing::Test {
  void SetUp() override {
    testsrv::use_test_trust();
    cancel_requested = false;
    plat::last_secure_flags = 0;
  }
  void TearDown() override {
    cancel_requested = false;
    plat::set_net_timeout_for_testing(0);
  }
  void connect_to(const std::string& host) {
    current_host = host;
    scoped.reset();  // scoped sessions end in the reverse order of their start
    scoped = std::make_unique<plat::ScopedSession>();
    ASSERT_TRUE(scoped->ok());
  }
  plat::Session& session() { return scoped->session(); }

  plat::Net get(const std::string& path, uint64_t offset, uint64_t length, Received& into, int32_t& code) {
    return plat::http_get(session(), path, offset, length, into.sink(), code);
  }

  std::unique_ptr<plat::ScopedSession> scoped;
};

// A NetTest connected to a fault server of its own.
struct FaultTest : NetTest {
  void SetUp() override {
    NetTest::SetUp();
    server = testsrv::start_fault_server();
    ASSERT_NE(server, nullptr);
    connect_to(server->host);
  }
  std::unique_ptr<testsrv::FaultServer> server;
};

inline std::string numbered_bytes(size_t size) {
  std::string bytes(size, '\0');
  uint32_t x = 12345;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    bytes[i] = static_cast<char>(x >> 24);
  }
  return bytes;
}
