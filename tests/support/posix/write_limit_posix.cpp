#include <csignal>
#include <sys/resource.h>

#include "support/write_limit.h"

WriteLimit::WriteLimit(uint64_t bytes) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) return;
  previous = limit.rlim_cur;
  // The write should fail with EFBIG, not end the process.
  std::signal(SIGXFSZ, SIG_IGN);
  limit.rlim_cur = bytes;
  active = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

WriteLimit::~WriteLimit() {
  if (!active) return;
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = previous;
  ::setrlimit(RLIMIT_FSIZE, &limit);
}
