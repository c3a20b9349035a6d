// The pinned-root check on Windows: a chain engine whose only root is the pinned
// one, built once per process.
#include <cstddef>
#include <mutex>
#include <string>

#include "core/strings.h"
#include "plat/tls.h"
#include "plat/win32/http_session.h"
#include "plat/win32/utf.h"

namespace plat {

std::string net_code_note(int32_t code, int32_t) { return core::string_printf(" [%ld]", static_cast<long>(code)); }

std::string unnamed_net_error(int32_t code, int32_t) { return core::string_printf("error %ld", static_cast<long>(code)); }

namespace {

struct PinnedEngine {
  INIT_ONCE once = INIT_ONCE_STATIC_INIT;
  HCERTCHAINENGINE engine = nullptr;  // null: absent
  const unsigned char* built_for = nullptr;
};
PinnedEngine pinned_engine;
std::mutex test_root_mutex;  // only a test's substitute root ever takes it

HCERTCHAINENGINE build_engine(const unsigned char* der, size_t size) {
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
  if (!store) return nullptr;
  if (!CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der, static_cast<DWORD>(size),
                                        CERT_STORE_ADD_ALWAYS, nullptr)) {
    CertCloseStore(store, 0);
    return nullptr;
  }
  CERT_CHAIN_ENGINE_CONFIG config{};
  // The Windows 7 layout of the record: it carries the exclusive root and is accepted
  // by every supported Windows (the later, longer layout is not accepted everywhere).
  config.cbSize = offsetof(CERT_CHAIN_ENGINE_CONFIG, hExclusiveTrustedPeople) + sizeof(HCERTSTORE);
  config.hExclusiveRoot = store;
  HCERTCHAINENGINE engine = nullptr;
  if (!CertCreateCertificateChainEngine(&config, &engine)) engine = nullptr;
  // The engine keeps its own reference to the store.
  CertCloseStore(store, 0);
  return engine;
}

BOOL CALLBACK settle_engine(PINIT_ONCE, PVOID, PVOID*) {
  size_t size = 0;
  const unsigned char* der = pinned_root_der(size);
  pinned_engine.engine = build_engine(der, size);
  pinned_engine.built_for = der;
  return TRUE;
}

HCERTCHAINENGINE engine_for_current_root() {
  InitOnceExecuteOnce(&pinned_engine.once, settle_engine, nullptr, nullptr);
  size_t size = 0;
  const unsigned char* der = pinned_root_der(size);
  if (der == pinned_engine.built_for) return pinned_engine.engine;
  std::lock_guard<std::mutex> lock(test_root_mutex);
  if (der != pinned_engine.built_for) {
    if (pinned_engine.engine) CertFreeCertificateChainEngine(pinned_engine.engine);
    pinned_engine.engine = build_engine(der, size);
    pinned_engine.built_for = der;
  }
  return pinned_engine.engine;
}

bool chain_accepted(HCERTCHAINENGINE engine, PCCERT_CONTEXT cert, const std::string& host_name) {
  char server_auth[] = szOID_PKIX_KP_SERVER_AUTH;
  LPSTR usages[] = {server_auth};
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  para.RequestedUsage.Usage.cUsageIdentifier = 1;
  para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  if (!CertGetCertificateChain(engine, cert, nullptr, cert->hCertStore, &para, 0, nullptr, &chain) || !chain)
    return false;

  std::wstring host = to_utf16(host_name);
  HTTPSPolicyCallbackData ssl{};
  ssl.cbStruct = sizeof ssl;
  ssl.dwAuthType = AUTHTYPE_SERVER;
  ssl.fdwChecks = 0;
  ssl.pwszServerName = host.data();
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof policy;
  policy.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  bool ok = CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status) &&
            status.dwError == 0 &&
            // Some implementations let a partial chain pass the policy: the chain's own
            // trust status must be clean as well.
            chain->TrustStatus.dwErrorStatus == CERT_TRUST_NO_ERROR;
  CertFreeCertificateChain(chain);
  return ok;
}

}  // namespace

bool check_pinned_root(HINTERNET request, const std::string& host_name) {
  PCCERT_CONTEXT cert = nullptr;
  DWORD size = sizeof cert;
  if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &cert, &size) || !cert) return false;
  HCERTCHAINENGINE engine = engine_for_current_root();
  bool ok = engine && chain_accepted(engine, cert, host_name);
  CertFreeCertificateContext(cert);
  return ok;
}

}  // namespace plat
