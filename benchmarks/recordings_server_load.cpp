// Load measurement of the recordings server against another local user's
// abuse: opens SOCKETS (default 1000) idle connections to it, then asks for a
// recording the way the page's player does, and prints whether that request
// was served, how long it took, and how many descriptors this process (the
// server's, as in the app) holds meanwhile. Not a test: run
//   build/benchmarks/corvane-recordings-server-load [SOCKETS]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shell/gtk/recordings_server.h"

namespace {

int connect_to(unsigned port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

// The status line of a GET for `target`, or what went wrong.
std::string fetch_status(unsigned port, const std::string& target) {
  int fd = connect_to(port);
  if (fd < 0) return "could not connect";
  std::string request =
      "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
  (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  char buffer[256] = {};
  ssize_t got = ::recv(fd, buffer, sizeof buffer - 1, 0);
  ::close(fd);
  if (got <= 0) return "closed without an answer";
  std::string answer(buffer, static_cast<std::size_t>(got));
  return answer.substr(0, answer.find("\r\n"));
}

std::size_t open_descriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  int sockets = argc > 1 ? std::atoi(argv[1]) : 1000;
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);

  auto folder = std::filesystem::temp_directory_path() / ("corvane-load-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "1.wav") << std::string(64 * 1024, 'x');
  auto server = corvane::gtk::RecordingsServer::start(folder);
  if (!server) {
    std::fprintf(stderr, "%s\n", server.error().c_str());
    return 1;
  }
  unsigned port = (*server)->port();
  std::string target = (*server)->base_url().substr((*server)->origin().size()) + "1.wav";

  std::vector<int> idle;
  for (int i = 0; i < sockets; ++i) idle.push_back(connect_to(port));
  auto opened = std::count_if(idle.begin(), idle.end(), [](int fd) { return fd >= 0; });
  auto started = std::chrono::steady_clock::now();
  std::string status = fetch_status(port, target);
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  // Ours and the server's ends of the idle sockets share this process.
  std::printf(
      "%ld idle sockets opened; the token request answered \"%s\" in %lld ms; "
      "%zu descriptors open (the idle sockets' client ends included)\n",
      static_cast<long>(opened), status.c_str(), static_cast<long long>(took.count()), open_descriptors());
  for (int fd : idle) {
    if (fd >= 0) ::close(fd);
  }
  server->reset();
  std::filesystem::remove_all(folder);
  return status.find(" 200 ") != std::string::npos ? 0 : 1;
}
