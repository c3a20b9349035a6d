// One Session against curl on the same local nginx:
//   1. 2,000 small files fetched one after another over one kept-alive connection
//      (curl: one --config file listing the URLs);
//   2. one 1 GiB body streamed to nowhere (curl -o /dev/null).
// Best of FNH_BENCH_REPEAT turns (default 5) each. Usage: fnh_net_bench [work folder].
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/options.h"
#include "core/strings.h"
#include "plat/files.h"
#include "plat/http.h"
#include "support/test_servers.h"

namespace {

constexpr int SMALL_FILES = 2000;
constexpr size_t SMALL_SIZE = 2048;
// 2^30 bytes are 1024 MiB, the 1024 main divides by the seconds.
constexpr uint64_t BIG_SIZE = 1ull << 30;

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Names the file on disk, the Session's request and curl's URL alike, so the three must stay in
// step: 7 gives /dat/small/f0007.bin.
std::string small_path(int i) { return core::string_printf("/dat/small/f%04d.bin", i); }

// Fills the folder that nginx is started on. The small files are rewritten on each start, the big
// one is kept for the next.
bool prepare(const std::string& root) {
  plat::make_dir(root);
  plat::make_dir(root + "/dat");
  plat::make_dir(root + "/dat/small");
  std::string bytes(SMALL_SIZE, 'x');
  for (int i = 0; i < SMALL_FILES; ++i) {
    std::ofstream out(root + small_path(i), std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::string big = root + "/dat/big.bin";
  struct stat st {};
  // Comparing the size as well replaces a file cut short by an interrupted start.
  if (stat(big.c_str(), &st) != 0 || static_cast<uint64_t>(st.st_size) != BIG_SIZE) {
    std::ofstream out(big, std::ios::binary);
    std::string block(1 << 20, '\0');
    // The cast keeps bits 24 to 31 of the product, so neighbouring bytes differ: 1 gives 0x9E, 2
    // gives 0x3C.
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 2654435761u >> 24);
    // Ends exactly at BIG_SIZE because that is a multiple of the block: 1024 blocks of 1 MiB.
    for (uint64_t done = 0; done < BIG_SIZE; done += block.size())
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  return true;
}

// Returns the seconds taken, or -1 on a failure. The session is obtained before the clock starts,
// so that step is left out of the figure.
double session_small_files(const std::string& host) {
  plat::SessionPtr session = plat::connect_session(host, core::StopToken());
  if (!session) return -1;
  uint64_t bytes = 0;
  plat::ChunkSink count = [&bytes](const uint8_t*, size_t n, size_t) {
    bytes += n;
    return true;
  };
  Clock::time_point start = Clock::now();
  for (int i = 0; i < SMALL_FILES; ++i) {
    if (plat::http_get(*session, small_path(i), 0, 0, count).net != plat::Net::Ok) return -1;
  }
  double took = seconds_since(start);
  // The bodies must add up to 2,000 x 2,048 = 4,096,000 bytes, or a short answer would pass for a
  // fast run.
  return bytes == SMALL_FILES * SMALL_SIZE ? took : -1;
}

double session_big_file(const std::string& host) {
  plat::SessionPtr session = plat::connect_session(host, core::StopToken());
  if (!session) return -1;
  uint64_t bytes = 0;
  plat::ChunkSink discard = [&bytes](const uint8_t*, size_t n, size_t) {
    bytes += n;
    return true;
  };
  Clock::time_point start = Clock::now();
  if (plat::http_get(*session, "/dat/big.bin", 0, 0, discard).net != plat::Net::Ok) return -1;
  double took = seconds_since(start);
  return bytes == BIG_SIZE ? took : -1;
}

// Wall time of the whole command, so curl's figure includes starting the shell and curl and
// connecting. A non-zero exit gives -1.
double run_timed(const std::string& command) {
  Clock::time_point start = Clock::now();
  if (std::system(command.c_str()) != 0) return -1;
  return seconds_since(start);
}

// A failed run poisons the figure for good.
void keep_best(double& best, double t) {
  // -1 in best means no figure yet, -2 a failed one: after 3.0, 2.5, -1 and 2.0 the best goes 3.0,
  // 2.5, -2 and stays -2.
  if (t < 0 || best == -2) {
    best = -2;
    return;
  }
  if (best < 0 || t < best) best = t;
}

}  // namespace

int main(int argc, char** argv) {
  std::string work = argc > 1 ? argv[1] : "/tmp/fnh_net_bench";
  int runs = std::getenv("FNH_BENCH_REPEAT") ? std::atoi(std::getenv("FNH_BENCH_REPEAT")) : 5;
  if (!prepare(work)) return 1;
  testsrv::use_test_trust();
  auto nginx = testsrv::start_nginx(work);
  if (!nginx) return 1;
  std::string base = "https://" + nginx->host;
  std::string ca = testsrv::trusted_ca_pem_path();

  std::string config = work + "/urls.conf";
  {
    // Leaving the block closes the stream, so the list is complete on disk before curl reads it.
    std::ofstream out(config);
    // Each URL needs its own output line, since curl applies an output to one URL only and would
    // print the other bodies.
    for (int i = 0; i < SMALL_FILES; ++i) out << "url = \"" << base << small_path(i) << "\"\noutput = \"/dev/null\"\n";
  }
  // With -f an HTTP error makes curl exit non-zero, which is how run_timed learns of it.
  std::string curl = "curl -s -f --http1.1 --cacert '" + ca + "' ";

  // Warm the page cache and the servers once; then the two clients take turns so
  // that both see the same load on the machine.
  session_big_file(nginx->host);
  double ours_small = -1, curl_small = -1, ours_big = -1, curl_big = -1;
  for (int i = 0; i < runs; ++i) {
    keep_best(ours_small, session_small_files(nginx->host));
    keep_best(curl_small, run_timed(curl + "--config '" + config + "'"));
    keep_best(ours_big, session_big_file(nginx->host));
    keep_best(curl_big, run_timed(curl + "-o /dev/null '" + base + "/dat/big.bin'"));
  }
  // Catches both -2 and a figure still at -1 because no turn ran, before the divisions below use
  // them.
  if (ours_small < 0 || curl_small < 0 || ours_big < 0 || curl_big < 0) {
    std::fprintf(stderr, "a run failed\n");
    return 1;
  }
  // The ratio is curl's time over the Session's, so above 1 the Session is faster: 0.5 s against
  // 0.6 s gives 4000 and 3333 req/s, ratio 1.200.
  std::printf("%d small files:  Session %.3f s (%.0f req/s)   curl %.3f s (%.0f req/s)   rate ratio %.3f\n",
              SMALL_FILES, ours_small, SMALL_FILES / ours_small, curl_small, SMALL_FILES / curl_small,
              curl_small / ours_small);
  std::printf("1 GiB body:      Session %.3f s (%.0f MB/s)   curl %.3f s (%.0f MB/s)   throughput ratio %.3f\n",
              ours_big, 1024 / ours_big, curl_big, 1024 / curl_big, curl_big / ours_big);
  return 0;
}
