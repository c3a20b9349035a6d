#pragma once
// Why a step of a publish cannot be done (the line fnh-publish reports for it), and the
// answer of a step that can fail: its value, or that failure.
#include <string>

#include "core/result.h"

namespace publish {

struct Failure {
  std::string text;
};

template <typename T>
using Result = core::Result<T, Failure>;

}  // namespace publish
