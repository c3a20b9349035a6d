#pragma once

namespace core {

// A moment in local calendar time, as the session log stamps it.
struct LocalTime {
  int year, month, day, hour, minute, second;
};

}  // namespace core
