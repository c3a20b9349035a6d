#pragma once
// The worker's test hook: a test starts from no stop request, as a run does.

namespace engine {

// Clears the stop request without starting a run.
void clear_stop_request_for_testing();

}  // namespace engine
