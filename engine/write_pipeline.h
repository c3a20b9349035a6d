#pragma once
// The temporary file of a download, written and hashed beside the network thread.
//
// The receiving thread copies each block into one of a few pool buffers (small blocks
// share one, as some clients read a few KiB at a time) and goes back to the network. A writer thread puts the buffers into the file in order and starts
// their writeback every few MiB; a hasher thread feeds the same buffers to the digest. A
// buffer returns to the pool once both have taken it, so memory stays at the pool's size
// whatever the file's, and a slow disk holds the network back instead of filling memory.
// Receiving, writing and hashing then overlap, and one file costs about the time of its
// slowest step instead of the sum of all three.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/stop_token.h"
#include "plat/error.h"
#include "plat/md5.h"
#include "plat/sha256.h"
#include "plat/sync.h"

namespace engine {

inline constexpr size_t PIPELINE_BUFFERS = 8;
inline constexpr size_t PIPELINE_BUFFER_SIZE = 262144;
// Writeback is started each time this much more has been written.
inline constexpr uint64_t WRITEBACK_STEP = 8388608;

struct PipelineBuffer {
  std::unique_ptr<uint8_t[]> bytes;  // allocated on first use, so a small file costs little
  size_t count = 0;
};

struct WritePipeline {
  WritePipeline() = default;
  ~WritePipeline();
  WritePipeline(const WritePipeline&) = delete;
  WritePipeline& operator=(const WritePipeline&) = delete;

  std::FILE* file = nullptr;
  // Test seam, fixed before the threads start: called by the writer thread before each
  // write, so that a test can hold the writer and fill the pool. Null in the program.
  void (*before_write)() = nullptr;
  // A stop seen while the pool is full, or while a leftover is read back, ends the wait.
  core::StopToken stop;
  std::unique_ptr<plat::Md5> hasher;
  // Only for a file a signed release names: a second hasher thread beside the first,
  // so that the slower of the two digests sets the pace instead of their sum.
  std::unique_ptr<plat::Sha256> sha;
  std::vector<PipelineBuffer> pool;
  // Without threads (the system would not start them) the receiving thread writes and
  // hashes each block itself, as a plain download would.
  bool threaded = false;

  // Guarded by monitor, which is woken at every change. Counts of buffers since the
  // start: buffer n lives in pool[n % size].
  plat::MonitorPtr monitor = plat::create_monitor();
  uint64_t filled = 0;
  uint64_t written = 0;
  uint64_t hashed = 0;
  uint64_t sha_hashed = 0;
  bool write_failed = false;
  bool ending = false;    // nothing more comes: the threads finish the queue and stop
  bool dropping = false;  // the queue is thrown away unwritten

  // The receiver's own: the buffer it is filling, not yet handed over.
  PipelineBuffer* open_buffer = nullptr;

  // The writer's own.
  uint64_t file_bytes = 0;
  uint64_t writeback_from = 0;

  std::thread writer;
  std::thread hashing;
  std::thread sha_hashing;
};

using OpenedPipeline = plat::Result<std::unique_ptr<WritePipeline>>;

// Creates or empties path as a plain file held by this pipeline alone
// (plat::open_plain_file: nothing planted there is written through) and starts the
// pipeline's threads; with_sha256: the SHA-256 is taken as well. Fails as
// plat::open_plain_file does. before_write is the pipeline's test seam (see WritePipeline);
// a stop request ends a wait for a free buffer.
OpenedPipeline open_pipeline(const std::string& path, bool with_sha256 = false, void (*before_write)() = nullptr,
                             core::StopToken stop = {});

// The same, going on after the bytes path holds, their digests taken first through the
// same handle, so that a download continues where an earlier run stopped and the digest
// is always that of the file on disk; kept receives their count. Fails when the file
// cannot be opened; a null pipeline when it cannot be read whole, or stop was requested
// while reading it.
OpenedPipeline reopen_pipeline(const std::string& path, uint64_t& kept, bool with_sha256 = false,
                               void (*before_write)() = nullptr, core::StopToken stop = {});

// Hands bytes over for writing and hashing, waiting for a free buffer when the pool is
// full. False once a write has failed, or when the pipeline's stop is seen while waiting.
bool pipeline_push(WritePipeline& pipe, const uint8_t* data, size_t count);

// Hands over a partly filled buffer and waits until everything is written and hashed.
// True when every write succeeded.
bool pipeline_drain(WritePipeline& pipe);

// The digest of every byte handed over; drains first. Called once.
std::string pipeline_digest(WritePipeline& pipe);
// The same for the SHA-256 of a pipeline opened with it (empty otherwise).
std::string pipeline_sha256(WritePipeline& pipe);

// Drains, stops the threads and closes the file. True when every write and the close succeeded.
bool pipeline_close(WritePipeline& pipe);

// Drains, stops the threads and hands the still open file to the caller, who then owns
// it (the group commit flushes a batch of them at once before closing them), with its
// writeback started. Null, the file closed, when a write failed.
std::FILE* pipeline_release(WritePipeline& pipe);

// Stops the threads without writing what is still queued, and closes the file.
void pipeline_abandon(WritePipeline& pipe);

}  // namespace engine
