#pragma once
// A moment in local calendar time, as the session log stamps it.

namespace core {

// A moment in local calendar time, as the session log stamps it.
struct LocalTime {
  int year, month, day, hour, minute, second;
  // Local time minus UTC at that moment (daylight saving included), in minutes.
  int utc_offset_minutes = 0;
};

}  // namespace core
