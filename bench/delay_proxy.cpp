// A TCP proxy on the loopback that holds back every chunk it relays for a
// set time in each direction, so that a client and a server on one machine
// see a network's round trip (twice the delay).
//
//   orvane_delay_proxy LISTEN_PORT TARGET_PORT DELAY_MICROSECONDS
//
// Each connection gets a thread per direction that reads, and with a delay
// a second one that writes each chunk once it is due, in order; so a chunk
// waits its delay however many follow it. Runs until killed. Prints
// "ready" on standard output once it listens.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::chrono::microseconds gDelay{0};
int gTarget = 0;

bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

struct Chunk {
  Clock::time_point due;
  std::vector<char> bytes;  // empty: the other side closed
};

// One direction of a connection: from `from` to `to`.
void relay(int from, int to) {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<Chunk> queue;
  std::thread writer;
  if (gDelay.count() > 0) {
    writer = std::thread([&] {
      for (;;) {
        std::unique_lock lk(mu);
        cv.wait(lk, [&] { return !queue.empty(); });
        Chunk c = std::move(queue.front());
        queue.pop_front();
        lk.unlock();
        std::this_thread::sleep_until(c.due);
        if (c.bytes.empty() || !writeAll(to, c.bytes.data(), c.bytes.size())) break;
      }
      ::shutdown(to, SHUT_WR);
    });
  }
  std::vector<char> buffer(256 * 1024);
  for (;;) {
    const ssize_t n = ::recv(from, buffer.data(), buffer.size(), 0);
    if (gDelay.count() == 0) {
      if (n <= 0 || !writeAll(to, buffer.data(), static_cast<std::size_t>(n))) break;
      continue;
    }
    Chunk c{Clock::now() + gDelay, {}};
    if (n > 0) c.bytes.assign(buffer.data(), buffer.data() + n);
    {
      std::lock_guard lk(mu);
      queue.push_back(std::move(c));
    }
    cv.notify_one();
    if (n <= 0) break;
  }
  if (writer.joinable()) {
    writer.join();
  } else {
    ::shutdown(to, SHUT_WR);
  }
}

void serve(int client) {
  const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(gTarget));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(server);
    ::close(client);
    return;
  }
  const int one = 1;
  ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::thread up([=] { relay(client, server); });
  relay(server, client);
  up.join();
  ::close(server);
  ::close(client);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: orvane_delay_proxy LISTEN_PORT TARGET_PORT DELAY_MICROSECONDS\n");
    return 2;
  }
  gTarget = std::atoi(argv[2]);
  gDelay = std::chrono::microseconds(std::strtol(argv[3], nullptr, 10));
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[1])));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 1024) != 0) {
    std::perror("orvane_delay_proxy: listen");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::thread(serve, client).detach();
  }
}
