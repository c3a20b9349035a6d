#pragma once
// Whole-buffer reads and writes on a connected POSIX socket: both ends of the test
// servers' control link use them.
#include <sys/socket.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

inline bool send_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

inline bool recv_exact(int fd, char* buffer, size_t n) {
  while (n > 0) {
    ssize_t got = recv(fd, buffer, n, 0);
    if (got <= 0) return false;
    buffer += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}
