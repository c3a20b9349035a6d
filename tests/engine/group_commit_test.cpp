// The group commit on its own, with real files: a batch lands whole, a file whose rename
// cannot go through holds none of its batch-mates back, and a flush the disk refuses
// fails only the files it names.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <vector>

#include "core/log.h"
#include "core/shared_state.h"
#include "engine/group_commit.h"
#include "engine/replace_file.h"
#include "plat/files.h"
#include "support/temp_dir.h"

using namespace core;
using namespace engine;

namespace {

struct Committed {
  std::atomic<int> calls{0};
  std::atomic<bool> ok{false};
};

struct GroupCommitTest : ::testing::Test {
  void SetUp() override {
    std::lock_guard<std::mutex> lock(state_mutex);
    shared_state = SharedState{};
  }

  // A verified download of name waiting for its commit: its temporary file written and open.
  CommitItem item(const std::string& name, Committed& result) {
    std::string tmp = dir.file(name + ".tmp");
    std::FILE* file = plat::open_file(tmp, "wb").value_or(nullptr);
    EXPECT_NE(file, nullptr);
    std::string bytes = "new " + name;
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    CommitItem out;
    out.tmp = tmp;
    out.target = dir.file(name);
    out.name = name;
    out.file = file;
    out.bytes = bytes.size();
    out.done = [&result](bool ok) {
      result.ok = ok;
      result.calls += 1;
    };
    return out;
  }

  int lines_starting(const std::string& prefix) {
    std::lock_guard<std::mutex> lock(state_mutex);
    int n = 0;
    for (const FeedLine& line : shared_state.feed) n += line.text.compare(0, prefix.size(), prefix) == 0;
    return n;
  }

  TempDir dir;
};

TEST_F(GroupCommitTest, EveryFileOfTheBatchLandsAndIsAnsweredOnce) {
  ASSERT_TRUE(write_file(dir.file("b"), "old b"));
  std::vector<Committed> results(5);
  {
    GroupCommit commit;
    for (int i = 0; i < 5; ++i) commit_later(commit, item(std::string(1, static_cast<char>('a' + i)), results[i]));
    close_group_commit(commit);
  }
  for (int i = 0; i < 5; ++i) {
    std::string name(1, static_cast<char>('a' + i));
    SCOPED_TRACE(name);
    EXPECT_EQ(results[i].calls.load(), 1);
    EXPECT_TRUE(results[i].ok.load());
    EXPECT_EQ(read_file(dir.file(name)), "new " + name);
    EXPECT_FALSE(plat::file_exists(dir.file(name + ".tmp")));
  }
}

TEST_F(GroupCommitTest, ARenameThatCannotGoThroughFailsAloneAndKeepsItsVerifiedFile) {
  // A folder where the file belongs: no wait moves it away.
  ASSERT_TRUE(plat::make_dir(dir.file("blocked")));
  ASSERT_TRUE(write_file(dir.file("blocked/inside"), "keeps the folder"));
  Committed first, blocked, last;
  GroupCommit commit;
  commit_later(commit, item("first", first));
  commit_later(commit, item("blocked", blocked));
  commit_later(commit, item("last", last));
  close_group_commit(commit);
  EXPECT_TRUE(first.ok.load());
  EXPECT_TRUE(last.ok.load());
  EXPECT_FALSE(blocked.ok.load());
  EXPECT_EQ(blocked.calls.load(), 1);
  EXPECT_EQ(lines_starting(FOLDER_IN_THE_WAY), 1);
  EXPECT_EQ(read_file(dir.file("blocked.tmp")), "new blocked");
  EXPECT_EQ(read_file(dir.file("last")), "new last");
}

// The disk refuses the flush of every file of an even length, whichever batch it is in.
void refuse_even_lengths(const std::vector<std::FILE*>& files, std::vector<uint32_t>& errors) {
  std::vector<plat::Result<void>> flushed = plat::flush_files(files);
  errors.assign(files.size(), 0);
  for (size_t i = 0; i < files.size(); ++i) {
    if (!flushed[i]) errors[i] = flushed[i].error().code;
    if (std::ftell(files[i]) % 2 == 0) errors[i] = 5;
  }
}

TEST_F(GroupCommitTest, ARefusedFlushFailsItsFilesAndRemovesWhatMayNotBeOnDisk) {
  ASSERT_TRUE(write_file(dir.file("bb"), "old bb"));
  Committed a, bb;
  {
    GroupCommit commit;
    commit.pauses.commit_flush = refuse_even_lengths;
    commit_later(commit, item("a", a));
    commit_later(commit, item("bb", bb));
    close_group_commit(commit);
  }
  EXPECT_TRUE(a.ok.load());
  EXPECT_FALSE(bb.ok.load());
  EXPECT_EQ(lines_starting("  bb: disk write failed while flushing: "), 1);
  EXPECT_EQ(read_file(dir.file("bb")), "old bb");
  EXPECT_FALSE(plat::file_exists(dir.file("bb.tmp")));
  EXPECT_EQ(read_file(dir.file("a")), "new a");
}

}  // namespace
