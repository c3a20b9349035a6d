#pragma once
// The network tests' fixture: a session to a test server and a recording sink.
#include <atomic>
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

// Opens a session to host ("localhost:PORT"); get keeps each request's whole result
// in last.
struct NetTest : ::testing::Test {
  void SetUp() override {
    testsrv::use_test_trust();
    cancel_requested = false;
  }
  void TearDown() override {
    cancel_requested = false;
    plat::set_net_timeout_for_testing(0);
  }
  void connect_to(const std::string& host) {
    open.reset();
    open = plat::connect_session(host, core::StopToken(cancel_requested));
    ASSERT_NE(open, nullptr);
  }
  plat::Session& session() { return *open; }
  // The stop request the session's requests see.
  std::atomic<bool> cancel_requested{false};

  plat::Net get(const std::string& path, uint64_t offset, uint64_t length, Received& into, int32_t& code) {
    last = plat::http_get(session(), path, offset, length, into.sink());
    code = last.code;
    return last.net;
  }

  plat::Net get_with(const std::string& path, const plat::ChunkSink& sink, int32_t& code) {
    last = plat::http_get(session(), path, 0, 0, sink);
    code = last.code;
    return last.net;
  }
  bool head(const std::string& path, uint64_t& size, int64_t& modified) {
    plat::HeadResult answer = plat::http_head(session(), path);
    size = answer.size;
    modified = answer.modified;
    return answer.ok;
  }

  plat::SessionPtr open;
  plat::NetResult last;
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
