// The floor under the Windows build's download speed: one GET read to nowhere through
// WinHTTP alone, the way the updater's client reads (WinHttpQueryDataAvailable, then
// WinHttpReadData of what it said), without the updater's sink, file or digest. Under
// Wine this is what any WinHTTP client gets; run_wine_bench.sh prints it beside curl.
// Usage: fnh_winhttp_read.exe HOST PORT PATH  (the server's root must be trusted).
// Prints the seconds taken, the bytes and the number of reads; exits 1 on a failure.
#include <windows.h>
#include <winhttp.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr DWORD BUFFER_SIZE = 262144;

struct Handle {
  HINTERNET h = nullptr;
  ~Handle() {
    if (h) WinHttpCloseHandle(h);
  }
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: fnh_winhttp_read HOST PORT PATH\n");
    return 2;
  }
  Handle session, connection, request;
  session.h = WinHttpOpen(L"fnh-winhttp-read", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                          WINHTTP_NO_PROXY_BYPASS, 0);
  if (session.h)
    connection.h = WinHttpConnect(session.h, argv[1], static_cast<INTERNET_PORT>(std::wcstoul(argv[2], nullptr, 10)), 0);
  if (connection.h)
    request.h = WinHttpOpenRequest(connection.h, L"GET", argv[3], nullptr, WINHTTP_NO_REFERER,
                                   WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE);
  if (!request.h || !WinHttpSendRequest(request.h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
      !WinHttpReceiveResponse(request.h, nullptr)) {
    std::fprintf(stderr, "request failed: %lu\n", static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[BUFFER_SIZE]);
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  unsigned long long bytes = 0, reads = 0;
  for (;;) {
    DWORD available = 0, got = 0;
    if (!WinHttpQueryDataAvailable(request.h, &available)) return 1;
    if (available == 0) break;
    if (!WinHttpReadData(request.h, buffer.get(), available < BUFFER_SIZE ? available : BUFFER_SIZE, &got)) return 1;
    bytes += got;
    reads += 1;
  }
  QueryPerformanceCounter(&end);
  std::printf("%.3f s, %llu bytes, %llu reads\n",
              static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart), bytes,
              reads);
  return 0;
}
