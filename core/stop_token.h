#pragma once
// The request to stop a run, handed as a value to every call that can wait.
#include <atomic>

namespace core {

// A view of one stop flag: its owner (the worker) sets the flag, every holder of a token
// sees it. A default token never stops.
class StopToken {
 public:
  StopToken() = default;
  explicit StopToken(const std::atomic<bool>& flag) : flag_(&flag) {}
  bool stop_requested() const { return flag_ != nullptr && flag_->load(); }

 private:
  const std::atomic<bool>* flag_ = nullptr;
};

}  // namespace core
