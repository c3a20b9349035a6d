/*
 * Copies a model file's permission bits to another file, adding owner execute.
 */
#include "plat/executable.h"

#include <sys/stat.h>

namespace plat {

bool make_executable_like(const std::string& path, const std::string& model) {
  struct stat st;
  mode_t mode = 0755;
  // A 0644 model gives 0744; if stat fails, 0755 stays.
  if (::stat(model.c_str(), &st) == 0) mode = (st.st_mode & 07777) | S_IXUSR;
  return ::chmod(path.c_str(), mode) == 0;
}

}  // namespace plat
