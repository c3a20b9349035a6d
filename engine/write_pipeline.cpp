/*
 * Takes a download's bytes in order, writes them to a file and computes their digests, on separate
 * threads when those can be started. The receiver fills a pool buffer and raises `filled`; each
 * consumer works through the same sequence with its own counter, and a slot is reused once the
 * slowest has passed it. Opening starts the threads, pushes feed them, and draining must precede
 * reading a digest or giving up the file. The monitor guards the counters and flags, while buffer
 * contents are touched outside it.
 */
#include "engine/write_pipeline.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "core/shared_state.h"
#include "plat/files.h"

namespace engine {

namespace {

// How often a receiving thread that waits for a free buffer looks at the cancel flag.
constexpr uint32_t CANCEL_POLL_MS = 50;

// Runs on the writer thread, or on the receiver when there are no threads, so the two byte
// counters need no lock. From an empty file, 32 full buffers of 262144 bytes reach the 8388608
// step and start writeback of that range.
bool write_bytes(WritePipeline& pipe, const uint8_t* data, size_t count) {
  if (std::fwrite(data, 1, count, pipe.file) != count) return false;
  pipe.file_bytes += count;
  if (pipe.file_bytes - pipe.writeback_from >= WRITEBACK_STEP) {
    plat::start_writeback(pipe.file, pipe.writeback_from, pipe.file_bytes - pipe.writeback_from);
    pipe.writeback_from = pipe.file_bytes;
  }
  return true;
}

enum class Consumer { Writer, Md5, Sha256 };

// One consumer of the queue: `done` is its own count of buffers taken. The writer skips
// the rest of the queue once a write has failed, but still takes each buffer, so the
// receiving thread is never left waiting for one.
void consume(WritePipeline& pipe, uint64_t WritePipeline::*done, Consumer role) {
  plat::MonitorLock lock(*pipe.monitor);
  for (;;) {
    lock.wait_until([&] { return pipe.*done < pipe.filled || pipe.ending || pipe.dropping; });
    // Dropping leaves at once, even with buffers queued. Ending alone does not: the thread returns
    // only when its count has caught up with `filled`.
    if (pipe.dropping || pipe.*done == pipe.filled) return;
    PipelineBuffer& buffer = pipe.pool[pipe.*done % pipe.pool.size()];
    bool failed = pipe.write_failed;
    // The slow work runs unlocked. The buffer cannot be refilled meanwhile, because this
    // consumer's counter has not passed it yet.
    lock.unlock();
    if (role == Consumer::Writer && !failed) {
      if (pipe.before_write) pipe.before_write();
      failed = !write_bytes(pipe, buffer.bytes.get(), buffer.count);
    } else if (role == Consumer::Md5) {
      pipe.hasher->update(buffer.bytes.get(), buffer.count);
    } else if (role == Consumer::Sha256) {
      pipe.sha->update(buffer.bytes.get(), buffer.count);
    }
    lock.lock();
    // The failure is recorded under the same lock as the count and before it, so whoever sees the
    // last buffer taken also sees that its write failed.
    if (role == Consumer::Writer && failed) pipe.write_failed = true;
    pipe.*done += 1;
    plat::monitor_wake_all(*pipe.monitor);
  }
}

// Buffers every consumer has taken; a pipeline without SHA-256 has no third consumer.
uint64_t taken_by_all(const WritePipeline& pipe) {
  uint64_t taken = std::min(pipe.written, pipe.hashed);
  return pipe.sha ? std::min(taken, pipe.sha_hashed) : taken;
}

// Must be called without the monitor held, as the threads need it to finish before they can be
// joined. A second call does nothing, since `threaded` is false by then.
void stop_threads(WritePipeline& pipe, bool drop) {
  if (!pipe.threaded) return;
  {
    plat::MonitorLock lock(*pipe.monitor);
    pipe.ending = true;
    pipe.dropping = pipe.dropping || drop;
  }
  plat::monitor_wake_all(*pipe.monitor);
  if (pipe.writer.joinable()) pipe.writer.join();
  if (pipe.hashing.joinable()) pipe.hashing.join();
  if (pipe.sha_hashing.joinable()) pipe.sha_hashing.join();
  pipe.threaded = false;
}

void start_threads(WritePipeline& pipe) {
  try {
    pipe.writer = std::thread(consume, std::ref(pipe), &WritePipeline::written, Consumer::Writer);
    pipe.hashing = std::thread(consume, std::ref(pipe), &WritePipeline::hashed, Consumer::Md5);
    if (pipe.sha) pipe.sha_hashing = std::thread(consume, std::ref(pipe), &WritePipeline::sha_hashed, Consumer::Sha256);
    pipe.threaded = true;
  } catch (const std::system_error&) {
    // The system refused a thread: the download still works, one step after the other.
    pipe.threaded = true;
    // `threaded` was set just above so that this call does not return early; it joins whichever
    // threads did start. The flags are then reset and pushes take the inline path.
    stop_threads(pipe, true);
    pipe.ending = false;
    pipe.dropping = false;
  }
}

// A free buffer, or null once a write has failed or a cancel came while the pool was full.
PipelineBuffer* free_buffer(WritePipeline& pipe) {
  plat::MonitorLock lock(*pipe.monitor);
  for (;;) {
    if (pipe.write_failed) return nullptr;
    // With 8 buffers, filled 10 and the slowest consumer at 2, all slots are in use. Once it
    // reaches 3, buffer 10 can take slot 10 % 8 = 2, which buffer 2 has left.
    if (pipe.filled - taken_by_all(pipe) < pipe.pool.size()) break;
    if (pipe.stop.stop_requested()) return nullptr;
    plat::monitor_wait(*pipe.monitor, CANCEL_POLL_MS);
  }
  PipelineBuffer& buffer = pipe.pool[pipe.filled % pipe.pool.size()];
  lock.unlock();
  // Safe without the lock: consumers do not look at this slot until hand_over raises `filled`.
  if (!buffer.bytes) buffer.bytes.reset(new uint8_t[PIPELINE_BUFFER_SIZE]);
  buffer.count = 0;
  return &buffer;
}

// The receiver's buffer goes to the writer and the hasher.
void hand_over(WritePipeline& pipe) {
  {
    plat::MonitorLock lock(*pipe.monitor);
    pipe.filled += 1;
  }
  pipe.open_buffer = nullptr;
  plat::monitor_wake_all(*pipe.monitor);
}

// Used only without consumer threads, so `write_failed` is read and set here without the monitor.
// A failed block is not hashed, and later pushes are refused.
bool push_inline(WritePipeline& pipe, const uint8_t* data, size_t count) {
  if (pipe.write_failed) return false;
  if (!write_bytes(pipe, data, count)) {
    pipe.write_failed = true;
    return false;
  }
  pipe.hasher->update(data, count);
  if (pipe.sha) pipe.sha->update(data, count);
  return true;
}

}  // namespace

// After a close or release this finds no threads and no file, so it has nothing left to undo.
WritePipeline::~WritePipeline() { pipeline_abandon(*this); }

namespace {

std::unique_ptr<WritePipeline> start_pipeline(std::FILE* file, std::unique_ptr<plat::Md5> hasher,
                                              std::unique_ptr<plat::Sha256> sha, uint64_t bytes,
                                              void (*before_write)(), core::StopToken stop) {
  auto pipe = std::make_unique<WritePipeline>();
  pipe->file = file;
  pipe->before_write = before_write;
  pipe->stop = stop;
  pipe->hasher = std::move(hasher);
  pipe->sha = std::move(sha);
  pipe->file_bytes = bytes;
  // Bytes kept from an earlier run count as already handled, so writeback covers only what this
  // pipeline adds.
  pipe->writeback_from = bytes;
  pipe->pool.resize(PIPELINE_BUFFERS);
  start_threads(*pipe);
  return pipe;
}

}  // namespace

namespace {

plat::Result<std::FILE*> open_plain(const std::string& path, bool keep) {
  plat::PlainMode mode;
  mode.keep = keep;
  plat::Result<std::FILE*> file = plat::open_plain_file(path, mode);
  // Every read and write is a whole buffer already; a stream buffer would only copy it
  // once more. Set before the first operation on the stream, as it must be.
  if (file) std::setvbuf(*file, nullptr, _IONBF, 0);
  return file;
}

}  // namespace

OpenedPipeline open_pipeline(const std::string& path, bool with_sha256, void (*before_write)(), core::StopToken stop) {
  plat::Result<std::FILE*> file = open_plain(path, false);
  if (!file) return file.error();
  return start_pipeline(*file, std::make_unique<plat::Md5>(), with_sha256 ? std::make_unique<plat::Sha256>() : nullptr,
                        0, before_write, stop);
}

OpenedPipeline reopen_pipeline(const std::string& path, uint64_t& kept, bool with_sha256, void (*before_write)(),
                               core::StopToken stop) {
  kept = 0;
  plat::Result<std::FILE*> opened = open_plain(path, true);
  if (!opened) return opened.error();
  std::FILE* file = *opened;
  auto hasher = std::make_unique<plat::Md5>();
  auto sha = with_sha256 ? std::make_unique<plat::Sha256>() : nullptr;
  std::unique_ptr<uint8_t[]> block(new uint8_t[PIPELINE_BUFFER_SIZE]);
  size_t got = 0;
  // A block read just as a stop arrives is left out of the digests and of `kept`; the check below
  // then gives up the whole pipeline.
  while ((got = std::fread(block.get(), 1, PIPELINE_BUFFER_SIZE, file)) > 0 && !stop.stop_requested()) {
    hasher->update(block.get(), got);
    if (sha) sha->update(block.get(), got);
    kept += got;
  }
  // A stream that was read must be positioned before it is written.
  bool whole = !std::ferror(file) && !stop.stop_requested() && std::fseek(file, 0, SEEK_END) == 0;
  if (!whole) {
    std::fclose(file);
    return std::unique_ptr<WritePipeline>();
  }
  return start_pipeline(file, std::move(hasher), std::move(sha), kept, before_write, stop);
}

// Pushing 300000 bytes into a new threaded pipeline fills and hands over one buffer of 262144, and
// leaves 37856 in the next, which waits for more data or a drain.
bool pipeline_push(WritePipeline& pipe, const uint8_t* data, size_t count) {
  while (count > 0) {
    size_t piece = std::min(count, PIPELINE_BUFFER_SIZE);
    if (!pipe.threaded) {
      if (!push_inline(pipe, data, piece)) return false;
    } else {
      if (!pipe.open_buffer) pipe.open_buffer = free_buffer(pipe);
      PipelineBuffer* buffer = pipe.open_buffer;
      if (!buffer) return false;
      piece = std::min(piece, PIPELINE_BUFFER_SIZE - buffer->count);
      std::memcpy(buffer->bytes.get() + buffer->count, data, piece);
      buffer->count += piece;
      if (buffer->count == PIPELINE_BUFFER_SIZE) hand_over(pipe);
    }
    data += piece;
    count -= piece;
  }
  return true;
}

bool pipeline_drain(WritePipeline& pipe) {
  if (pipe.open_buffer) hand_over(pipe);
  plat::MonitorLock lock(*pipe.monitor);
  // Waiting for the hashers as well as the writer is what lets the caller finish the digests
  // afterwards without a lock.
  if (pipe.threaded) lock.wait_until([&] { return pipe.written == pipe.filled && taken_by_all(pipe) == pipe.filled; });
  return !pipe.write_failed;
}

std::string pipeline_digest(WritePipeline& pipe) {
  pipeline_drain(pipe);
  return pipe.hasher->finish_hex();
}

std::string pipeline_sha256(WritePipeline& pipe) {
  pipeline_drain(pipe);
  return pipe.sha ? pipe.sha->finish_hex() : std::string();
}

bool pipeline_close(WritePipeline& pipe) {
  bool ok = pipeline_drain(pipe);
  stop_threads(pipe, false);
  if (!pipe.file) return false;
  // fclose stands first so that the file is closed even when an earlier write failed.
  ok = std::fclose(pipe.file) == 0 && ok;
  pipe.file = nullptr;
  return ok;
}

std::FILE* pipeline_release(WritePipeline& pipe) {
  bool ok = pipeline_drain(pipe);
  stop_threads(pipe, false);
  std::FILE* file = pipe.file;
  pipe.file = nullptr;
  if (!file) return nullptr;
  if (!ok) {
    std::fclose(file);
    return nullptr;
  }
  // The writer thread has been joined, so its counters can be read here. This covers the tail
  // shorter than one step that write_bytes left.
  if (pipe.file_bytes > pipe.writeback_from)
    plat::start_writeback(file, pipe.writeback_from, pipe.file_bytes - pipe.writeback_from);
  return file;
}

void pipeline_abandon(WritePipeline& pipe) {
  // The partly filled buffer was never counted in `filled`, so forgetting it is enough. The
  // threads are joined before the file is closed, as the writer may still be in the middle of a
  // write.
  pipe.open_buffer = nullptr;
  stop_threads(pipe, true);
  if (pipe.file) std::fclose(pipe.file);
  pipe.file = nullptr;
}

}  // namespace engine
