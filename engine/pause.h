#pragma once
// The run's pauses: real sleeps, unless a test put its hooks in their place
// (engine/pause_testing.h).
#include <cstdint>
#include <cstdio>
#include <vector>

#include "plat/time.h"

namespace engine {

// A pause of ms milliseconds.
using PauseFunction = void (*)(uint32_t ms);

// What a test records or holds instead of the run's pauses. The program leaves them null,
// which means a real sleep (and no hold).
struct RunPauses {
  PauseFunction download_retry = nullptr;  // between two attempts of one download
  PauseFunction file_list_pass = nullptr;  // between two passes over the hosts
  PauseFunction md5_retry = nullptr;       // between two attempts at one checksum text
  void (*before_write)() = nullptr;        // on a download's writer thread, before each block
  // Makes a batch of verified downloads durable in place of plat::flush_files: a test
  // puts a failing flush here. errors[i] is 0 or the error number for files[i].
  void (*commit_flush)(const std::vector<std::FILE*>& files, std::vector<uint32_t>& errors) = nullptr;
  // Held after a commit's flush and after each of its renames, so that a kill test lands
  // inside the commit (0: not held).
  uint32_t commit_hold_ms = 0;
};

// The pauses of a run starting now: a copy, safe on any thread.
RunPauses run_pauses();

// One of the run's pauses: the test's hook when one is set, else a real sleep.
inline void engine_pause(PauseFunction seam, uint32_t ms) {
  if (seam)
    seam(ms);
  else
    plat::sleep_ms(ms);
}

}  // namespace engine
