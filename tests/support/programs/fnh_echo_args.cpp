// Writes its working folder and its arguments, one per line, into the file named by
// its first argument, so tests can see exactly what a started process received.
#include <cstdio>
#include <filesystem>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string tmp = std::string(argv[1]) + ".part";
  std::FILE* out = std::fopen(tmp.c_str(), "wb");
  if (!out) return 1;
  std::fprintf(out, "%s\n", std::filesystem::current_path().string().c_str());
  for (int i = 2; i < argc; ++i) std::fprintf(out, "%s\n", argv[i]);
  std::fclose(out);
  std::rename(tmp.c_str(), argv[1]);
  return 0;
}
