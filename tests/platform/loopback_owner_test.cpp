// Who listens on a loopback port, from the kernel's socket tables: real
// listeners of this user and of another (a child that dropped to "nobody"),
// and tables laid out by hand for the addresses the kernel writes.
#include "platform/loopback_owner.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "ai/ollama.h"
#include "support/temp_dir.h"

namespace corvane::platform {
namespace {

// Column header the kernel prints as the first line of /proc/net/tcp and /proc/net/tcp6. Every
// hand-made table starts with it, so the rows below sit where the kernel's would.
constexpr const char* kHeader =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

std::string row(const std::string& local, const char* state, int uid) {
  return "   0: " + local + " 00000000:0000 " + state + " 00000000:00000000 00:00000000 00000000  " +
         std::to_string(uid) + "        0 12345 1 0000000000000000 100 0 0 10 0\n";
}

TEST(LoopbackListenerOwner, ReadsTheTables) {
  struct Case {
    const char* what;
    std::string ipv4;
    std::string ipv6;
    ListenerOwner expected;
  };
  // Each case gives one IPv4 and one IPv6 table and the owner expected on port 11434 for uid 1000.
  // An all-zero address is every interface, loopback included. When both this user and another
  // listen, the other's listener decides. A row too short to hold a uid gives Nobody, not an
  // error.
  const Case cases[] = {
      {"ours on 127.0.0.1", row("0100007F:2CAA", "0A", 1000), "", ListenerOwner::ThisUser},
      {"another's on 127.0.0.1", row("0100007F:2CAA", "0A", 1001), "", ListenerOwner::AnotherUser},
      {"another's on every interface", row("00000000:2CAA", "0A", 1001), "", ListenerOwner::AnotherUser},
      {"another's on ::1", "", row("00000000000000000000000001000000:2CAA", "0A", 1001), ListenerOwner::AnotherUser},
      {"a connection, not a listener", row("0100007F:2CAA", "01", 1001), "", ListenerOwner::Nobody},
      {"another port", row("0100007F:2CAB", "0A", 1001), "", ListenerOwner::Nobody},
      {"another address", row("0A00000A:2CAA", "0A", 1001), "", ListenerOwner::Nobody},
      {"ours and another's", row("0100007F:2CAA", "0A", 1000), row("00000000000000000000000000000000:2CAA", "0A", 0),
       ListenerOwner::AnotherUser},
      {"a line cut short", "   0: 0100007F:2CAA 00000000:0000 0A\n", "", ListenerOwner::Nobody},
  };
  testing::TempDir dir;
  for (const auto& c : cases) {
    // Both files are rewritten for each case, so no row from the case before survives. Each
    // temporary stream closes at the end of its statement, before the read below.
    std::ofstream(dir / "tcp") << kHeader << c.ipv4;
    std::ofstream(dir / "tcp6") << kHeader << c.ipv6;
    auto owner = loopback_listener_owner(11434, dir / "tcp", dir / "tcp6", 1000);
    ASSERT_TRUE(owner) << c.what << ": " << owner.error();
    EXPECT_EQ(*owner, c.expected) << c.what;
  }
  // A table that cannot be read is an error, not Nobody.
  EXPECT_FALSE(loopback_listener_owner(11434, dir / "missing", dir / "tcp6", 1000));
}

int listen_on(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A listener on `port` run by the user "nobody", until the object goes.
class OtherUsersListener {
 public:
  // The child drops to uid 65534 (which needs root), listens, reports one byte through the pipe,
  // then waits. The parent closes its write end first, so a child that dies before writing gives
  // end of file and listening_ stays false.
  explicit OtherUsersListener(std::uint16_t port) {
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      char listening = ::setuid(65534) == 0 && listen_on(port) >= 0 ? 1 : 0;
      (void)::write(ready[1], &listening, 1);
      ::pause();
      ::_exit(0);
    }
    ::close(ready[1]);
    char listening = 0;
    listening_ = ::read(ready[0], &listening, 1) == 1 && listening == 1;
    ::close(ready[0]);
  }
  // pause never returns by itself, so the child is killed, then reaped.
  ~OtherUsersListener() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  bool listening() const { return listening_; }

 private:
  pid_t pid_ = -1;
  bool listening_ = false;
};

// Port 0 yields a port nobody else holds. The same port then goes from this user's listener, to no
// listener once it is closed, to a listener of uid 65534.
TEST(LoopbackListenerOwner, TellsThisUsersListenerFromAnothers) {
  if (::getuid() != 0) GTEST_SKIP() << "starting another user's listener needs root";
  int ours = listen_on(0);
  ASSERT_GE(ours, 0);
  sockaddr_in bound{};
  socklen_t size = sizeof bound;
  ::getsockname(ours, reinterpret_cast<sockaddr*>(&bound), &size);
  std::uint16_t our_port = ntohs(bound.sin_port);
  EXPECT_EQ(loopback_listener_owner(our_port), ListenerOwner::ThisUser);
  ::close(ours);
  EXPECT_EQ(loopback_listener_owner(our_port), ListenerOwner::Nobody);

  OtherUsersListener theirs(our_port);
  ASSERT_TRUE(theirs.listening());
  EXPECT_EQ(loopback_listener_owner(our_port), ListenerOwner::AnotherUser);
}

// The summary request never reaches a server another user started on
// Ollama's default port; one named by OLLAMA_HOST is the user's own choice.
TEST(LoopbackListenerOwner, ATranscriptIsNotSentToAnotherUsersOllama) {
  if (::getuid() != 0) GTEST_SKIP() << "starting another user's listener needs root";
  testing::ScopedEnv unset("OLLAMA_HOST", nullptr);
  OtherUsersListener theirs(11434);
  if (!theirs.listening()) GTEST_SKIP() << "port 11434 is in use here";
  ai::LlmRequest request;
  request.system_prompt = "Summarise.";
  request.user_message = "a private transcript";
  auto reply = ai::OllamaClient().chat("llama3.2:3b", request, 8192);
  ASSERT_FALSE(reply);
  EXPECT_NE(reply.error().display().find("belongs to another user of this computer"), std::string::npos)
      << reply.error().display();
}

}  // namespace
}  // namespace corvane::platform
