// Makes the bench's certificate authority part of the system trust, so that the driver
// under Wine accepts the local nginx: fnh_trust_ca CA.der (the Windows build keeps it in
// the prefix's certificate store; natively it only names the file to this process).
#include <fstream>
#include <iterator>
#include <string>

#include "support/tls_test_link.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::ifstream in(argv[1], std::ios::binary);
  std::string der((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (der.empty()) return 1;
  testsrv::link::trust_system_ca(der, argv[1]);
  return 0;
}
