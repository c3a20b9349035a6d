// Stands in for a running game: copied into a game folder under the game's executable
// name, it holds the named files open (as a game holds its data) until a stop file
// appears. Arguments: stop file, ready file (written once the files are open), files.
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::vector<std::FILE*> held;
  for (int i = 3; i < argc; ++i) {
    if (std::FILE* f = std::fopen(argv[i], "rb")) held.push_back(f);
  }
  if (std::FILE* ready = std::fopen(argv[2], "wb")) std::fclose(ready);
  auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  while (std::chrono::steady_clock::now() < give_up) {
    if (std::FILE* stop = std::fopen(argv[1], "rb")) {
      std::fclose(stop);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (std::FILE* f : held) std::fclose(f);
  return 0;
}
