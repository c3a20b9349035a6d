// A forwarding TCP proxy on loopback that holds every byte back for a fixed time in
// each direction, so that a local server behaves like a distant one: with 20 ms each
// way a request costs a 40 ms round trip, while the bandwidth stays that of loopback
// unless RATE (bytes per second, 0: none) caps what flows from the server to the
// client, over all connections together, as a player's line would.
//   delay_proxy LISTEN_PORT TARGET_PORT [ONE_WAY_MS=20] [MAX_SECONDS=3600] [RATE=0]
// Prints "ready" once it listens; exits after MAX_SECONDS whatever is going on, so a
// benchmark that dies never leaves it behind.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Bytes in flight in one direction before the reader waits: more than the one-way delay
// times loopback's speed, so the delay never throttles the transfer.
constexpr size_t MAX_QUEUED = 256u << 20;
constexpr size_t READ_SIZE = 256u << 10;

// The line's cap on the way down: each piece leaves once the line has carried the ones
// before it.
struct Line {
  std::mutex mutex;
  double bytes_per_second = 0;
  Clock::time_point free_at{};
};
Line line;

void wait_for_line(size_t bytes) {
  if (line.bytes_per_second <= 0) return;
  Clock::time_point leave;
  {
    std::lock_guard<std::mutex> lock(line.mutex);
    Clock::time_point now = Clock::now();
    if (line.free_at < now) line.free_at = now;
    line.free_at += std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(bytes) / line.bytes_per_second));
    leave = line.free_at;
  }
  std::this_thread::sleep_until(leave);
}

struct Piece {
  Clock::time_point due;
  std::string bytes;  // empty: the sender closed its side
};

// One direction of one connection: a reader stamps what arrives, a writer sends each
// piece once its time has come.
struct Direction {
  int from = -1;
  int to = -1;
  std::chrono::milliseconds delay{20};
  bool capped = false;  // the server-to-client direction, under the line's cap
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Piece> queue;
  size_t queued = 0;
  bool broken = false;  // either end failed: stop both threads of this direction
};

void set_nodelay(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

bool send_all(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Caller holds d.mutex. Shutting both sockets down wakes the other direction's reader
// too, so a failure on one side ends the whole connection.
void break_connection(Direction& d) {
  d.broken = true;
  d.changed.notify_all();
  shutdown(d.from, SHUT_RDWR);
  shutdown(d.to, SHUT_RDWR);
}

void read_side(Direction& d) {
  std::string buffer(READ_SIZE, '\0');
  for (;;) {
    ssize_t n = recv(d.from, buffer.data(), buffer.size(), 0);
    std::unique_lock<std::mutex> lock(d.mutex);
    if (n < 0) {
      break_connection(d);
      return;
    }
    d.changed.wait(lock, [&] { return d.broken || d.queued < MAX_QUEUED; });
    if (d.broken) return;
    d.queue.push_back(Piece{Clock::now() + d.delay, buffer.substr(0, static_cast<size_t>(n))});
    d.queued += static_cast<size_t>(n);
    d.changed.notify_all();
    if (n == 0) return;
  }
}

void write_side(Direction& d) {
  for (;;) {
    Piece piece;
    {
      std::unique_lock<std::mutex> lock(d.mutex);
      d.changed.wait(lock, [&] { return d.broken || !d.queue.empty(); });
      if (d.broken) return;
      Clock::time_point due = d.queue.front().due;
      lock.unlock();
      std::this_thread::sleep_until(due);
      lock.lock();
      piece = std::move(d.queue.front());
      d.queue.pop_front();
      d.queued -= piece.bytes.size();
      d.changed.notify_all();
    }
    if (piece.bytes.empty()) {
      shutdown(d.to, SHUT_WR);
      return;
    }
    if (d.capped) wait_for_line(piece.bytes.size());
    if (!send_all(d.to, piece.bytes)) {
      std::lock_guard<std::mutex> lock(d.mutex);
      break_connection(d);
      return;
    }
  }
}

int connect_target(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  set_nodelay(fd);
  return fd;
}

void serve_connection(int client, int target_port, std::chrono::milliseconds delay) {
  set_nodelay(client);
  int server = connect_target(target_port);
  if (server < 0) {
    close(client);
    return;
  }
  auto up = std::make_unique<Direction>();
  auto down = std::make_unique<Direction>();
  up->from = client, up->to = server, up->delay = delay;
  down->from = server, down->to = client, down->delay = delay, down->capped = true;
  std::thread threads[] = {std::thread(read_side, std::ref(*up)), std::thread(write_side, std::ref(*up)),
                           std::thread(read_side, std::ref(*down)), std::thread(write_side, std::ref(*down))};
  for (std::thread& t : threads) t.join();
  close(client);
  close(server);
}

int listen_on(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 64) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s LISTEN_PORT TARGET_PORT [ONE_WAY_MS] [MAX_SECONDS] [RATE]\n", argv[0]);
    return 2;
  }
  int listen_port = std::atoi(argv[1]);
  int target_port = std::atoi(argv[2]);
  auto delay = std::chrono::milliseconds(argc > 3 ? std::atoi(argv[3]) : 20);
  int max_seconds = argc > 4 ? std::atoi(argv[4]) : 3600;
  line.bytes_per_second = argc > 5 ? std::atof(argv[5]) : 0;
  int listener = listen_on(listen_port);
  if (listener < 0) {
    std::perror("listen");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  Clock::time_point end = Clock::now() + std::chrono::seconds(max_seconds);
  while (Clock::now() < end) {
    pollfd p{listener, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    int client = accept(listener, nullptr, nullptr);
    if (client < 0) continue;
    std::thread(serve_connection, client, target_port, delay).detach();
  }
  // Connections still open simply end with the process.
  return 0;
}
