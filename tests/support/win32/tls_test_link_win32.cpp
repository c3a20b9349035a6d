// Under Wine the test servers are native Linux processes: Wine starts them like any
// program, and they talk to the test over loopback TCP.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <wincrypt.h>

#include <string>

#include "plat/win32/utf.h"
#include "support/tls_test_link.h"

namespace testsrv::link {

namespace {
// The one connection that send_bytes and read_exact share. It has no lock of its own; callers must
// take turns.
SOCKET control = INVALID_SOCKET;
}

bool start_server_process(const std::string& exe, const std::string& cert_base) {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return false;
  SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  // The port stays 0, so the system picks a free one; getsockname reads it back after bind for the
  // command line.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof addr;
  if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    closesocket(listener);
    return false;
  }
  // The result looks like "server" 50123 "certs", with both paths quoted because they may contain
  // spaces.
  std::wstring command = plat::to_utf16("\"" + exe + "\" " + std::to_string(ntohs(addr.sin_port)) + " \"" +
                                        cert_base + "\"");
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    closesocket(listener);
    return false;
  }
  // Closing the handles does not end the process.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  fd_set ready;
  FD_ZERO(&ready);
  FD_SET(listener, &ready);
  timeval wait{60, 0};
  // After 60 seconds without a connection control stays INVALID_SOCKET and the start counts as
  // failed.
  if (select(0, &ready, nullptr, nullptr, &wait) == 1) control = accept(listener, nullptr, nullptr);
  closesocket(listener);
  return control != INVALID_SOCKET;
}

bool send_bytes(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // send may take only part of the data, so the loop goes on from done.
    int n = send(control, bytes.data() + done, static_cast<int>(bytes.size() - done), 0);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// A connection closed before n bytes have arrived is a failure, though part of the buffer may
// already be filled.
bool read_exact(char* buffer, size_t n) {
  while (n > 0) {
    int got = recv(control, buffer, static_cast<int>(n), 0);
    if (got <= 0) return false;
    buffer += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

bool running_under_wine() {
  // Wine's ntdll exports this function, that of Windows does not.
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

std::string native_path(const std::string& local_path) {
  using UnixName = char*(CDECL*)(const wchar_t*);
  auto unix_name = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  // Without Wine's function the local path is already the native one.
  if (!unix_name) return local_path;
  std::wstring wide = plat::to_utf16(local_path);
  char* name = unix_name(wide.c_str());
  if (!name) return local_path;
  std::string out = name;
  // Wine allocates the name on the process heap and leaves freeing it to the caller.
  HeapFree(GetProcessHeap(), 0, name);
  return out;
}

void trust_system_ca(const std::string& ca_der, const std::string&) {
  HCERTSTORE root = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"ROOT");
  if (!root) return;
  // Replacing an existing entry lets repeated runs add the same CA again without an error.
  CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(ca_der.data()),
                                   static_cast<DWORD>(ca_der.size()), CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  CertCloseStore(root, 0);
}

}  // namespace testsrv::link
