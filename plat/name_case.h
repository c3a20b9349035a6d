#pragma once
// Letter case as Windows' file systems compare names, on every platform: the studio's
// tool judges a Windows release on Linux by the same rule a Windows player's disk applies.
#include <string>

namespace plat {

// The UTF-8 name with every letter of the Basic Multilingual Plane replaced by its simple
// (one-to-one) uppercase mapping, as NTFS's table upper-cases UTF-16 units: "σ" and "ς"
// both become "Σ", "µ" (micro) and "μ" become "Μ", while "İ" stays apart from "i" and
// the Kelvin sign from "k". Bytes that are not UTF-8 and letters beyond the plane are
// kept as they are.
std::string windows_upper_case(const std::string& name);

}  // namespace plat
