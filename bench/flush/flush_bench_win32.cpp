// Times the candidates for making a batch of freshly written files durable before they
// are renamed into place, as the user runs (no administrator rights, so no volume
// handle): each writes BATCH files of SIZE bytes (untimed, except where the candidate is
// the way of writing), makes them durable (timed), then renames them (timed separately).
// Usage: fnh_flush_bench.exe FOLDER [FILES [BATCH [SIZE_KIB]]]
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// GetLastError is kept per thread and overwritten by later calls, so call this straight after the
// failing Win32 call and on the same thread.
void die(const char* what) {
  std::fprintf(stderr, "%s failed: error %lu\n", what, static_cast<unsigned long>(GetLastError()));
  std::exit(1);
}

// Round 3, file 7 gives FOLDER\f3_7.tmp. rename_batch rebuilds the name from the same two numbers
// instead of being handed a list.
std::string tmp_name(const std::string& folder, int round, int i) {
  return folder + "\\f" + std::to_string(round) + "_" + std::to_string(i) + ".tmp";
}

// Returns the files still open, in index order, because the flush that follows works on these
// handles. They are opened with no sharing, and the caller must close them before rename_batch can
// move the files. The random content is made once and reused while the size stays the same, so
// later batches don't pay for generating it.
std::vector<HANDLE> write_batch(const std::string& folder, int batch, size_t size, int round, DWORD flags) {
  static std::vector<char> bytes;
  if (bytes.size() != size) {
    bytes.resize(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(std::rand());
  }
  std::vector<HANDLE> handles;
  for (int i = 0; i < batch; ++i) {
    HANDLE h = CreateFileA(tmp_name(folder, round, i).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) die("CreateFile");
    // Stamping the round and index makes the files of a batch differ from each other. Both are cut
    // to one byte, so rounds 0 and 256 carry the same stamp.
    bytes[0] = static_cast<char>(round), bytes[1] = static_cast<char>(i);
    DWORD wrote = 0;
    if (!WriteFile(h, bytes.data(), static_cast<DWORD>(size), &wrote, nullptr) || wrote != size) die("WriteFile");
    handles.push_back(h);
  }
  return handles;
}

// Replacing existing targets lets the benchmark run again in a folder that still holds the files
// of an earlier run.
void rename_batch(const std::string& folder, int batch, int round, DWORD flags) {
  for (int i = 0; i < batch; ++i) {
    std::string to = folder + "\\f" + std::to_string(round) + "_" + std::to_string(i);
    if (!MoveFileExA(tmp_name(folder, round, i).c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | flags))
      die("MoveFileEx");
  }
}

// Flushes all handles on the given number of threads and returns after the last one is done, so
// the caller's clock also covers starting and joining the threads. A pool of 1 still starts a
// thread, which keeps the one-thread figures comparable with the larger pools.
void from_pool(const std::vector<HANDLE>& handles, int threads, const std::function<bool(HANDLE)>& flush) {
  std::atomic<size_t> next{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      // fetch_add gives each index to exactly one thread, so no handle is flushed twice and a slow
      // flush doesn't hold up the others. Each thread stops at its first index past the end: 32
      // handles and 3 threads leave next at 35.
      for (size_t i; (i = next.fetch_add(1)) < handles.size();)
        if (!flush(handles[i])) die("flush");
    });
  for (std::thread& t : pool) t.join();
}

// NtFlushBuffersFileEx with FLUSH_FLAGS_FILE_DATA_SYNC_ONLY (Windows 10 1709 and later):
// the data and what is needed to read it back, like fdatasync.
using FlushEx = LONG(WINAPI*)(HANDLE, ULONG, void*, ULONG, void*);
// Looked up at run time so that the program still starts where ntdll lacks the function; the
// result is then null.
FlushEx flush_ex() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll ? reinterpret_cast<FlushEx>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtFlushBuffersFileEx")))
               : nullptr;
}

bool data_sync(HANDLE h) {
  // Initialised once even if several pool threads arrive here together, as C++ guarantees for
  // local statics.
  static FlushEx call = flush_ex();
  // Without the function this candidate measures plain FlushFileBuffers; the heading that main
  // prints then says "missing".
  if (!call) return FlushFileBuffers(h) != 0;
  ULONG_PTR io[2] = {0, 0};
  // The call returns an NTSTATUS, where negative values are errors; io is the two-pointer status
  // block it fills in.
  return call(h, 0x00000004 /* FLUSH_FLAGS_FILE_DATA_SYNC_ONLY */, nullptr, 0, io) >= 0;
}

struct Candidate {
  const char* name;
  DWORD open_flags;  // the way of writing, timed with the flush when not 0
  DWORD move_flags;
  std::function<void(const std::vector<HANDLE>&)> flush;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FOLDER [FILES [BATCH [SIZE_KIB]]]\n", argv[0]);
    return 2;
  }
  std::string folder = argv[1];
  int files = argc > 2 ? std::atoi(argv[2]) : 256;
  int batch = argc > 3 ? std::atoi(argv[3]) : 32;
  size_t size = static_cast<size_t>(argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 1024) * 1024;
  CreateDirectoryA(folder.c_str(), nullptr);
  // Shared by two candidates that differ only in move_flags, so comparing them shows what the
  // write-through rename costs.
  auto flush_each = [](const std::vector<HANDLE>& hs) { from_pool(hs, 1, [](HANDLE h) { return FlushFileBuffers(h) != 0; }); };
  std::vector<Candidate> candidates = {
      {"nothing (MOVEFILE_WRITE_THROUGH only)", 0, MOVEFILE_WRITE_THROUGH, [](const std::vector<HANDLE>&) {}},
      {"FlushFileBuffers each, one thread", 0, MOVEFILE_WRITE_THROUGH, flush_each},
      {"FlushFileBuffers each, plain MoveFileEx", 0, 0, flush_each},
      {"FlushFileBuffers each, pool of 3", 0, MOVEFILE_WRITE_THROUGH,
       [](const std::vector<HANDLE>& hs) { from_pool(hs, 3, [](HANDLE h) { return FlushFileBuffers(h) != 0; }); }},
      {"FlushFileBuffers each, pool of 8", 0, MOVEFILE_WRITE_THROUGH,
       [](const std::vector<HANDLE>& hs) { from_pool(hs, 8, [](HANDLE h) { return FlushFileBuffers(h) != 0; }); }},
      {"NtFlushBuffersFileEx data only, each", 0, MOVEFILE_WRITE_THROUGH,
       [](const std::vector<HANDLE>& hs) { from_pool(hs, 1, data_sync); }},
      {"NtFlushBuffersFileEx data only, pool of 3", 0, MOVEFILE_WRITE_THROUGH,
       [](const std::vector<HANDLE>& hs) { from_pool(hs, 3, data_sync); }},
      {"FILE_FLAG_WRITE_THROUGH writes (timed)", FILE_FLAG_WRITE_THROUGH, MOVEFILE_WRITE_THROUGH,
       [](const std::vector<HANDLE>&) {}},
  };
  std::printf("%d files of %zu KiB in batches of %d, in %s (NtFlushBuffersFileEx %s)\n", files, size / 1024, batch,
              folder.c_str(), flush_ex() ? "present" : "missing");
  // Counts on across candidates, so no two batches of a run share file names.
  int round = 0;
  for (const Candidate& c : candidates) {
    double flush_s = 0, rename_s = 0;
    // Only whole batches are written: 100 files in batches of 32 make 4 rounds and 128 files.
    for (int done = 0; done < files; done += batch, ++round) {
      Clock::time_point t0 = Clock::now();
      std::vector<HANDLE> handles = write_batch(folder, batch, size, round, c.open_flags);
      // Restarting the clock leaves the writing out. Write-through files keep the earlier start,
      // because their cost lies in the writes.
      if (c.open_flags == 0) t0 = Clock::now();
      c.flush(handles);
      flush_s += seconds_since(t0);
      for (HANDLE h : handles) CloseHandle(h);
      t0 = Clock::now();
      rename_batch(folder, batch, round, c.move_flags);
      rename_s += seconds_since(t0);
    }
    // Rounds up as the loop does, so the per-file figure divides by the files really written: (100
    // + 31) / 32 = 4 batches, 128 files.
    int batches = (files + batch - 1) / batch;
    std::printf("  %-42s flush %7.3f s (%6.2f ms per batch, %5.2f ms per file); renames %6.2f ms per batch\n", c.name,
                flush_s, flush_s * 1000 / batches, flush_s * 1000 / (batches * batch), rename_s * 1000 / batches);
  }
  return 0;
}
