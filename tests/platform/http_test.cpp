/*
 * Tests the HTTP client against a loopback server that serves canned responses and records each
 * request it gets. A response is read whole with `read_all` or piece by piece with `next_chunk`,
 * which gives an error, an empty optional at the body's end, or the next chunk. The tests cover
 * sent headers, status text, redirects and the credential headers they carry, the three body
 * framings, compression, stall and connect time-outs, broken bodies and transport failures.
 */
#include "platform/http.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "support/loopback_http_server.h"

namespace corvane::platform {
namespace {

using testing::CannedResponse;
using testing::LoopbackHttpServer;
using Framing = CannedResponse::Framing;

// True when the body has ended normally.
bool at_end(HttpResponse& response) {
  // `next_chunk` gives an expected of an optional. The outer error means failure; an empty inner
  // optional means the body's end.
  auto chunk = response.next_chunk();
  return chunk.has_value() && !chunk->has_value();
}

// The response of a successful send, or a test failure.
HttpResponse sent(std::expected<HttpResponse, std::string> response) {
  // Throwing ends the test with the transport's message instead of reading a response that never
  // came.
  if (!response) throw std::runtime_error("request failed: " + response.error());
  return std::move(*response);
}

TEST(Http, GetReturnsStatusHeadersDeclaredLengthAndBodyAndSendsCustomHeaders) {
  LoopbackHttpServer server;
  auto canned = CannedResponse::text(200, "hello there");
  canned.headers.emplace_back("X-Answer", "42");
  server.on("GET", "/greeting", canned);

  // The query string must reach the server as part of the target.
  auto response = sent(http_get(server.base_url() + "/greeting?lang=en", {{"X-Client", "corvane-test"}}));
  EXPECT_EQ(response.status(), 200);
  EXPECT_EQ(response.status_text(), "200 OK");
  EXPECT_TRUE(response.is_success());
  EXPECT_EQ(response.content_length(), 11u);
  // The server sent "X-Answer", and the lookup by "x-answer" still finds it.
  EXPECT_EQ(response.head().header("x-answer"), "42");
  EXPECT_EQ(response.read_all(), "hello there");

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/greeting?lang=en");
  EXPECT_EQ(requests[0].header("X-Client"), "corvane-test");
}

TEST(Http, PostSendsTheJsonBodyWithItsContentTypeUnlessTheCallerNamesOne) {
  LoopbackHttpServer server;
  server.on("POST", "/api/chat", CannedResponse::json(200, R"({"ok":true})"));
  // Body length is 200,000 'x' plus the JSON around it.
  std::string big(200'000, 'x');  // large enough that curl would ask for "100 Continue"
  std::string body = R"({"prompt":")" + big + R"("})";

  auto first = sent(http_post_json(server.base_url() + "/api/chat", body, {{"Authorization", "Bearer secret"}}));
  EXPECT_EQ(first.read_all(), R"({"ok":true})");
  // The caller names the content type in lower case, and it must replace the default, not be added
  // to it.
  auto second = sent(http_post_json(server.base_url() + "/api/chat", "{}", {{"content-type", "application/json"}}));
  EXPECT_EQ(second.read_all(), R"({"ok":true})");

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, body);
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer secret");
  // No Expect header is sent, so the server is never asked for an interim reply.
  EXPECT_FALSE(requests[0].header("Expect").has_value());
  int content_types = 0;
  // Both spellings are counted, so a default added beside the caller's header would make two.
  for (const auto& [name, value] : requests[1].headers)
    content_types += (name == "content-type" || name == "Content-Type");
  EXPECT_EQ(content_types, 1);
  EXPECT_EQ(requests[1].body, "{}");
}

TEST(Http, StatusTextUsesTheStandardPhraseOrTheServersOwnForUnknownCodes) {
  struct Case {
    int status;
    std::string server_reason;
    std::string expected;
  };
  // A known code keeps its standard phrase even when the server sends another ("Nope"). 599 takes
  // the server's own reason. 299 with no reason is only the number.
  const Case cases[] = {
      {401, "", "401 Unauthorized"},
      {404, "Nope", "404 Not Found"},
      {500, "", "500 Internal Server Error"},
      {599, "Odd Thing", "599 Odd Thing"},
      {299, "", "299"},
  };
  LoopbackHttpServer server;
  for (const auto& c : cases) {
    auto canned = CannedResponse::text(c.status, "body of " + std::to_string(c.status));
    canned.reason = c.server_reason;
    server.on("GET", "/" + std::to_string(c.status), canned);
    auto response = sent(http_get(server.base_url() + "/" + std::to_string(c.status)));
    EXPECT_EQ(response.status_text(), c.expected);
    EXPECT_EQ(response.is_success(), c.status < 300) << c.status;
    EXPECT_EQ(response.read_all(), "body of " + std::to_string(c.status));
  }
}

TEST(Http, RedirectsAreFollowedToTheFinalResponse) {
  LoopbackHttpServer server;
  auto moved = CannedResponse::redirect(302, "/middle");
  // The redirect's own body is dropped; only the final body is read.
  moved.chunks = {"this body of a redirect is never seen"};
  server.on("GET", "/start", moved);
  // A redirect to an absolute URL is followed too.
  server.on("GET", "/middle", CannedResponse::redirect(301, server.base_url() + "/end"));
  server.on("GET", "/end", CannedResponse::text(200, "arrived"));

  auto response = sent(http_get(server.base_url() + "/start"));
  EXPECT_EQ(response.status(), 200);
  EXPECT_EQ(response.read_all(), "arrived");
  auto requests = server.requests();
  // Three requests: /start, /middle, /end.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].path, "/end");
}

TEST(Http, ACredentialFollowsRedirectsOnlyWithinItsOrigin) {
  LoopbackHttpServer server;
  LoopbackHttpServer elsewhere;
  server.on("POST", "/here", CannedResponse::redirect(307, "/v1/messages"));
  server.on("POST", "/away", CannedResponse::redirect(307, elsewhere.base_url() + "/v1/messages"));
  server.on("POST", "/v1/messages", CannedResponse::json(200, "{}"));
  elsewhere.on("POST", "/v1/messages", CannedResponse::json(200, "{}"));
  // The third field marks the header as a credential.
  const std::vector<HttpHeader> key{{"x-api-key", "sk-secret", true}};

  // A redirect within the same origin keeps the key, and both requests reach `server`.
  EXPECT_EQ(sent(http_post_json(server.base_url() + "/here", "{}", key)).status(), 200);
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.requests()[1].header("x-api-key"), "sk-secret");

  // Across origins, the request fails instead of being sent. The error names the target but not
  // the key, and `elsewhere` is never contacted.
  auto refused = http_post_json(server.base_url() + "/away", "{}", key);
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().find("redirect to " + elsewhere.base_url()), std::string::npos) << refused.error();
  EXPECT_EQ(refused.error().find("sk-secret"), std::string::npos) << refused.error();
  EXPECT_TRUE(elsewhere.requests().empty());

  // Headers that are not credentials go wherever the redirect leads.
  EXPECT_EQ(sent(http_post_json(server.base_url() + "/away", "{}", {{"anthropic-version", "2023-06-01"}})).status(),
            200);
  ASSERT_EQ(elsewhere.requests().size(), 1u);
  EXPECT_EQ(elsewhere.requests()[0].header("anthropic-version"), "2023-06-01");
}

TEST(Http, EndlessRedirectsFailBeforeAnyHead) {
  LoopbackHttpServer server;
  // A redirect to itself must end in an error that mentions the redirect, not in a 302 head.
  server.on("GET", "/loop", CannedResponse::redirect(302, "/loop"));
  auto response = http_get(server.base_url() + "/loop");
  ASSERT_FALSE(response.has_value());
  EXPECT_NE(response.error().find("redirect"), std::string::npos) << response.error();
}

// The server writes the next piece only after the test has received the
// previous one, so each arrives as a chunk of its own.
TEST(Http, ChunkedBodyArrivesPieceByPieceWithoutADeclaredLength) {
  LoopbackHttpServer server;
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t received = 0;
  // The 24-byte body is cut into 8-byte pieces. Each piece is one line, such as {"a":1} plus its
  // newline.
  auto canned = CannedResponse::streamed("{\"a\":1}\n{\"b\":2}\n{\"c\":3}\n", 8, Framing::Chunked);
  // Gets the bytes sent so far. The server waits up to 10 s until the test has counted that many,
  // so two pieces cannot merge on the way.
  canned.after_chunk = [&](std::size_t sent_bytes) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(10), [&] { return received >= sent_bytes; });
  };
  server.on("GET", "/stream", canned);

  auto response = sent(http_get(server.base_url() + "/stream"));
  EXPECT_FALSE(response.content_length().has_value());
  std::vector<std::string> pieces;
  while (true) {
    auto chunk = response.next_chunk();
    ASSERT_TRUE(chunk.has_value()) << chunk.error();
    if (!*chunk) break;
    pieces.push_back(**chunk);
    std::lock_guard lock(mutex);
    // The count is updated under the lock before notifying, so the server's wait predicate sees
    // it.
    received += (*chunk)->size();
    changed.notify_all();
  }
  EXPECT_EQ(pieces, (std::vector<std::string>{"{\"a\":1}\n", "{\"b\":2}\n", "{\"c\":3}\n"}));
  EXPECT_TRUE(at_end(response));
}

// Counts user and system CPU time of the calling thread only. Work on the server's threads is
// excluded.
double thread_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A model download or a slow local model may keep a body waiting for
// minutes: the reader must sleep meanwhile, not spin.
TEST(Http, WaitingForASlowBodySleeps) {
  LoopbackHttpServer server;
  auto canned = CannedResponse::streamed("first|second", 6, Framing::Chunked);
  // After the first piece, "first|" (6 bytes), the server pauses 600 ms. The reader must spend
  // under 0.1 s of CPU across that pause.
  canned.after_chunk = [](std::size_t sent) {
    if (sent == 6) std::this_thread::sleep_for(std::chrono::milliseconds(600));
  };
  server.on("GET", "/slow", canned);

  auto response = sent(http_get(server.base_url() + "/slow"));
  const double cpu_before = thread_cpu_seconds();
  auto body = response.read_all();
  const double cpu_spent = thread_cpu_seconds() - cpu_before;
  EXPECT_EQ(body, "first|second");
  EXPECT_LT(cpu_spent, 0.1);
}

TEST(Http, BodyFramingsAllDeliverTheWholeBody) {
  struct Case {
    const char* name;
    Framing framing;
    std::optional<std::uint64_t> declared;
  };
  std::string body(100'000, '\0');
  // Byte i is i*7919 mod 251. This spreads values 0..250, NULs included, through the body, which
  // must come back byte for byte.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7919 % 251);
  const Case cases[] = {
      {"content-length", Framing::ContentLength, body.size()},
      {"chunked", Framing::Chunked, std::nullopt},
      {"until-close", Framing::UntilClose, std::nullopt},
  };
  LoopbackHttpServer server;
  for (const auto& c : cases) {
    // The body is served in 3000-byte pieces under each framing in turn.
    server.on("GET", std::string("/") + c.name, CannedResponse::streamed(body, 3000, c.framing));
    auto response = sent(http_get(server.base_url() + "/" + c.name));
    // Only content-length framing declares a length; the other two report none.
    EXPECT_EQ(response.content_length(), c.declared) << c.name;
    auto whole = response.read_all();
    ASSERT_TRUE(whole.has_value()) << c.name << ": " << whole.error();
    EXPECT_TRUE(*whole == body) << c.name;
  }
}

// Compression only when the request accepts it: a download's declared
// length must count the bytes its caller receives.
TEST(Http, CompressionIsAskedForOnlyWhenAcceptedAndThenDecoded) {
  LoopbackHttpServer server;
  std::string body(50'000, 'z');
  // The compressed body is served in 64-byte pieces with a Content-Encoding: gzip header.
  std::string packed = testing::gzip_compress(body);
  auto canned = CannedResponse::streamed(packed, 64, Framing::ContentLength);
  canned.headers.emplace_back("Content-Encoding", "gzip");
  server.on("GET", "/packed", canned);
  server.on("GET", "/plain", CannedResponse::text(200, body));

  auto plain = sent(http_get(server.base_url() + "/plain"));
  // A plain request's declared length equals the body it delivers.
  EXPECT_EQ(plain.content_length(), body.size());
  EXPECT_EQ(plain.read_all(), body);

  auto request = get_request(server.base_url() + "/packed");
  request.accept_compressed = true;
  auto response = sent(send_http(request));
  // The declared length is the packed size from the header, while `read_all` gives the decoded
  // 50,000 bytes.
  EXPECT_EQ(response.content_length(), packed.size());
  EXPECT_EQ(response.read_all(), body);

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  // The default request sends no Accept-Encoding, so the server has no reason to compress.
  EXPECT_EQ(requests[0].header("Accept-Encoding"), std::nullopt);
  EXPECT_TRUE(requests[1].header("Accept-Encoding").has_value());
}

// A server that accepts and never answers, or stops in the middle of a body,
// fails the request once it has been silent for the stall time; what came
// before the stall is delivered first.
TEST(Http, AStalledTransferFailsAfterTheStallTime) {
  struct Case {
    const char* name;
    CannedResponse response;
    std::size_t bytes_before_stall;
  };
  // 300 bytes go out in 100-byte pieces against a declared 1000, then the server stalls. The
  // client should hand over 300 bytes, then fail.
  auto mid_body = CannedResponse::streamed(std::string(300, 'm'), 100, Framing::ContentLength);
  mid_body.declared_length = 1000;
  mid_body.stall = CannedResponse::Stall::AfterPieces;
  const Case cases[] = {
      {"never answers", CannedResponse::silent(), 0},
      {"stalls mid-body", mid_body, 300},
  };
  for (const auto& c : cases) {
    LoopbackHttpServer server;
    server.on("GET", "/stall", c.response);
    auto request = get_request(server.base_url() + "/stall");
    // The error text carries this time-out in milliseconds.
    request.stall_timeout = std::chrono::milliseconds(700);
    auto started = std::chrono::steady_clock::now();

    std::size_t bytes = 0;
    std::string failure;
    // The failure may come from `send_http` or from a later `next_chunk`; either way it lands in
    // `failure`.
    if (auto response = send_http(request); !response) {
      failure = response.error();
    } else {
      while (failure.empty()) {
        auto chunk = response->next_chunk();
        if (!chunk)
          failure = chunk.error();
        else if (!*chunk)
          break;
        else
          bytes += (*chunk)->size();
      }
    }
    auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(failure, "the server sent nothing for 700 ms") << c.name;
    EXPECT_EQ(bytes, c.bytes_before_stall) << c.name;
    EXPECT_GE(waited, std::chrono::milliseconds(700)) << c.name;
    // The upper bound lets the test fail instead of hanging when no time-out fires.
    EXPECT_LT(waited, std::chrono::seconds(5)) << c.name;
  }
}

// A slow body that keeps moving is not a stall, however long it takes.
TEST(Http, ASlowButSteadyBodyIsNotAStall) {
  LoopbackHttpServer server;
  // 1.8 s in all, never more than 150 ms between bytes: ample room for a
  // loaded machine below the 1 s stall time.
  auto canned = CannedResponse::streamed(std::string(12, 's'), 1, Framing::ContentLength);
  canned.after_chunk = [](std::size_t) { std::this_thread::sleep_for(std::chrono::milliseconds(150)); };
  server.on("GET", "/slow", canned);
  auto request = get_request(server.base_url() + "/slow");
  request.stall_timeout = std::chrono::seconds(1);
  auto response = sent(send_http(request));
  EXPECT_EQ(response.read_all(), std::string(12, 's'));
}

// A listener whose queue of unaccepted connections is full lets further
// connection attempts hang; the connect time-out ends them.
TEST(Http, AConnectionThatCannotOpenFailsAfterTheConnectTimeout) {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 in the zeroed address lets the kernel pick a free port, which `getsockname` reads back.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  // A backlog of 0 keeps the queue of unaccepted connections as short as the kernel allows.
  ASSERT_EQ(::listen(listener, 0), 0);
  std::vector<int> fillers;
  // Four non-blocking connects fill the queue. Each connect's result is ignored, since a
  // non-blocking connect returns before it completes.
  for (int i = 0; i < 4; ++i) {
    int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    (void)::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
    fillers.push_back(filler);
  }
  // Gives the handshakes time to settle before the measured request.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));

  // The request goes to the listener whose queue is already full, so it cannot open.
  auto request = get_request("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/");
  request.connect_timeout = std::chrono::milliseconds(500);
  auto started = std::chrono::steady_clock::now();
  auto response = send_http(request);
  auto waited = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error(), "could not connect within 500 ms");
  EXPECT_LT(waited, std::chrono::seconds(5));
  // Fillers and the listener are closed only after the measurement.
  for (int filler : fillers) ::close(filler);
  ::close(listener);
}

TEST(Http, EmptyBodyEndsAtOnce) {
  LoopbackHttpServer server;
  // A default canned response set to 204 carries no body, so the first `next_chunk` already
  // reports the end.
  CannedResponse canned;
  canned.status = 204;
  server.on("GET", "/empty", canned);
  auto response = sent(http_get(server.base_url() + "/empty"));
  EXPECT_EQ(response.status_text(), "204 No Content");
  EXPECT_TRUE(at_end(response));
}

TEST(Http, BodyThatBreaksOffDeliversWhatCameThenFails) {
  for (auto framing : {Framing::ContentLength, Framing::Chunked}) {
    LoopbackHttpServer server;
    auto canned = CannedResponse::streamed(std::string(500, 'a'), 100, framing);
    // With `cut_short`, the client still receives all 500 bytes, then a failure instead of a
    // normal end.
    canned.cut_short = true;
    server.on("GET", "/broken", canned);

    auto response = sent(http_get(server.base_url() + "/broken"));
    std::size_t bytes = 0;
    std::optional<std::string> failure;
    while (!failure) {
      auto chunk = response.next_chunk();
      if (!chunk)
        failure = chunk.error();
      else if (!*chunk)
        break;
      else
        bytes += (*chunk)->size();
    }
    // All 500 bytes must have arrived before the failure.
    EXPECT_EQ(bytes, 500u);
    ASSERT_TRUE(failure.has_value()) << "the broken body ended normally";
    EXPECT_FALSE(failure->empty());
  }
}

TEST(Http, HeadWithoutItsBodyIsAResponseWhoseBodyFails) {
  LoopbackHttpServer server;
  CannedResponse canned;
  // The head declares 1000 bytes but no chunks follow. The head reads fine, and only the body
  // fails.
  canned.declared_length = 1000;
  server.on("GET", "/headonly", canned);
  auto response = sent(http_get(server.base_url() + "/headonly"));
  EXPECT_EQ(response.status(), 200);
  EXPECT_EQ(response.content_length(), 1000u);
  EXPECT_FALSE(response.read_all().has_value());
}

TEST(Http, RequestsThatGetNoResponseFailWithTheTransportsText) {
  int closed_port = 0;
  {
    LoopbackHttpServer gone;
    closed_port = gone.port();
  }
  LoopbackHttpServer server;
  server.on("GET", "/hangup", CannedResponse::no_answer());

  // The four URLs are a closed port, a server that hangs up without answering, an unsupported
  // scheme and an unparseable URL. Each must fail with a non-empty message.
  const std::string urls[] = {
      "http://127.0.0.1:" + std::to_string(closed_port) + "/",
      server.base_url() + "/hangup",
      "ftp://127.0.0.1/file",
      "not a url",
  };
  for (const auto& url : urls) {
    auto response = http_get(url);
    ASSERT_FALSE(response.has_value()) << url;
    EXPECT_FALSE(response.error().empty()) << url;
  }
}

}  // namespace
}  // namespace corvane::platform
