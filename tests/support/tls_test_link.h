#pragma once
// The platform half of the test server client: starting the native server process,
// the control connection, path conversion and trusting the test CA.
#include <cstddef>
#include <string>

namespace testsrv::link {

// Starts exe with a control port and cert_base, and waits for it to connect.
bool start_server_process(const std::string& exe, const std::string& cert_base);
bool send_bytes(const std::string& bytes);
bool read_exact(char* buffer, size_t n);

// The path the native servers see for a local path of this platform.
std::string native_path(const std::string& local_path);

bool running_under_wine();

// Makes the CA part of the system trust of this process.
void trust_system_ca(const std::string& ca_der, const std::string& ca_pem_path);

}  // namespace testsrv::link
