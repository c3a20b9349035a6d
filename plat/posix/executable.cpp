/*
 * Copies a model file's permission bits onto another file.
 */
#include "plat/executable.h"

#include <sys/stat.h>

#include <cerrno>

namespace plat {

Result<void> make_executable_like(const std::string& path, const std::string& model) {
  struct stat st;
  mode_t mode = 0755;
  // A model of 0640 gives 0740; if stat fails, 0755 stays.
  if (::stat(model.c_str(), &st) == 0) mode = (st.st_mode & 07777) | S_IXUSR;
  if (::chmod(path.c_str(), mode) == 0) return {};
  return system_error(static_cast<uint32_t>(errno));
}

}  // namespace plat
