#pragma once
// A temporary folder for one test, removed with everything in it.
#include <string>
#include <vector>

// A fresh folder under the system's temporary folder, removed with everything in it
// when the object goes away.
struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // join_path(path, rel)
  std::string file(const std::string& rel) const;

  std::string path;
};

// Writes bytes to a file, creating or truncating it; false on failure.
bool write_file(const std::string& path, const std::string& bytes);
// The whole file, or empty when it cannot be read.
std::string read_file(const std::string& path);

// The text's lines, without their line feeds (nor a carriage return before one).
std::vector<std::string> lines_of(const std::string& text);
