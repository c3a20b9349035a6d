// The patch's two local passes on their own, for bench/patch/run_patch_bench.sh:
//   fnh_patch_tool describe FILE LIST   the block list fnh-publish writes for FILE
//   fnh_patch_tool match LIST OLD       the search of the list's blocks in OLD and the
//                                       plan that follows; prints what it would fetch
#include <cstdio>
#include <string>

#include "engine/block_list.h"
#include "engine/block_list_file.h"
#include "engine/block_match.h"
#include "engine/patch_plan.h"

namespace {

bool read_all(const char* path, std::string& out) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  char buffer[65536];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) out.append(buffer, n);
  std::fclose(file);
  return true;
}

int describe(const char* file, const char* out) {
  engine::BlockList list;
  if (!engine::describe_blocks(file, engine::PATCH_BLOCK_SIZE, list, core::StopToken())) return 1;
  std::string text = engine::write_block_list(list);
  std::FILE* f = std::fopen(out, "wb");
  if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) return 1;
  std::printf("%zu blocks, %zu bytes\n", list.blocks.size(), text.size());
  return 0;
}

int match(const char* list_path, const char* old) {
  std::string text;
  if (!read_all(list_path, text) || text.find("\nsize ") == std::string::npos) return 1;
  // The list vouches for itself here: the tool has no file list to hold it to.
  unsigned long long size = std::stoull(text.substr(text.find("\nsize ") + 6));
  std::string md5 = text.substr(text.find("\nmd5 ") + 5, 32);
  core::Result<engine::BlockList, std::string> parsed = engine::parse_block_list(text, size, md5, "");
  if (!parsed) {
    std::fprintf(stderr, "%s\n", parsed.error().c_str());
    return 1;
  }
  const engine::BlockList& list = *parsed;
  engine::BlockMatch found = engine::match_blocks(list, old, core::StopToken());
  if (!found.complete) return 1;
  engine::PatchPlan plan = engine::plan_patch(list.size, list.block_size, found.found);
  std::printf("found %llu of %zu blocks; fetch %llu bytes in %llu ranges%s\n",
              static_cast<unsigned long long>(found.found_blocks), list.blocks.size(),
              static_cast<unsigned long long>(plan.fetch_bytes), static_cast<unsigned long long>(plan.fetch_requests),
              plan.whole ? " (whole download)" : "");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "describe") return describe(argv[2], argv[3]);
  if (argc == 4 && std::string(argv[1]) == "match") return match(argv[2], argv[3]);
  std::fprintf(stderr, "usage: %s describe FILE LIST | match LIST OLD\n", argv[0]);
  return 2;
}
