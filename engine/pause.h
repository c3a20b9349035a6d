#pragma once
#include <cstdint>

#include "core/options.h"
#include "plat/time.h"

namespace engine {

// One of the run's pauses: the test seam when one is set, else a real sleep.
inline void engine_pause(core::PauseFunction seam, uint32_t ms) {
  if (seam)
    seam(ms);
  else
    plat::sleep_ms(ms);
}

}  // namespace engine
