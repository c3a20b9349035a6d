// Prints the MD5 of each file named on the command line, like md5sum.
#include <cstdio>

#include "plat/md5.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) std::printf("%s  %s\n", plat::md5_file(argv[i], core::StopToken()).value_or("").c_str(), argv[i]);
  return 0;
}
