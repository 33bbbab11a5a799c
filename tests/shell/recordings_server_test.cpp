/*
 * Tests a loopback HTTP server that serves files from one recordings folder under a per-server
 * token path. Each test gets a fresh server from SetUp, over a temporary folder that holds one
 * 1000-byte recording, with a sibling file left outside the folder. Requests go through raw_http,
 * or through bare sockets where the test needs to watch connection limits and timeouts. The tests
 * cover byte ranges, HEAD, refused paths and methods, foreign Host headers, silent clients and
 * per-server tokens.
 */
#include "shell/gtk/recordings_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <vector>

#include "support/raw_http.h"
#include "support/temp_dir.h"

namespace corvane::gtk {
namespace {

using testing::raw_http;
using testing::TempDir;

// Cycles through 'a'..'z', so neighbouring bytes differ and an off-by-one slice shows up. For n =
// 1000 that is 38 full alphabets plus "a".."l", since 38*26 = 988.
std::string bytes_0_to_n(int n) {
  std::string data;
  for (int i = 0; i < n; ++i) data += static_cast<char>('a' + i % 26);
  return data;
}

void write_file(const std::filesystem::path& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

class RecordingsServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(recordings());
    write_file(recordings() / "12.wav", recording_);
    // Sits beside the recordings folder, not in it; its text is what the refusal test searches
    // every response body for.
    write_file(dir_ / "secret.txt", "not for the page");
    // start returns an expected, so on failure the assertion prints the server's own error text.
    auto started = RecordingsServer::start(recordings());
    ASSERT_TRUE(started) << started.error();
    server_ = std::move(*started);
    // "/<token>/"
    prefix_ = server_->base_url().substr(server_->origin().size());
  }

  std::filesystem::path recordings() const { return dir_ / "recordings"; }
  std::string encoded(const std::filesystem::path& path) {
    // With no reserved characters allowed, '/' is escaped too, so a whole absolute path such as
    // "/tmp/x" becomes the single segment "%2Ftmp%2Fx".
    char* text = g_uri_escape_string(path.c_str(), nullptr, FALSE);
    std::string result(text);
    g_free(text);
    return result;
  }
  testing::RawResponse get(const std::string& target, const std::map<std::string, std::string>& headers = {}) {
    return raw_http(server_->port(), "GET", target, headers);
  }

  TempDir dir_;
  std::string recording_ = bytes_0_to_n(1000);
  std::unique_ptr<RecordingsServer> server_;
  std::string prefix_;
};

TEST_F(RecordingsServerTest, ServesARecordingByAbsolutePathOrByName) {
  // Both forms must reach the same file: the escaped absolute path of 12.wav, and its bare name
  // taken relative to the folder.
  for (const std::string& name : {encoded(recordings() / "12.wav"), std::string("12.wav")}) {
    auto response = get(prefix_ + name);
    EXPECT_EQ(response.status, 200) << name;
    EXPECT_EQ(response.body, recording_) << name;
    EXPECT_EQ(response.headers["content-type"], "audio/wav");
    EXPECT_EQ(response.headers["accept-ranges"], "bytes");
    EXPECT_EQ(response.headers["content-length"], "1000");
  }
  // rfind with position 0 is a starts-with check on the loopback origin.
  EXPECT_EQ(server_->origin().rfind("http://127.0.0.1:", 0), 0u);
}

TEST_F(RecordingsServerTest, AnswersRangeRequestsForSeeking) {
  struct Case {
    std::string range;
    int status;
    std::string content_range;
    std::string body;
  } cases[] = {
      {"bytes=10-19", 206, "bytes 10-19/1000", recording_.substr(10, 10)},
      {"bytes=990-", 206, "bytes 990-999/1000", recording_.substr(990)},
      {"bytes=-4", 206, "bytes 996-999/1000", recording_.substr(996)},
      {"bytes=900-5000", 206, "bytes 900-999/1000", recording_.substr(900)},
      {"bytes=1000-", 416, "bytes */1000", ""},
      {"bytes=5000-6000", 416, "bytes */1000", ""},
      // A single byte range that does not read as one is not guessed at.
      {"bytes= 0-1", 416, "bytes */1000", ""},
      {"bytes=+1-2", 416, "bytes */1000", ""},
      {"bytes=1-+2", 416, "bytes */1000", ""},
      {"bytes=5-2", 416, "bytes */1000", ""},
      {"bytes=-", 416, "bytes */1000", ""},
      {"bytes=x", 416, "bytes */1000", ""},
      // Several ranges or another unit: the whole file.
      {"bytes=0-1,5-6", 200, "", recording_},
      {"items=0-1", 200, "", recording_},
  };
  for (const auto& c : cases) {
    // Each case is a separate request for the same file, so one case cannot affect the next.
    auto response = get(prefix_ + "12.wav", {{"Range", c.range}});
    EXPECT_EQ(response.status, c.status) << c.range;
    EXPECT_EQ(response.headers["content-range"], c.content_range) << c.range;
    EXPECT_EQ(response.body, c.body) << c.range;
  }
}

TEST_F(RecordingsServerTest, HeadGivesTheLengthWithoutTheBody) {
  // raw_http is called directly because get always sends GET.
  auto response = raw_http(server_->port(), "HEAD", prefix_ + "12.wav");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.headers["content-length"], "1000");
  EXPECT_EQ(response.body, "");
}

TEST_F(RecordingsServerTest, RefusesEverythingOutsideTheRecordingsFolder) {
  // Both links lie inside the folder but point out of it: escape.wav to the sibling file, and up
  // to the temporary directory itself, so "up/secret.txt" reaches that file through the link.
  std::filesystem::create_symlink(dir_ / "secret.txt", recordings() / "escape.wav");
  std::filesystem::create_directory_symlink(dir_.path(), recordings() / "up");
  std::filesystem::create_directory(recordings() / "folder");
  // A token of the same length made of zeros; the minus 2 drops the two slashes, so a prefix
  // "/abcd/" gives "/0000/".
  std::string wrong_token = "/" + std::string(prefix_.size() - 2, '0') + "/";

  struct Case {
    std::string what;
    std::string target;
    int status;
  } cases[] = {
      {"plain ..", prefix_ + "../secret.txt", 404},
      // libsoup itself turns encoded dot segments away.
      {"encoded ..", prefix_ + "%2e%2e%2fsecret.txt", 400},
      {"encoded .. in an absolute path", prefix_ + encoded(recordings() / ".." / "secret.txt"), 400},
      {".. before an encoded slash", prefix_ + "..%2Fsecret.txt", 400},
      {"file outside", prefix_ + encoded(dir_ / "secret.txt"), 403},
      {"system file", prefix_ + encoded("/etc/passwd"), 403},
      {"symbolic link to a file outside", prefix_ + "escape.wav", 403},
      {"symbolic link to a folder outside", prefix_ + "up%2Fsecret.txt", 403},
      {"the folder itself", prefix_ + encoded(recordings()), 403},
      {"a folder inside", prefix_ + "folder", 404},
      {"missing file", prefix_ + "13.wav", 404},
      {"wrong token", wrong_token + "12.wav", 404},
      {"no token", "/12.wav", 404},
  };
  for (const auto& c : cases) {
    // Apart from the 400s, the cases split by outcome: 403 for targets that resolve outside the
    // folder or to the folder itself, and 404 for anything not found under a valid token.
    auto response = get(c.target);
    EXPECT_EQ(response.status, c.status) << c.what;
    EXPECT_EQ(response.body.find("not for the page"), std::string::npos) << c.what;
  }
}

TEST_F(RecordingsServerTest, RefusesOtherMethodsAndOtherHostNames) {
  EXPECT_EQ(raw_http(server_->port(), "POST", prefix_ + "12.wav").status, 405);
  EXPECT_EQ(raw_http(server_->port(), "DELETE", prefix_ + "12.wav").status, 405);
  // The file still being there shows the refused methods had no effect.
  EXPECT_TRUE(std::filesystem::exists(recordings() / "12.wav"));
  // A page on another site that resolves its own name to 127.0.0.1.
  EXPECT_EQ(get(prefix_ + "12.wav", {{"Host", "attacker.example:" + std::to_string(server_->port())}}).status, 403);
}

TEST_F(RecordingsServerTest, EachServerHasItsOwnToken) {
  // A second server over the same folder; its token must differ, and the first server must not
  // honour it.
  auto other = RecordingsServer::start(recordings());
  ASSERT_TRUE(other);
  EXPECT_NE((*other)->base_url(), server_->base_url());
  EXPECT_EQ(get(prefix_ + "12.wav").status, 200);
  std::string other_prefix = (*other)->base_url().substr((*other)->origin().size());
  EXPECT_EQ(raw_http(server_->port(), "GET", other_prefix + "12.wav").status, 404);
}

// Returns a connected descriptor, or -1 when connect fails.
int connect_to(unsigned port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool closed_by_server(int fd) {
  pollfd polled{fd, POLLIN, 0};
  char byte = 0;
  // Waits up to 100 ms for readability; recv returning 0 then means the server closed the
  // connection. MSG_DONTWAIT keeps the check from blocking.
  return ::poll(&polled, 1, 100) == 1 && ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

// Another local user opening sockets and sending nothing must neither use up
// the app's descriptors nor shut the page's player out.
TEST_F(RecordingsServerTest, IdleSocketsMakeRoomForARealRequest) {
  std::vector<int> idle;
  // 64 connections that never send a byte.
  for (int i = 0; i < 64; ++i) idle.push_back(connect_to(server_->port()));
  ASSERT_EQ(std::count(idle.begin(), idle.end(), -1), 0);

  auto response = get(prefix_ + "12.wav");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, recording_);

  auto shut = std::count_if(idle.begin(), idle.end(), closed_by_server);
  // 64 - 16 + 1 = 49 of them must be closed, so at most 15 idle connections may stay open.
  EXPECT_GE(shut, 64 - 16 + 1) << "the server kept more idle connections than its limit";
  for (int fd : idle) ::close(fd);
}

// Connects and sends `sent` (maybe nothing, maybe half a request); then how
// long the server took to close the connection, or nothing within `limit`.
std::optional<std::chrono::milliseconds> time_until_closed(unsigned port, const std::string& sent,
                                                           std::chrono::seconds limit) {
  int fd = connect_to(port);
  if (fd < 0) return std::nullopt;
  // MSG_NOSIGNAL turns a send on an already closed socket into an error instead of SIGPIPE.
  if (!sent.empty()) (void)::send(fd, sent.data(), sent.size(), MSG_NOSIGNAL);
  timeval wait{static_cast<time_t>(limit.count()), 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  auto start = std::chrono::steady_clock::now();
  char byte = 0;
  ssize_t got = ::recv(fd, &byte, 1, 0);
  auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  ::close(fd);
  // Only a return of 0 (orderly close) counts. A timeout or error (-1), or a byte of data (1),
  // yields nothing.
  if (got != 0) return std::nullopt;
  return waited;
}

TEST_F(RecordingsServerTest, ClosesConnectionsThatStaySilent) {
  // A separate server with 1-second timeouts, so the waits stay short.
  auto started = RecordingsServer::start(
      recordings(), {.request_timeout = std::chrono::seconds(1), .idle_timeout = std::chrono::seconds(1)});
  ASSERT_TRUE(started) << started.error();
  auto& server = **started;
  std::string prefix = server.base_url().substr(server.origin().size());
  const std::string nothing_and_half_a_request[] = {"", "GET " + prefix + "12.wav HTTP/1.1\r\n"};
  for (const auto& sent : nothing_and_half_a_request) {
    auto closed_after = time_until_closed(server.port(), sent, std::chrono::seconds(10));
    ASSERT_TRUE(closed_after) << "still open after 10 s having sent: " << sent;
    // The bounds around the 1 s timeout rule out an immediate close and a close left until near
    // the 10 s limit.
    EXPECT_GE(closed_after->count(), 500) << sent;
    EXPECT_LT(closed_after->count(), 5000) << sent;
  }
  // Whole requests are still answered.
  EXPECT_EQ(raw_http(server.port(), "GET", prefix + "12.wav").status, 200);
}

}  // namespace
}  // namespace corvane::gtk
