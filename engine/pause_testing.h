#pragma once
// Test hooks of the run's pauses. The program itself sets them only to hold its commits
// for FNH_TEST_COMMIT_HOLD_MS, which the kill tests give it.
#include "engine/pause.h"

namespace engine {

// The pauses of every run from now on; RunPauses{} restores real sleeps.
void set_run_pauses_for_testing(const RunPauses& pauses);

// Changes some of them: edit is given the pauses set now.
template <class Edit>
void change_run_pauses_for_testing(Edit edit) {
  RunPauses pauses = run_pauses();
  edit(pauses);
  set_run_pauses_for_testing(pauses);
}

}  // namespace engine
