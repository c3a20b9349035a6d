#include "engine/download.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "core/log.h"
#include "core/shared_state.h"
#include "core/strings.h"
#include "engine/block_list.h"
#include "engine/block_match.h"
#include "engine/group_commit.h"
#include "engine/patch_plan.h"
#include "engine/pause.h"
#include "engine/progress_text.h"
#include "engine/replace_file.h"
#include "engine/speed_estimate.h"
#include "engine/write_pipeline.h"
#include "plat/files.h"
#include "plat/http_common.h"
#include "plat/md5.h"
#include "plat/sha256.h"
#include "plat/time.h"
#include "plat/tls.h"

namespace engine {

namespace {

// Everything one download_file call keeps between its attempts, beside the request it
// carries out.
struct Download {
  plat::Session& session;
  const core::RunContext& context;
  const DownloadRequest& request;
  std::string tmp;
  bool oversized = false;
  // Bytes of an earlier run's leftover: in the counter, not in the arrived counter.
  uint64_t kept = 0;
  // The temporary file with its writer and hasher.
  std::unique_ptr<WritePipeline> pipe{};
  // With a group commit: the temporary file, written whole and still open, for the commit.
  std::FILE* finished_file = nullptr;
  // Bytes handed to the pipeline: once it has drained, the bytes in the temporary file.
  uint64_t written = 0;
  uint64_t total = 0;
  bool write_ok = true;
  // The download goes on from an earlier run's leftover; requests made so far.
  bool continued = false;
  int32_t requests = 0;
  // The digest the body was accepted with.
  std::string accepted_md5{};
  // The request's second digest is asked for once per download.
  bool second_digest_asked = false;
  // Ranges are asked for until a server shows it cannot serve them.
  bool whole_mode = false;
  int32_t attempts = 0;
  // Failed attempts in a row that brought no byte.
  int32_t stall = 0;
  // Per attempt: the bytes held before it, and the detail line of a download without
  // a counter.
  uint64_t attempt_start = 0;
  uint64_t attempt_time = 0;
  SpeedEstimate rate = FILE_SPEED;
  uint64_t last_line_time = 0;
  // A finished patch: the bytes it fetched, its block list's included.
  uint64_t patch_fetched = 0;
};

// What an attempt leaves the download to do.
enum class Step {
  Again,     // ask for the next piece at once (no attempt spent)
  Complete,  // the whole body is there: verify it
  Failed,    // the attempt failed for reason; fatal ends the download
  Abandon,   // end at once without a line (cancelled, or a line is already logged)
};

struct Verdict {
  Step step;
  std::string reason;
  bool fatal;
};

Verdict next(Step step) { return Verdict{step, std::string(), false}; }
Verdict failure(std::string reason, bool fatal = false) { return Verdict{Step::Failed, std::move(reason), fatal}; }

bool stopped(const Download& d) { return d.context.stop.stop_requested(); }

void give_back(std::atomic<uint64_t>* counter, std::atomic<uint64_t>* arrived, uint64_t bytes, uint64_t kept) {
  if (counter && bytes) counter->fetch_sub(bytes);
  if (arrived && bytes > kept) arrived->fetch_sub(bytes - kept);
}

// Gives back everything this call put into the counters.
void counters_back(Download& d, uint64_t bytes) {
  give_back(d.request.counter, d.request.arrived, bytes, d.kept);
  d.kept = 0;
}

void count_kept(Download& d, uint64_t bytes) {
  d.kept = bytes;
  if (d.request.counter) d.request.counter->fetch_add(bytes);
}

void log_cannot_write(const Download& d, const plat::Error& error) {
  std::string problem = error.kind == plat::ErrorKind::Folder  ? "a folder is in the way"
                        : error.kind == plat::ErrorKind::InUse ? "another download holds it"
                                                               : error.text();
  core::log_line("  cannot write " + d.tmp + ": " + problem, core::FeedColor::Bad);
}

void close_file(Download& d) {
  d.pipe.reset();
  if (d.finished_file) std::fclose(d.finished_file);
  d.finished_file = nullptr;
}

// The writing ends: with a group commit the file stays open for its flush, else it is
// closed here. False when a write or the close failed.
bool finish_writing(Download& d) {
  bool ok = false;
  if (d.request.commit) {
    d.finished_file = pipeline_release(*d.pipe);
    ok = d.finished_file != nullptr;
  } else {
    ok = pipeline_close(*d.pipe);
  }
  d.pipe.reset();
  return ok;
}

bool hand_over(Download& d);

// Folders between the data folder and the target are created as needed, so a fresh
// install of a nested tree works; elsewhere only the target's own folder.
void make_target_folders(const std::string& data_dir, const std::string& local_path) {
  size_t cut = local_path.find_last_of("/\\");
  if (cut == std::string::npos) return;
  std::string folder = local_path.substr(0, cut);
  size_t base = data_dir.size();
  bool below_data = !data_dir.empty() && folder.size() > base &&
                    folder.compare(0, base, data_dir) == 0 && (folder[base] == '/' || folder[base] == '\\');
  if (below_data) {
    for (size_t i = base + 1; i < folder.size(); ++i) {
      if (folder[i] == '/' || folder[i] == '\\') plat::make_dir(folder.substr(0, i));
    }
  }
  plat::make_dir(folder);
}

void show_file_progress(Download& d) {
  uint64_t now = plat::tick_ms();
  sample_speed(d.rate, now, d.written);
  bool known = d.total != 0;
  if (now - d.last_line_time < 100 && !(known && d.written >= d.total)) return;
  d.last_line_time = now;
  core::set_detail(file_progress_line(d.request.name, d.written, d.total, d.rate.speed));
  if (known) core::set_progress(static_cast<int32_t>(static_cast<double>(d.written) / static_cast<double>(d.total) * 100.0));
}

bool signed_download(const Download& d) { return !d.request.expected_sha256.empty(); }

bool write_chunk(Download& d, const uint8_t* data, size_t count, size_t total) {
  d.total = total;
  // Endless data stops at the size the studio signed.
  if (signed_download(d) && count > d.request.size - d.written) {
    d.oversized = true;
    return false;
  }
  // A failed write surfaces here with the next block; the one that ends the body is
  // found when the pipeline drains after the request.
  if (!pipeline_push(*d.pipe, data, count)) return false;
  d.written += count;
  if (d.request.counter) {
    d.request.counter->fetch_add(count);
    if (d.request.arrived) d.request.arrived->fetch_add(count);
    return true;
  }
  show_file_progress(d);
  return true;
}

// Starts the temporary file and the digest over from nothing.
bool restart_download(Download& d) {
  counters_back(d, d.written);
  close_file(d);
  OpenedPipeline opened = open_pipeline(d.tmp, signed_download(d), run_pauses().before_write, d.context.stop);
  d.written = 0;
  d.total = 0;
  d.continued = false;
  if (!opened) {
    log_cannot_write(d, opened.error());
    return false;
  }
  d.pipe = std::move(*opened);
  return true;
}

bool give_up(Download& d) {
  close_file(d);
  plat::remove_file(d.tmp);
  counters_back(d, d.written);
  return false;
}

// A cancel keeps the bytes already in the temporary file for the next run, which goes
// on from them; the final digest still decides whether they belong to the file.
bool keep_for_next_run(Download& d) {
  if (!stopped(d) || d.written == 0 || !d.pipe) return give_up(d);
  bool whole = pipeline_close(*d.pipe);
  d.pipe.reset();
  if (!whole) plat::remove_file(d.tmp);
  counters_back(d, d.written);
  return false;
}

bool open_fresh(Download& d) {
  OpenedPipeline opened = open_pipeline(d.tmp, signed_download(d), run_pauses().before_write, d.context.stop);
  if (!opened) {
    log_cannot_write(d, opened.error());
    return false;
  }
  d.pipe = std::move(*opened);
  return true;
}

// Takes the temporary file as this download's own. What an earlier run left there is
// read through the same handle: a shorter file than the server's goes on from its end;
// one that verifies is handed over without a download; any other starts again. Empty
// when the download must still run, else its result.
std::optional<bool> take_temporary(Download& d) {
  const std::string& expected_md5 = d.request.expected_md5;
  const uint64_t size = d.request.size;
  make_target_folders(d.context.data_dir, d.request.local_path);
  if (expected_md5.empty() || !plat::file_exists(d.tmp)) {
    if (!open_fresh(d)) return false;
    return std::nullopt;
  }
  uint64_t held = 0;
  OpenedPipeline reopened = reopen_pipeline(d.tmp, held, signed_download(d), run_pauses().before_write, d.context.stop);
  if (!reopened || !*reopened) {
    // A digest cut short by a cancel says nothing about the file: keep it for next time.
    if (stopped(d)) return false;
    if (!reopened) {
      log_cannot_write(d, reopened.error());
      return false;
    }
    if (!open_fresh(d)) return false;
    return std::nullopt;
  }
  d.pipe = std::move(*reopened);
  if (size > 0 && held < size) {
    d.written = held;
    d.continued = held > 0;
    count_kept(d, held);
    return std::nullopt;
  }
  bool matches = pipeline_digest(*d.pipe) == expected_md5 &&
                 (!signed_download(d) || (held == d.request.size && pipeline_sha256(*d.pipe) == d.request.expected_sha256));
  if (matches) {
    if (finish_writing(d)) {
      core::log_line("  using already-downloaded " + d.request.name, core::FeedColor::Muted);
      d.accepted_md5 = expected_md5;
      return hand_over(d);
    }
  }
  if (!restart_download(d)) return false;
  return std::nullopt;
}

// One request from the bytes held so far: the next range, or the rest of the body.
plat::NetResult one_attempt(Download& d, const std::string& encoded, const plat::ChunkSink& sink) {
  d.attempt_start = d.written;
  d.attempt_time = plat::tick_ms();
  restart_speed(d.rate, d.attempt_time, d.written);
  d.last_line_time = 0;
  d.requests += 1;
  return plat::http_get(d.session, encoded, d.written, d.whole_mode ? 0 : RANGE_CHUNK, sink);
}

Verdict judge_body(Download& d) {
  bool known = d.total != 0;
  uint64_t gained = d.written - d.attempt_start;
  bool more = !d.whole_mode && ((known && d.written < d.total) || (!known && gained >= RANGE_CHUNK));
  if (more && gained > 0) {
    d.stall = 0;
    return next(Step::Again);
  }
  if (more) return failure("server sent nothing");
  if (known && d.written < d.total)
    return failure(core::string_printf("connection closed early (%.1f of %.1f MB)", megabytes(d.written), megabytes(d.total)));
  return next(Step::Complete);
}

Verdict judge_attempt(Download& d, const plat::NetResult& result) {
  switch (result.net) {
    case plat::Net::Cancelled:
      return next(Step::Abandon);
    case plat::Net::NoResume:
      if (d.continued && d.requests == 1) {
        // A server that cannot continue an earlier run's leftover: nothing failed, the
        // file simply comes whole, at once.
        d.whole_mode = true;
        if (!restart_download(d)) return next(Step::Abandon);
        return next(Step::Again);
      }
      if (!d.whole_mode && d.written == 0) {
        // Typically an empty file: the server cannot serve even the first range.
        d.whole_mode = true;
        return next(Step::Again);
      }
      d.whole_mode = true;
      if (!restart_download(d)) return next(Step::Abandon);
      return failure("server can't resume");
    default:
      break;
  }
  // The writes still under way count before the request's own result.
  d.write_ok = pipeline_drain(*d.pipe);
  if (!d.write_ok) return failure("disk write failed (disk full?)", true);
  if (d.oversized) return failure(NOT_SIGNED_FILE, true);
  switch (result.net) {
    case plat::Net::NotFound:
      return failure("not found on server", true);
    case plat::Net::HttpStatus:
      return failure(core::string_printf("server answered HTTP %ld", static_cast<long>(result.code)));
    case plat::Net::Error:
      return failure("network error: " + plat::net_error_text(result.code, result.secure_flags, result.system_error));
    default:
      return judge_body(d);
  }
}

// The body matches another digest the server publishes for the file (its own checksum
// text, when the manifest's is out of date). Asked once per download.
bool second_digest_matches(Download& d, const std::string& digest, const std::string& expected_md5) {
  if (!d.request.second_digest || d.second_digest_asked) return false;
  d.second_digest_asked = true;
  std::string other = d.request.second_digest();
  if (other.empty() || other == expected_md5 || other != digest) return false;
  core::log_line("  " + d.request.name + ": the release's checksum manifest is out of date; its own checksum matches", core::FeedColor::Muted);
  return true;
}

// The whole body against the expected digest, then the temporary file closed: only
// bytes that reached the disk may be handed over.
Verdict verify(Download& d) {
  const std::string& expected_md5 = d.request.expected_md5;
  d.accepted_md5 = expected_md5;
  if (signed_download(d)) {
    bool same = d.written == d.request.size && pipeline_digest(*d.pipe) == expected_md5 &&
                pipeline_sha256(*d.pipe) == d.request.expected_sha256;
    if (!same && d.continued) {
      // Bytes kept from an earlier run (another release's, or damaged on the disk) are
      // the player's own leftover, not a forged file: the file is fetched once whole
      // before it is judged.
      if (!restart_download(d)) return next(Step::Abandon);
      core::log_line("  " + d.request.name + ": the part kept from an earlier download does not match - downloading it whole",
               core::FeedColor::Muted);
      return next(Step::Again);
    }
    if (!same) return failure(NOT_SIGNED_FILE, true);
  } else if (!expected_md5.empty()) {
    std::string digest = pipeline_digest(*d.pipe);
    if (digest != expected_md5 && !second_digest_matches(d, digest, expected_md5)) {
      if (!restart_download(d)) return next(Step::Abandon);
      return failure("checksum mismatch");
    }
    d.accepted_md5 = digest;
  }
  if (!finish_writing(d)) return failure("disk write failed (disk full?)", true);
  return next(Step::Complete);
}

// The counters stay as they are until the commit has answered: a file that fails there
// gives its bytes back then.
CommitItem commit_item(Download& d) {
  CommitItem item;
  item.tmp = d.tmp;
  item.target = d.request.local_path;
  item.name = d.request.name;
  item.file = d.finished_file;
  item.bytes = d.written;
  d.finished_file = nullptr;
  item.done = [counter = d.request.counter, arrived = d.request.arrived, bytes = d.written, kept = d.kept,
               md5 = d.accepted_md5, committed = d.request.committed](bool ok) {
    if (!ok) give_back(counter, arrived, bytes, kept);
    if (committed) committed(ok, md5);
  };
  return item;
}

bool hand_over(Download& d) {
  if (d.request.commit) {
    commit_later(*d.request.commit, commit_item(d));
    return true;
  }
  Replaced replaced = replace_file(d.tmp, d.request.local_path, d.context);
  if (replaced) return true;
  core::log_line(replace_failure_line(replaced.error()), core::FeedColor::Bad);
  // The verified file stays for the next run, but this call has failed: its bytes go back.
  counters_back(d, d.written);
  return false;
}

// A trickle brings a few bytes to every attempt, which would reset the no-progress
// count for ever: an attempt that went on for a whole rate window below the minimum
// rate counts as bringing nothing.
bool made_progress(const Download& d) {
  if (d.written <= d.attempt_start) return false;
  uint64_t bytes = d.written - d.attempt_start;
  uint64_t elapsed = plat::tick_ms() - d.attempt_time;
  return elapsed < plat::rate_window_ms() || bytes * 1000 >= uint64_t{plat::MIN_RATE} * elapsed;
}

// Counts a failed attempt and logs it; true when another attempt follows (after the wait).
bool retry_after(Download& d, const Verdict& failed) {
  d.attempts += 1;
  d.stall = made_progress(d) ? 0 : d.stall + 1;
  bool go_on = !failed.fatal && d.stall < DOWNLOAD_STALL_LIMIT && d.attempts < DOWNLOAD_ATTEMPT_LIMIT &&
               !stopped(d);
  std::string suffix;
  if (go_on) suffix = d.written > 0 ? core::string_printf(" - resuming at %.1f MB", megabytes(d.written)) : " - retrying";
  core::log_line(core::string_printf("  %s: %s%s", d.request.name.c_str(), failed.reason.c_str(), suffix.c_str()), core::FeedColor::Bad);
  if (go_on) engine_pause(run_pauses().download_retry, std::min<uint32_t>(2000u << std::min(d.stall, 3), 15000u));
  return go_on;
}

// ---- Patching: the file built from the old copy it replaces and the ranges it lacks.

enum class PatchEnd {
  Complete,  // every byte is in the temporary file: verify it
  Whole,     // no patch after all: the download goes on as a plain one from written
  Abandon,   // cancelled, or a fatal failure already logged
};

struct Patch {
  engine::BlockList list;
  std::FILE* old_file = nullptr;
  std::string encoded;
  // The block being received, checked against its strong hash before it is written.
  std::vector<uint8_t> block;
  uint64_t block_start = 0;  // the new file's offset of block[0]
  uint64_t range_end = 0;    // the requested range ends here
  // A 200 to a range from 0: the body is the whole file, taken as the download.
  bool whole_body = false;
  int64_t bad_block = -1;
  uint64_t refetched = 0;  // blocks fetched again after failing their hash
  uint64_t fetched = 0;    // bytes that came over the network, the block list's included
  ~Patch() {
    if (old_file) std::fclose(old_file);
  }
};

void say_whole(const Download& d, const std::string& why) {
  core::log_line("  " + d.request.name + ": " + why + " - downloading it whole", core::FeedColor::Muted);
}

PatchEnd whole_because(const Download& d, const std::string& why) {
  say_whole(d, why);
  return PatchEnd::Whole;
}

bool list_refused(const Download& d, const std::string& why) {
  say_whole(d, why);
  return false;
}

// The server's block list for the file, judged against the file the run expects. It
// is asked for from its second byte on: a server that ignores ranges answers that with
// its whole body, which the client drops after the headers, so such a server costs at
// most the list before the file comes whole, instead of a piece of the file itself.
// Every list starts with the same byte, the first of its magic line.
bool fetch_block_list(Download& d, Patch& p) {
  const uint64_t limit = engine::block_list_limit(d.request.size);
  const std::string path = plat::url_encode(std::string(engine::BLOCKS_FOLDER) + d.request.expected_md5);
  std::string text(1, engine::BLOCK_LIST_FIRST_BYTE);
  bool oversized = false;
  uint64_t announced = 0;
  plat::ChunkSink sink = [&](const uint8_t* data, size_t count, size_t total) {
    if (total > limit || count > limit - text.size()) {
      oversized = true;
      return false;
    }
    announced = total;
    text.append(reinterpret_cast<const char*>(data), count);
    return true;
  };
  d.requests += 1;
  plat::NetResult result = plat::http_get(d.session, path, 1, 0, sink);
  p.fetched += text.size() - 1;
  // Sites published before block lists existed have none: nothing worth saying.
  if (result.net == plat::Net::NotFound || result.net == plat::Net::Cancelled) return false;
  if (oversized) return list_refused(d, "block list too large");
  if (result.net == plat::Net::NoResume) return list_refused(d, "server does not serve ranges");
  if (result.net != plat::Net::Ok || (announced != 0 && text.size() != announced))
    return list_refused(d, "block list not received");
  core::Result<BlockList, std::string> parsed =
      engine::parse_block_list(text, d.request.size, d.request.expected_md5, d.request.expected_sha256);
  if (!parsed) return list_refused(d, "block list unusable (" + parsed.error() + ")");
  p.list = std::move(*parsed);
  return true;
}

bool push_counted(Download& d, const uint8_t* data, size_t count, bool arrived) {
  if (!pipeline_push(*d.pipe, data, count)) return false;
  d.written += count;
  if (d.request.counter) d.request.counter->fetch_add(count);
  // Bytes of the old copy are done but took no network time, as a leftover's.
  if (!arrived) {
    d.kept += count;
    if (d.request.work) d.request.work->copied.fetch_add(count);
  } else if (d.request.arrived) d.request.arrived->fetch_add(count);
  return true;
}

// A received block goes to the file once its hash is the list's; a piece of one (the
// first after a resume in the middle of a block) is left to the file's digest.
bool accept_block(Download& d, Patch& p) {
  const uint64_t size = p.block.size();
  const uint64_t index = p.block_start / p.list.block_size;
  bool whole_block = p.block_start % p.list.block_size == 0 && size == engine::block_length(p.list, index);
  if (whole_block && engine::strong_hash(p.block.data(), size) != p.list.blocks[index].strong) {
    p.bad_block = static_cast<int64_t>(index);
    return false;
  }
  if (!push_counted(d, p.block.data(), size, true)) return false;
  p.fetched += size;
  p.block_start += size;
  p.block.clear();
  return true;
}

bool patch_chunk(Download& d, Patch& p, const uint8_t* data, size_t count, size_t total) {
  d.total = total;
  while (count > 0) {
    if (p.whole_body) {
      p.fetched += count;
      return write_chunk(d, data, count, total);
    }
    uint64_t at = p.block_start + p.block.size();
    if (at >= p.range_end) {
      // More than was asked for: only a 200 carrying the file from its start does that
      // (the clients hold a 206 to its range), and the bytes so far were its first ones.
      p.whole_body = true;
      continue;
    }
    uint64_t block_end = std::min((at / p.list.block_size + 1) * p.list.block_size, p.range_end);
    size_t take = static_cast<size_t>(std::min<uint64_t>(count, block_end - at));
    p.block.insert(p.block.end(), data, data + take);
    data += take;
    count -= take;
    if (p.block_start + p.block.size() == block_end && !accept_block(d, p)) return false;
  }
  return true;
}

PatchEnd copy_segment(Download& d, Patch& p, const engine::PatchSegment& segment) {
  std::vector<uint8_t> buffer(1048576);
  uint64_t done = 0;
  while (done < segment.length) {
    if (stopped(d)) return PatchEnd::Abandon;
    size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), segment.length - done));
    if (plat::read_at(p.old_file, segment.old_offset + done, buffer.data(), want) != want) {
      return whole_because(d, "the old copy cannot be read");
    }
    if (!push_counted(d, buffer.data(), want, false)) {
      if (stopped(d)) return PatchEnd::Abandon;
      d.write_ok = false;
      retry_after(d, failure("disk write failed (disk full?)", true));
      return PatchEnd::Abandon;
    }
    done += want;
  }
  return PatchEnd::Complete;
}

// One range of the new file from the server, every whole block checked as it comes.
PatchEnd fetch_segment(Download& d, Patch& p, const engine::PatchSegment& segment, const plat::ChunkSink& sink) {
  const uint64_t end = segment.offset + segment.length;
  while (d.written < end && !p.whole_body) {
    p.block.clear();
    p.block_start = d.written;
    p.range_end = end;
    p.bad_block = -1;
    d.attempt_start = d.written;
    d.attempt_time = plat::tick_ms();
    d.requests += 1;
    plat::NetResult result = plat::http_get(d.session, p.encoded, d.written, end - d.written, sink);
    if (result.net == plat::Net::Cancelled && stopped(d)) return PatchEnd::Abandon;
    d.write_ok = pipeline_drain(*d.pipe);
    if (!d.write_ok) {
      retry_after(d, failure("disk write failed (disk full?)", true));
      return PatchEnd::Abandon;
    }
    if (d.oversized) {
      retry_after(d, failure(NOT_SIGNED_FILE, true));
      return PatchEnd::Abandon;
    }
    if (p.bad_block >= 0) {
      // A block may have been damaged on its way once; a second means the list or the
      // server's file is not what it claims.
      if (++p.refetched > 1) return whole_because(d, "received blocks do not match the block list");
      continue;
    }
    switch (result.net) {
      case plat::Net::Ok:
        if (p.whole_body || d.written >= end) break;
        // A server may answer a long range with less of it: asked again from where it
        // stopped, at once, as the plain download's ranges are; only nothing at all is a failure.
        if (d.written > d.attempt_start) {
          d.stall = 0;
          break;
        }
        if (!retry_after(d, failure("server sent nothing"))) return PatchEnd::Abandon;
        break;
      case plat::Net::NoResume:
        // The server ignores ranges or refuses them: the plain download knows what to do.
        return PatchEnd::Whole;
      case plat::Net::NotFound:
        retry_after(d, failure("not found on server", true));
        return PatchEnd::Abandon;
      case plat::Net::HttpStatus:
        return whole_because(d, core::string_printf("server answered HTTP %ld to a range", static_cast<long>(result.code)));
      default:
        if (result.code == plat::NET_INVALID_RESPONSE)
          return whole_because(d, "server answered a range wrongly");
        if (!retry_after(d, failure("network error: " + plat::net_error_text(result.code, result.secure_flags))))
          return PatchEnd::Abandon;
        break;
    }
    if (stopped(d)) return PatchEnd::Abandon;
  }
  return PatchEnd::Complete;
}

bool may_patch(const Download& d) {
  const DownloadRequest& r = d.request;
  return r.patch && r.size >= engine::PATCH_MIN_FILE_SIZE && !r.expected_md5.empty() && plat::file_exists(r.local_path);
}

// The file from the old copy at local_path and the ranges the block list says it lacks,
// written in file order from written on (an earlier run's patch goes on where it stopped).
PatchEnd try_patch(Download& d, const std::string& encoded) {
  if (!may_patch(d)) return PatchEnd::Whole;
  Patch p;
  p.encoded = encoded;
  if (!fetch_block_list(d, p)) return stopped(d) ? PatchEnd::Abandon : PatchEnd::Whole;
  PatchWork* work = d.request.work;
  if (work) {
    plat::Result<plat::FileFacts> old_facts = plat::file_info(d.request.local_path);
    work->to_read = old_facts ? old_facts->size : 0;
    work->read_start_ms = plat::tick_ms();
    work->reading = true;
  }
  engine::BlockMatch match =
      engine::match_blocks(p.list, d.request.local_path, d.context.stop, work ? &work->read : nullptr);
  if (work) {
    work->read_ms = std::max<uint64_t>(plat::tick_ms() - work->read_start_ms.load(), 1);
    work->reading = false;
  }
  if (stopped(d)) return PatchEnd::Abandon;
  if (!match.complete) return whole_because(d, "the old copy cannot be read");
  engine::PatchPlan plan = engine::plan_patch(d.request.size, p.list.block_size, match.found);
  if (plan.whole) return PatchEnd::Whole;
  if (work) {
    uint64_t to_copy = 0;
    for (const engine::PatchSegment& segment : engine::segments_from(plan.segments, d.written))
      if (!segment.fetch) to_copy += segment.length;
    work->to_copy = to_copy;
    work->planned = true;
  }
  p.old_file = plat::open_file(d.request.local_path, "rb").value_or(nullptr);
  if (!p.old_file) return whole_because(d, "the old copy cannot be read");
  const plat::ChunkSink sink = [&d, &p](const uint8_t* data, size_t count, size_t total) {
    return patch_chunk(d, p, data, count, total);
  };
  for (const engine::PatchSegment& segment : engine::segments_from(plan.segments, d.written)) {
    if (segment.offset != d.written) break;  // a 200 brought the whole file
    PatchEnd end = segment.fetch ? fetch_segment(d, p, segment, sink) : copy_segment(d, p, segment);
    if (end != PatchEnd::Complete) return end;
    if (p.whole_body) break;
  }
  if (d.written != d.request.size) return PatchEnd::Whole;
  d.patch_fetched = p.fetched;
  return PatchEnd::Complete;
}

// The patched file against the file's digests. One that does not verify (a block list
// that lied about both its hashes) costs one whole download, never a wrong file.
Verdict verify_patch(Download& d) {
  bool same = pipeline_digest(*d.pipe) == d.request.expected_md5 &&
              (!signed_download(d) || pipeline_sha256(*d.pipe) == d.request.expected_sha256);
  if (!same) {
    say_whole(d, "patched file does not verify");
    if (!restart_download(d)) return next(Step::Abandon);
    return next(Step::Again);
  }
  d.accepted_md5 = d.request.expected_md5;
  if (!finish_writing(d)) return failure("disk write failed (disk full?)", true);
  return next(Step::Complete);
}

}  // namespace

bool download_file(plat::Session& session, const core::RunContext& context, const DownloadRequest& request,
                   std::string* verified_md5) {
  Download d{session, context, request, request.local_path + ".tmp"};
  if (std::optional<bool> done = take_temporary(d)) {
    if (*done && verified_md5) *verified_md5 = d.accepted_md5;
    return *done;
  }
  if (stopped(d)) return keep_for_next_run(d);

  const std::string encoded = plat::url_encode(request.url_path);
  switch (try_patch(d, encoded)) {
    case PatchEnd::Abandon:
      return keep_for_next_run(d);
    case PatchEnd::Complete: {
      Verdict verdict = verify_patch(d);
      if (verdict.step == Step::Complete) {
        // Said before the hand-over: the commit may report the file at once.
        request.patch->patched = true;
        request.patch->fetched = d.patch_fetched;
        bool ok = hand_over(d);
        if (ok && verified_md5) *verified_md5 = d.accepted_md5;
        return ok;
      }
      if (verdict.step == Step::Abandon) return keep_for_next_run(d);
      if (verdict.step == Step::Failed) {
        retry_after(d, verdict);
        return keep_for_next_run(d);
      }
      break;
    }
    case PatchEnd::Whole:
      break;
  }
  if (request.work) request.work->whole = true;
  // What a patch wrote is the file's own first bytes: the plain download goes on after them.
  d.continued = d.written > 0;
  d.requests = 0;
  const plat::ChunkSink sink = [&d](const uint8_t* data, size_t count, size_t total) {
    return write_chunk(d, data, count, total);
  };
  for (;;) {
    Verdict verdict = judge_attempt(d, one_attempt(d, encoded, sink));
    if (verdict.step == Step::Complete) verdict = verify(d);
    if (verdict.step == Step::Complete) {
      bool ok = hand_over(d);
      if (ok && verified_md5) *verified_md5 = d.accepted_md5;
      return ok;
    }
    if (verdict.step == Step::Abandon) return keep_for_next_run(d);
    if (verdict.step == Step::Failed && !retry_after(d, verdict)) return keep_for_next_run(d);
    if (stopped(d)) return keep_for_next_run(d);
  }
}

}  // namespace engine
