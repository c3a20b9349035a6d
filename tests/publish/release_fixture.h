#pragma once
// A release folder, an updater stand-in and a site beside them, shared by the publish
// suites.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "plat/md5.h"
#include "support/temp_dir.h"
#include "tools/publish/publish.h"

// An updater stand-in: only its name and its version marker matter to the publisher.
// The key is put together at run time so that this test binary holds no marker.
inline std::string fake_updater(const std::string& version) {
  return std::string("MZ...") + "FNH_UPDATER" + "_VERSION=" + version + ";...";
}
// The same with the key set a build with these public keys (PEM texts) carries, as
// cmake/release_keys.cmake writes it.
inline std::string fake_keyed_updater(const std::string& version, const std::vector<std::string>& pems) {
  std::string set = std::string("FNH_RELEASE_KEY") + "_SET=" + std::to_string(pems.size()) + ";";
  for (const std::string& pem : pems) set += pem;
  return fake_updater(version) + set + std::string(1, '\0') + "...";
}

struct Release {
  TempDir dir;
  std::filesystem::path game = std::filesystem::path(dir.path) / "release";
  std::filesystem::path out = std::filesystem::path(dir.path) / "site";
  std::filesystem::path updater = std::filesystem::path(dir.path) / "bin" / "FNH_Updater";

  Release() {
    put_updater("2.2.2");
    put("Fernhollow.x86_64", "#!/bin/sh\necho game\n");
  }
  void put(const std::string& rel, const std::string& bytes) {
    std::filesystem::create_directories((game / rel).parent_path());
    ASSERT_TRUE(write_file((game / rel).string(), bytes)) << rel;
  }
  void put_updater(const std::string& version) { put_updater_bytes(fake_updater(version)); }
  void put_updater_bytes(const std::string& bytes) {
    std::filesystem::create_directories(updater.parent_path());
    ASSERT_TRUE(write_file(updater.string(), bytes));
  }
  publish::PublishRequest request(bool windows_names = true) const { return {game, updater, out, publish::NameRules{windows_names}}; }
  publish::PublishReport publish(bool windows_names = true) const { return publish::publish_release(request(windows_names)); }
  std::string site(const std::string& rel) const { return read_file((out / rel).string()); }
};

inline std::string md5_of(const std::string& bytes) {
  plat::Md5 md5;
  md5.update(bytes.data(), bytes.size());
  return md5.finish_hex();
}

inline std::string joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  return all;
}

// Every entry under a folder: a file's bytes, "<folder>" for a folder, "<link> target"
// for a link; what diff -r would compare.
inline std::map<std::string, std::string> folder_snapshot(const std::filesystem::path& top) {
  std::map<std::string, std::string> entries;
  std::error_code ec;
  if (!std::filesystem::exists(top, ec)) return entries;
  for (const std::filesystem::directory_entry& entry : std::filesystem::recursive_directory_iterator(top)) {
    std::string rel = std::filesystem::relative(entry.path(), top).generic_string();
    if (entry.is_symlink())
      entries[rel] = "<link> " + std::filesystem::read_symlink(entry.path()).string();
    else if (entry.is_directory())
      entries[rel] = "<folder>";
    else
      entries[rel] = read_file(entry.path().string());
  }
  return entries;
}

// Runs a shell command line, its standard output and error into output; the exit status.
inline int run_command(const std::string& command_line, std::string& output, const std::string& output_file) {
  int status = std::system((command_line + " >'" + output_file + "' 2>&1").c_str());
  output = read_file(output_file);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
