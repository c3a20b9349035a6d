#include "plat/executable.h"

namespace plat {

// Any file named .exe can be started; nothing to give.
Result<void> make_executable_like(const std::string&, const std::string&) { return {}; }

}  // namespace plat
