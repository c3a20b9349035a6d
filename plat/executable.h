#pragma once
// What a downloaded executable needs before it can be started.
#include <string>

#include "plat/error.h"

namespace plat {

// Gives path the permissions that let it be started like model (the running
// executable). Downloaded files are created as plain data; on systems where running a
// file needs a permission, a downloaded executable must get it before it is started.
Result<void> make_executable_like(const std::string& path, const std::string& model);

}  // namespace plat
