// Certificate trust on Linux. curl with OpenSSL does the handshake; this file
// decides what it accepts. The first verification uses the system's store (the one
// curl loads) and records every complaint as SecureFlags; in pinned mode a chain
// whose only complaint is an unknown issuer is verified again against a store that
// holds nothing but the pinned root.
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <mutex>

#include "core/strings.h"

#include "plat/posix/http_session.h"
#include "plat/tls.h"

namespace plat {

namespace {

thread_local uint32_t collected_flags = 0;

uint32_t flag_for_error(int error) {
  switch (error) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      return InvalidCa;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return NameMismatch;
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
      return DateInvalid;
    case X509_V_ERR_CERT_REVOKED:
      return Revoked;
    case X509_V_ERR_UNABLE_TO_GET_CRL:
    case X509_V_ERR_CRL_NOT_YET_VALID:
    case X509_V_ERR_CRL_HAS_EXPIRED:
    case X509_V_ERR_UNABLE_TO_GET_CRL_ISSUER:
      return RevocationFailed;
    default:
      return InvalidCert;  // includes a chain not valid for TLS server use
  }
}

// Records the complaint and lets verification go on, so that all are seen.
int record_complaint(int ok, X509_STORE_CTX* ctx) {
  if (!ok) collected_flags |= flag_for_error(X509_STORE_CTX_get_error(ctx));
  return 1;
}

void expect_server(X509_VERIFY_PARAM* param, const std::string& host) {
  if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1) {
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
  }
  X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
}

// The pinned root as a store of its own, rebuilt only when a test swaps the root.
struct PinnedStore {
  std::mutex mutex;
  const unsigned char* der = nullptr;
  X509* root = nullptr;
};
PinnedStore pinned_store;

X509* pinned_root_certificate() {
  size_t size = 0;
  const unsigned char* der = pinned_root_der(size);
  std::lock_guard<std::mutex> lock(pinned_store.mutex);
  if (pinned_store.der != der) {
    X509_free(pinned_store.root);
    const unsigned char* cursor = der;
    pinned_store.root = d2i_X509(nullptr, &cursor, static_cast<long>(size));
    pinned_store.der = der;
  }
  if (pinned_store.root) X509_up_ref(pinned_store.root);
  return pinned_store.root;
}

bool has_server_usage(X509* leaf) {
  uint32_t extension_flags = X509_get_extension_flags(leaf);
  return (extension_flags & EXFLAG_XKUSAGE) && (X509_get_extended_key_usage(leaf) & XKU_SSL_SERVER);
}

// The chain the server sent must lead to the pinned root alone, be valid now for
// TLS server use and name the host.
bool verify_against_pinned_root(X509_STORE_CTX* handshake, const std::string& host) {
  X509* leaf = X509_STORE_CTX_get0_cert(handshake);
  if (!leaf || !has_server_usage(leaf)) return false;
  X509* root = pinned_root_certificate();
  if (!root) return false;
  X509_STORE* store = X509_STORE_new();
  X509_STORE_CTX* ctx = X509_STORE_CTX_new();
  bool accepted = false;
  if (store && ctx && X509_STORE_add_cert(store, root) == 1 &&
      X509_STORE_CTX_init(ctx, store, leaf, X509_STORE_CTX_get0_untrusted(handshake)) == 1) {
    expect_server(X509_STORE_CTX_get0_param(ctx), host);
    accepted = X509_verify_cert(ctx) == 1;
  }
  X509_STORE_CTX_free(ctx);
  X509_STORE_free(store);
  X509_free(root);
  return accepted;
}

int verify_server(X509_STORE_CTX* ctx, void* arg) {
  Session& session = *static_cast<Session*>(arg);
  expect_server(X509_STORE_CTX_get0_param(ctx), session.host_name);
  X509_STORE_CTX_set_verify_cb(ctx, record_complaint);
  collected_flags = 0;
  int verified = X509_verify_cert(ctx);
  uint32_t flags = collected_flags;
  if (verified != 1 && flags == 0) flags = InvalidCert;

  bool accept = flags == 0;
  if (session.pinned_mode) {
    // An unknown authority is forgiven here, but the pinned root must then vouch
    // for the chain, as it must for any chain on a pinned session.
    // The unknown authority is ignored in this mode, so it is no reason of a failure.
    flags &= ~static_cast<uint32_t>(InvalidCa);
    if (flags != 0) {
      accept = false;
    } else {
      accept = verify_against_pinned_root(ctx, session.host_name);
      if (!accept) session.pinned_check_failed = true;
      flags = 0;
    }
  }
  session.secure_flags |= flags;
  if (accept) {
    X509_STORE_CTX_set_error(ctx, X509_V_OK);
    return 1;
  }
  if (X509_STORE_CTX_get_error(ctx) == X509_V_OK)
    X509_STORE_CTX_set_error(ctx, X509_V_ERR_CERT_REJECTED);
  return 0;
}

}  // namespace

CURLcode install_verification(CURL*, void* ssl_ctx, void* session) {
  SSL_CTX_set_cert_verify_callback(static_cast<SSL_CTX*>(ssl_ctx), verify_server, session);
  return CURLE_OK;
}

std::string net_code_note(int32_t, int32_t system_error) {
  if (system_error > 0) {
    char buffer[256];
    return std::string(": ") + strerror_r(system_error, buffer, sizeof buffer);
  }
  if (system_error < 0) return std::string(": ") + curl_easy_strerror(static_cast<CURLcode>(-system_error));
  return std::string();
}

std::string unnamed_net_error(int32_t code, int32_t system_error) {
  // A libcurl failure with no Windows counterpart keeps libcurl's own words.
  if (system_error < 0) return curl_easy_strerror(static_cast<CURLcode>(-system_error));
  return core::string_printf("error %ld", static_cast<long>(code));
}

int32_t system_error_for_curl(CURLcode code, int os_errno) {
  if (code == CURLE_COULDNT_CONNECT) return os_errno > 0 ? os_errno : 0;
  if (net_error_for_curl(code) == NET_UNNAMED_CURL_ERROR) return -static_cast<int32_t>(code);
  return 0;
}

int32_t net_error_for_curl(CURLcode code) {
  switch (code) {
    case CURLE_OK:
      return 0;
    case CURLE_OPERATION_TIMEDOUT:
      return NET_TIMEOUT;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return NET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
      return NET_CANNOT_CONNECT;
    case CURLE_PARTIAL_FILE:
    case CURLE_SEND_ERROR:
      return NET_CONNECTION_ABORTED;
    case CURLE_RECV_ERROR:
      return NET_CONNECTION_RESET;
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_BAD_CONTENT_ENCODING:
      return NET_INVALID_RESPONSE;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_SHUTDOWN_FAILED:
      return NET_SECURE_FAILURE;
    case CURLE_TOO_MANY_REDIRECTS:
      return 12156;  // the Windows client's "redirect failed"
    case CURLE_OUT_OF_MEMORY:
      return 8;  // ERROR_NOT_ENOUGH_MEMORY
    default:
      return NET_UNNAMED_CURL_ERROR;
  }
}

}  // namespace plat
