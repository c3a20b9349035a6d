// Makes a test certificate authority trusted by the programs of this Wine prefix, as a
// player's machine trusts a public one: the DER certificate named by the first argument goes
// into the current user's ROOT store (kept in the prefix). Exit code 0 on success.
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <vector>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  std::FILE* in = _wfopen(argv[1], L"rb");
  if (!in) return 1;
  std::vector<unsigned char> der;
  unsigned char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) der.insert(der.end(), buffer, buffer + n);
  std::fclose(in);
  HCERTSTORE root = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"ROOT");
  if (!root) return 1;
  const BOOL added = CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, der.data(),
                                                      static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING,
                                                      nullptr);
  CertCloseStore(root, 0);
  return added ? 0 : 1;
}
