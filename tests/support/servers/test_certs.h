#pragma once
// Certificates for the test servers, made on first use and kept in a folder of the
// build tree. Nothing here is secret: keys are generated on the machine.
#include <string>

namespace certs {

// Folder names of the server certificates; each holds chain.pem (leaf first, then
// its intermediate) and the shared key.pem.
inline const char* const KINDS[] = {"good",   "expired",           "wrongname",           "noserverusage",
                                    "pinned", "pinned_wrongname", "pinned_noserverusage", "pinned_expired",
                                    "otherca"};

struct Paths {
  std::string dir;
  std::string trusted_ca_pem;
  std::string trusted_ca_der;
  std::string pinned_root_der;
  std::string key_pem;
  std::string chain_pem(const std::string& kind) const { return dir + "/" + kind + ".chain.pem"; }
};

// Creates the certificates under base (once; other processes wait for the first).
// Empty dir on failure, with the reason on stderr.
Paths ensure_certificates(const std::string& base);

}  // namespace certs
