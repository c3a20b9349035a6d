#include "app/instance_name.h"

#include "plat/files.h"

namespace app {

std::string instance_mutex_name(const std::string& game_dir) {
  std::string name = INSTANCE_MUTEX_PREFIX;
  for (char c : game_dir) {
    // "C:\Fnh" ends as the prefix and "c__fnh".
    if (c == '/' || c == ':' || c == '\\') {
      name += '_';
    } else if (c >= 'A' && c <= 'Z') {
      name += static_cast<char>(c - 'A' + 'a');
    } else {
      name += c;
    }
  }
  return name;
}

std::string instance_folder(const std::string& game_dir) {
  std::string identity = plat::folder_identity(game_dir);
  return identity.empty() ? game_dir : identity;
}

std::string folder_held_text(const std::string& game_dir) {
  return "Another updater is already updating " + game_dir + ": nothing was done.";
}

}  // namespace app
