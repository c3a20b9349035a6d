#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>
#include <system_error>

#include "core/strings.h"
#include "engine/signed_release.h"
#include "tools/publish/block_lists.h"
#include "tools/publish/publish.h"
#include "tools/publish/site_files.h"

namespace publish {

namespace fs = std::filesystem;

namespace {

const std::string SIGNED_RELEASE_SITE_PATH = std::string("dat/") + engine::SIGNED_RELEASE_NAME;

// A staged file and the site path it is renamed to.
struct Move {
  fs::path staged;
  std::string site_path;
};

// What a published file, or one of the lists, puts into the site: its data file and
// its checksum text, renamed one right after the other.
struct Group {
  std::string site_path;
  std::vector<Move> moves;
  const PlannedFile* file = nullptr;  // none for the lists
};

// How to take back one change to the site: the previous file kept as a hard link in
// the staging folder, or nothing when the target was new; or a folder that was made.
struct Undo {
  fs::path target;
  fs::path backup;
  bool folder = false;
};

struct Writer {
  const PublishPlan& plan;
  const WriteStepHook& before_step;
  PublishReport& report;
  fs::path staging;
  size_t step = 0, total = 0;
  int next_name = 0;
  std::vector<Group> groups;
  std::vector<Undo> undo;
};

void next_step(Writer& w) {
  if (w.before_step) w.before_step(w.step, w.total);
  ++w.step;
}

fs::path staged_name(Writer& w, const char* kind) { return w.staging / (kind + std::to_string(w.next_name++)); }

// The groups a plan writes, in the order they go into place: the data files, the two
// executables, the manifest, the list. Nothing is staged yet.
std::vector<Group> planned_groups(const PublishPlan& plan) {
  std::vector<Group> groups;
  for (const PlannedFile& file : plan.files) {
    if (file.change == Change::Same) continue;
    Group group{file.site_path, {}, &file};
    if (!file.data_same) group.moves.push_back({{}, file.site_path});
    if (!file.text_same) group.moves.push_back({{}, file.site_path + ".md5"});
    groups.push_back(group);
  }
  if (!plan.manifest_same) groups.push_back({"dat/filelist.md5", {{{}, "dat/filelist.md5"}}, nullptr});
  if (!plan.list_same) groups.push_back({"dat/filelist.txt", {{{}, "dat/filelist.txt"}}, nullptr});
  // The signed release names everything above, so it goes into place after all of it.
  if (!plan.signed_release.empty()) groups.push_back({SIGNED_RELEASE_SITE_PATH, {{{}, SIGNED_RELEASE_SITE_PATH}}, nullptr});
  return groups;
}

// A cache in front of the site (a CDN's edge) revalidates a URL by its ETag or its
// Last-Modified, which servers make of the file's size and its modification second: a new
// copy of the same size written in the same second as the copy it replaces would be taken
// for it, and the old bytes served on. The new copy is dated at least a second later.
void date_after_previous(const fs::path& staged, const fs::path& previous) {
  std::error_code ec;
  fs::file_time_type before = fs::last_write_time(previous, ec);
  if (ec) return;
  fs::file_time_type now = fs::last_write_time(staged, ec);
  if (ec) return;
  auto second = [](fs::file_time_type t) { return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()); };
  if (second(now) > second(before)) return;
  fs::last_write_time(staged, fs::file_time_type(second(before) + std::chrono::seconds(1)), ec);
}

// Writes one move's bytes into the staging folder. A source whose bytes are no longer
// the ones that were checked stops the publish: its checksum would describe other bytes.
bool stage_move(Writer& w, const Group& group, Move& move) {
  next_step(w);
  const PublishPlan& plan = w.plan;
  const PlannedFile* file = group.file;
  Result<void> staged;
  if (file && move.site_path == file->site_path) {
    move.staged = staged_name(w, "data-");
    Result<std::string> md5 = stage_copy(file->source, move.staged);
    if (!md5) {
      staged = md5.error();
    } else if (*md5 != file->md5) {
      staged = Failure{file->site_path + ": " + file->source.string() +
                       " changed while it was being published; publish again"};
      std::error_code ec;
      fs::remove(move.staged, ec);
    }
  } else {
    move.staged = staged_name(w, "text-");
    const std::string& bytes = file                                        ? file->text
                               : move.site_path == "dat/filelist.md5"      ? plan.manifest
                               : move.site_path == SIGNED_RELEASE_SITE_PATH ? plan.signed_release
                                                                           : plan.list;
    staged = stage_bytes(move.staged, bytes);
  }
  if (staged) date_after_previous(move.staged, plan.request.out / move.site_path);
  if (!staged) w.report.errors.push_back(staged.error().text);
  return staged.ok();
}

// The first folder of target's parents that does not exist yet, if any.
fs::path first_missing_folder(const fs::path& top, const fs::path& target) {
  fs::path missing;
  std::error_code ec;
  for (fs::path at = target.parent_path(); at != top && !fs::exists(at, ec); at = at.parent_path()) missing = at;
  return missing;
}

bool commit_move(Writer& w, const Move& move) {
  next_step(w);
  const fs::path& out = w.plan.request.out;
  fs::path target = out / move.site_path;
  std::error_code ec;
  fs::path missing = first_missing_folder(out, target);
  if (!missing.empty()) {
    fs::create_directories(target.parent_path(), ec);
    if (ec) {
      w.report.errors.push_back("cannot make the folder " + target.parent_path().string() + ": " + ec.message());
      return false;
    }
    w.undo.push_back({missing, {}, true});
  }
  fs::file_status status = fs::symlink_status(target, ec);
  if (fs::is_directory(status)) {
    w.report.errors.push_back("cannot write " + target.string() + ": the site holds a folder there now");
    return false;
  }
  fs::path backup;
  if (fs::exists(status)) {
    backup = staged_name(w, "old-");
    fs::create_hard_link(target, backup, ec);
    if (ec) {
      w.report.errors.push_back("cannot keep the previous " + target.string() + " to put it back: " + ec.message());
      return false;
    }
  }
  fs::rename(move.staged, target, ec);
  if (ec) {
    w.report.errors.push_back("cannot write " + target.string() + ": " + ec.message());
    return false;
  }
  w.undo.push_back({target, backup, false});
  return true;
}

// Takes back every change so far, newest first; names what could not be put back.
void roll_back(Writer& w) {
  w.report.site_touched = false;
  for (auto it = w.undo.rbegin(); it != w.undo.rend(); ++it) {
    std::error_code ec;
    if (it->folder)
      fs::remove(it->target, ec);
    else if (!it->backup.empty())
      fs::rename(it->backup, it->target, ec);
    else
      fs::remove(it->target, ec);
    if (!ec && !it->folder) ++w.report.put_back;
    if (ec) {
      w.report.errors.push_back("cannot put back " + it->target.string() + ": " + ec.message());
      std::string site_path = it->target.lexically_relative(w.plan.request.out).generic_string();
      w.report.published.push_back(site_path);
      w.report.site_touched = true;
    }
  }
  w.undo.clear();
}

void remove_file(Writer& w, const fs::path& path) {
  std::error_code ec;
  if (!fs::remove(path, ec) && ec) w.report.warnings.push_back("cannot remove " + path.string() + ": " + ec.message());
}

// Files the new list no longer names go once it is in place, then their folders as
// long as they are empty. A file left behind is only clutter: no list names it.
void remove_unlisted(Writer& w) {
  fs::path dat = w.plan.request.out / "dat";
  for (const PlannedRemoval& removal : w.plan.removals) {
    next_step(w);
    fs::path data = w.plan.request.out / removal.site_path;
    if (removal.with_data) remove_file(w, data);
    if (removal.with_text) remove_file(w, data.string() + ".md5");
    std::error_code ec;
    for (fs::path folder = data.parent_path(); folder != dat && fs::is_empty(folder, ec) && !ec;
         folder = folder.parent_path())
      fs::remove(folder, ec);
    ++w.report.removed;
  }
}

bool stage_all(Writer& w) {
  for (Group& group : w.groups)
    for (Move& move : group.moves)
      if (!stage_move(w, group, move)) return false;
  return true;
}

// Makes the renames into each folder durable; false (the error reported) when the
// system refused.
bool sync_folders(Writer& w, std::set<fs::path>& folders) {
  for (const fs::path& folder : folders) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool synced = fd >= 0 && ::fsync(fd) == 0;
    int e = errno;
    if (fd >= 0) ::close(fd);
    if (!synced) {
      w.report.errors.push_back("cannot sync the folder " + folder.string() + ": " + std::strerror(e));
      return false;
    }
  }
  folders.clear();
  return true;
}

// A power cut keeps only what reached the disk, and may keep a later rename without an
// earlier one: the renames of the files (and the folders made for them) are synced
// before the manifest, the list and the signed release, which name them, go into place,
// and each of those before the next.
bool commit_all(Writer& w) {
  const fs::path& out = w.plan.request.out;
  std::set<fs::path> touched;
  for (const Group& group : w.groups) {
    if (!group.file && !sync_folders(w, touched)) return false;
    for (const Move& move : group.moves) {
      if (!commit_move(w, move)) return false;
      for (fs::path folder = (out / move.site_path).parent_path(); folder != out.parent_path() && !folder.empty();
           folder = folder.parent_path()) {
        touched.insert(folder);
        if (folder == out) break;
      }
    }
    w.report.site_touched = true;
  }
  return sync_folders(w, touched);
}

void fill_counts(const PublishPlan& plan, PublishReport& report) {
  PlanCounts counts = plan_counts(plan);
  report.warnings = plan.warnings;
  report.updater_version = plan.updater_version;
  report.files = counts.files;
  report.bytes = counts.bytes;
  report.changed = counts.added + counts.changed;
}

// Only one publish may write a site at a time: a second one would take the first one's
// staged files away. The lock is on the site's folder itself, so it writes nothing.
int lock_site(const fs::path& out, PublishReport& report) {
  int fd = ::open(out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    report.errors.push_back(out.string() + ": cannot be opened: " + std::strerror(errno));
    return -1;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    report.errors.push_back(out.string() + ": another fnh-publish is writing this site");
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

PublishReport write_publish(const PublishPlan& plan, const WriteStepHook& before_step) {
  PublishReport report;
  fill_counts(plan, report);
  Writer w{plan, before_step, report, plan.request.out / ".fnh-publish-tmp", 0, 0, 0, {}, {}};
  w.groups = planned_groups(plan);
  size_t moves = 0;
  for (const Group& group : w.groups) moves += group.moves.size();
  w.total = 2 * moves + plan.removals.size();
  for (const Group& group : w.groups) report.not_published.push_back(group.site_path);

  std::error_code ec;
  fs::create_directories(plan.request.out, ec);
  int lock = ec ? -1 : lock_site(plan.request.out, report);
  if (ec) report.errors.push_back(plan.request.out.string() + ": cannot be written: " + ec.message());
  if (lock < 0) return report;
  fs::remove_all(w.staging, ec);  // left by a publish that was killed
  fs::create_directory(w.staging, ec);
  if (ec) report.errors.push_back(w.staging.string() + ": cannot be written: " + ec.message());

  // Block lists go in first: named by their file's content, they stand for nothing
  // until the new list names that content.
  bool ok = !ec && stage_all(w) && publish::write_block_lists(plan, w.staging, report.errors);
  if (ok && !commit_all(w)) {
    roll_back(w);
    ok = false;
  }
  if (ok) {
    report.published.swap(report.not_published);
    w.undo.clear();
    remove_unlisted(w);
    publish::remove_unreferenced_block_lists(plan, report.warnings);
  }
  fs::remove_all(w.staging, ec);
  if (!ok && !plan.site_existed) fs::remove(plan.request.out, ec);  // only if still empty
  ::close(lock);
  report.ok = ok;
  return report;
}

}  // namespace publish
