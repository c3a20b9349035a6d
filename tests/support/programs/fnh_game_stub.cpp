// Stands in for the running game: a process with the game's executable name. It writes
// "started" into its working folder, runs until a file "stop" appears there (or a
// minute has passed), and writes "exited" on its way out.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace {

void mark(const char* name) {
  std::string part = std::string(name) + ".part";
  std::FILE* f = std::fopen(part.c_str(), "wb");
  if (!f) return;
  std::fputs(std::filesystem::current_path().string().c_str(), f);
  std::fclose(f);
  std::rename(part.c_str(), name);
}

}  // namespace

int main() {
  mark("started");
  for (int i = 0; i < 3000 && !std::filesystem::exists("stop"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  mark("exited");
  return 0;
}
