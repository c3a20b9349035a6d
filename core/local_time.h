#pragma once

// A moment in local calendar time, as the session log stamps it.
struct LocalTime {
  int year, month, day, hour, minute, second;
};
