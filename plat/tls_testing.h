#pragma once
// Test hooks of the TLS trust: the program itself never calls these.
#include <cstddef>

namespace plat {

// Makes der (kept by the caller for as long as it is used) the only root of the
// pinned check instead of PINNED_ROOT; null restores PINNED_ROOT. Call it while
// no request is running.
void set_pinned_root_for_testing(const unsigned char* der, size_t size);

}  // namespace plat
