#include "app/instance_name.h"

std::string instance_mutex_name(const std::string& game_dir) {
  std::string name = INSTANCE_MUTEX_PREFIX;
  for (char c : game_dir) {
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
