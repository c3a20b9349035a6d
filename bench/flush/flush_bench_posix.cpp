// Times the candidates for making a batch of freshly written files durable before they
// are renamed into place: each writes BATCH files of SIZE bytes into the page cache
// (untimed), then makes them durable (timed), then renames them and syncs their folder
// (timed separately). Usage: fnh_flush_bench FOLDER [FILES [BATCH [SIZE_KIB]]]
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Compares ways of flushing by running each over the same load, batch after batch. write_batch
// returns descriptors that stay open through the timed flush and are closed before rename_batch
// starts its own timed part. The two share no list of names: both rebuild them from the round and
// the index, so the patterns must stay alike. A failed open, write or rename ends the process, so
// no figure comes from a batch cut short there.
double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

void die(const char* what) {
  std::perror(what);
  std::exit(1);
}

std::vector<int> write_batch(const std::string& folder, int batch, size_t size, int round) {
  // Filled once and kept between batches, as making random bytes for each file would only lengthen
  // the untimed part.
  static std::vector<char> bytes;
  if (bytes.size() != size) {
    bytes.resize(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(std::rand());
  }
  std::vector<int> fds;
  for (int i = 0; i < batch; ++i) {
    std::string path = folder + "/f" + std::to_string(round) + "_" + std::to_string(i) + ".tmp";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) die("open");
    // Marks each file with its round and index, so that the files of a batch are not all
    // identical.
    bytes[0] = static_cast<char>(round), bytes[1] = static_cast<char>(i);
    if (::write(fd, bytes.data(), size) != static_cast<ssize_t>(size)) die("write");
    fds.push_back(fd);
  }
  return fds;
}

void rename_batch(const std::string& folder, int batch, int round) {
  for (int i = 0; i < batch; ++i) {
    std::string from = folder + "/f" + std::to_string(round) + "_" + std::to_string(i) + ".tmp";
    // Fresh names, as in a fresh install: replacing a file would add the freeing of its
    // blocks to the folder's sync.
    std::string to = folder + "/f" + std::to_string(round) + "_" + std::to_string(i);
    if (::rename(from.c_str(), to.c_str()) != 0) die("rename");
  }
  // A rename changes the folder, not the file, so the folder itself must be synced before the new
  // names are durable.
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0 || ::fsync(dir) != 0) die("fsync folder");
  ::close(dir);
}

// Threads draw the next index from one shared counter, so each descriptor is flushed once and a
// slow flush holds up only its own thread. With 32 files and 3 threads, indexes 0 to 31 are shared
// out and each thread stops at its first index of 32 or more.
void from_pool(const std::vector<int>& fds, int threads, int (*flush)(int)) {
  std::atomic<size_t> next{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      for (size_t i; (i = next.fetch_add(1)) < fds.size();)
        if (flush(fds[i]) != 0) die("flush");
    });
  // The threads hold references to next and fds, so they must all end before this returns.
  for (std::thread& t : pool) t.join();
}

struct Candidate {
  const char* name;
  std::function<void(const std::vector<int>&)> flush;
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
  // Given in KiB: the default 1024 becomes 1048576 bytes.
  size_t size = (argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 1024) * 1024;
  ::mkdir(folder.c_str(), 0755);
  std::vector<Candidate> candidates = {
      {"fsync each, one thread", [](const std::vector<int>& fds) { from_pool(fds, 1, ::fsync); }},
      {"fdatasync each, one thread", [](const std::vector<int>& fds) { from_pool(fds, 1, ::fdatasync); }},
      {"fdatasync each, pool of 3", [](const std::vector<int>& fds) { from_pool(fds, 3, ::fdatasync); }},
      {"fdatasync each, pool of 8", [](const std::vector<int>& fds) { from_pool(fds, 8, ::fdatasync); }},
      {"fdatasync each, one thread per file", [](const std::vector<int>& fds) {
         from_pool(fds, static_cast<int>(fds.size()), ::fdatasync);
       }},
      {"syncfs once", [](const std::vector<int>& fds) {
         // One descriptor is enough, as syncfs writes out the whole file system that holds it,
         // including dirty data from other programs.
         if (::syncfs(fds[0]) != 0) die("syncfs");
       }},
      {"sync_file_range each, then one fdatasync", [](const std::vector<int>& fds) {
         // Starts writing every file before waiting for one, so that the whole batch is under way
         // at once.
         for (int fd : fds) ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
         for (int fd : fds)
           ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
         if (::fdatasync(fds.back()) != 0) die("fdatasync");
       }},
      {"sync_file_range each, then fdatasync each", [](const std::vector<int>& fds) {
         for (int fd : fds) ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
         for (int fd : fds)
           if (::fdatasync(fd) != 0) die("fdatasync");
       }},
  };
  std::printf("%d files of %zu KiB in batches of %d, in %s\n", files, size / 1024, batch, folder.c_str());
  int round = 0;
  for (const Candidate& c : candidates) {
    double flush_s = 0, rename_s = 0;
    // Whole batches only: 100 files in batches of 32 run four times and write 128.
    for (int done = 0; done < files; done += batch, ++round) {
      std::vector<int> fds = write_batch(folder, batch, size, round);
      Clock::time_point t0 = Clock::now();
      c.flush(fds);
      flush_s += seconds_since(t0);
      // Closed between the two timings, so the cost counts in neither.
      for (int fd : fds) ::close(fd);
      t0 = Clock::now();
      rename_batch(folder, batch, round);
      rename_s += seconds_since(t0);
    }
    // The files go before the next candidate, untimed.
    std::string clear = "rm -f '" + folder + "'/f*";
    // The removal and the sync after it leave the next candidate no leftover writes of this one to
    // pay for.
    if (std::system(clear.c_str()) != 0) die("rm");
    ::sync();
    // Rounds up to match the loop: (100 + 31) / 32 is 4, and the time per file is then divided by
    // 4 * 32, the files really written.
    int batches = (files + batch - 1) / batch;
    std::printf("  %-42s flush %7.3f s (%6.2f ms per batch, %5.2f ms per file); renames + folder sync %6.2f ms per batch\n",
                c.name, flush_s, flush_s * 1000 / batches, flush_s * 1000 / (batches * batch),
                rename_s * 1000 / batches);
  }
  return 0;
}
