/*
 * Tests the model catalogue, the SHA-1 check, deletion and downloading, which streams to a ".tmp"
 * part file and reports progress as events. The ModelDownload fixture points HF_ENDPOINT at a
 * loopback HTTP server and sends every app event into RecordedEvents. It can also pin the tiny
 * model's expected digest through CORVANE_MODEL_SHA1, so the served bytes pass the check. Each
 * test registers canned responses, calls download_model through app::model_downloads, then checks
 * the target file, the part file and the recorded percents. DownloadProgress is tested on its own
 * with chunk sequences, and the last test drives the same commands through the console process.
 */
#include "transcribe/model.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>

#include "app/app.h"
#include "app/contexts.h"
#include "platform/digest.h"
#include "support/console_process.h"
#include "support/loopback_http_server.h"
#include "support/recorded_events.h"
#include "support/temp_dir.h"

namespace corvane::transcribe::model {
namespace {

using testing::CannedResponse;
using testing::LoopbackHttpServer;
using testing::ScopedEnv;
using testing::TempDir;
using Framing = CannedResponse::Framing;
namespace fs = std::filesystem;

// The path the server must answer for "tiny": download_url appends it to the endpoint, as the URL
// test shows for other models.
constexpr const char* kTinyPath = "/ggerganov/whisper.cpp/resolve/main/ggml-tiny.bin";

using testing::RecordedEvents;

// Reads the percent from each recorded event in order; it assumes every recorded event carries a
// payload percent, which holds here because the fixture's sink only ever receives progress events.
std::vector<std::uint32_t> progress_percents(const RecordedEvents& events) {
  std::vector<std::uint32_t> values;
  for (const auto& event : events.as_json()) values.push_back(event["payload"]["percent"].get<std::uint32_t>());
  return values;
}

// Uses the error_code overload so a missing file reads as 0 instead of throwing, which lets the
// polling loops start before the part file exists.
std::uintmax_t size_or_zero(const fs::path& path) {
  std::error_code error;
  auto size = fs::file_size(path, error);
  return error ? 0 : size;
}

// Byte i is (i*31+7)%256, so bytes 0, 1, 2 are 7, 38, 69; a truncated or shifted body then fails
// the byte comparison and hashes differently.
std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + 7) % 256);
  return bytes;
}

// Builds both the pinned digest and the digest text expected in refusal messages, so the two
// always agree.
std::string sha1_of(std::string_view bytes) {
  platform::Sha1 hash;
  hash.update(bytes);
  return hash.hex();
}

class ModelDownload : public ::testing::Test {
 protected:
  // The stand-in host serves bytes of its own, not the published model.
  void pin_tiny(std::string_view body) { pinned_.emplace("CORVANE_MODEL_SHA1", ("tiny=" + sha1_of(body)).c_str()); }

  // The trailing "/" on the endpoint is harmless, since the URL test shows repeated slashes
  // collapse; the sink is added here so events from every download in a test reach events_.
  ModelDownload() : endpoint_("HF_ENDPOINT", (server_.base_url() + "/").c_str()) { app_.events().add_sink(events_); }

  // The finished model lives under models_dir; part() names the ".tmp" file the download writes
  // into before it is moved into place.
  fs::path target(const char* file = "ggml-tiny.bin") const { return app_.models_dir() / file; }
  fs::path part(const char* file = "ggml-tiny.bin.tmp") const { return app_.models_dir() / file; }

  // The server sends the next piece only once the previous one is on disk,
  // so no two pieces can reach the client as one.
  std::function<void(std::size_t)> pace_by_part_file() {
    // "sent" is the byte count the server has written so far; it waits until the part file holds
    // at least that many, polling every 200 µs and giving up after 10 s so a failed client cannot
    // stall the server thread.
    return [this](std::size_t sent) {
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (size_or_zero(part()) < sent && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    };
  }

  // Members initialize in declaration order: server_ must come before endpoint_, whose initializer
  // calls server_.base_url(), and dir_ before app_, which is built from dir_.path().
  LoopbackHttpServer server_;
  ScopedEnv endpoint_;
  // Empty unless a test calls pin_tiny; without a pin the built-in digest applies and served bytes
  // are refused.
  std::optional<ScopedEnv> pinned_;
  TempDir dir_;
  app::App app_{dir_.path()};
  std::shared_ptr<RecordedEvents> events_ = std::make_shared<RecordedEvents>();
};

// Listing statuses must not create the models folder; the four entries come in a fixed order with
// fixed labels.
TEST(ModelCatalogue, FreshDataDirectoryListsFourModelsNotDownloadedWithoutCreatingTheFolder) {
  TempDir dir;
  app::App app(dir.path());
  Json listed = Json::array();
  for (const auto& status : model_statuses(app.models_dir())) listed.push_back(to_json(status));
  EXPECT_EQ(listed.dump(), R"([{"key":"tiny","label":"Tiny","size_label":"~75 MB","downloaded":false},)"
                           R"({"key":"base","label":"Base","size_label":"~142 MB","downloaded":false},)"
                           R"({"key":"small","label":"Small","size_label":"~466 MB","downloaded":false},)"
                           R"({"key":"medium","label":"Medium","size_label":"~1.5 GB","downloaded":false}])");
  EXPECT_FALSE(fs::exists(app.models_dir()));
}

TEST(ModelCatalogue, DownloadUrlIsTheModelHostFollowedByTheRepositoryPathAndFileName) {
  {
    // A null value unsets the variable, so the default host is used.
    ScopedEnv unset("HF_ENDPOINT", nullptr);
    EXPECT_EQ(download_url(*find_model("base")),
              "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-base.bin");
  }
  // Extra trailing slashes on the endpoint collapse to one before the repository path.
  ScopedEnv mirror("HF_ENDPOINT", "http://mirror.example:8080//");
  EXPECT_EQ(download_url(*find_model("medium")),
            "http://mirror.example:8080/ggerganov/whisper.cpp/resolve/main/ggml-medium.bin");
}

// Keys match exactly: case, leading space and the empty key are all unknown, and the error echoes
// the key as given, even when it is empty.
TEST(ModelCatalogue, KeysMatchExactly) {
  TempDir dir;
  app::App app(dir.path());
  for (const char* key : {"large", "Base", "TINY", " tiny", ""}) {
    EXPECT_EQ(find_model(key), nullptr) << key;
    EXPECT_FALSE(is_model_downloaded(app.models_dir(), key)) << key;
    auto downloaded = download_model(app::model_downloads(app), key);
    ASSERT_FALSE(downloaded.has_value()) << key;
    EXPECT_EQ(downloaded.error().display(), std::string("Unknown model key: ") + key);
    auto deleted = delete_model(app.models_dir(), key);
    ASSERT_FALSE(deleted.has_value()) << key;
    EXPECT_EQ(deleted.error().display(), std::string("Unknown model key: ") + key);
  }
}

// Percent is bytes received over the declared total times 100, rounded down and capped at 255; it
// is reported only when it rises. Tracing "more than declared" with total 100: 60 gives 60, 120
// gives 120, 220 gives 220, 320 caps at 255, and 1320 reports nothing new.
TEST(DownloadProgressRule, ReportsEachWholePercentOnceCappedAt255) {
  struct Case {
    const char* name;
    std::uint64_t total;
    std::vector<std::uint64_t> chunks;
    std::vector<std::uint32_t> expected;
  };
  std::vector<std::uint32_t> one_to_hundred;
  for (std::uint32_t p = 1; p <= 100; ++p) one_to_hundred.push_back(p);
  // 142 chunks of 7 bytes make 994, and the remainder of 6 brings the total to exactly 1000.
  std::vector<std::uint64_t> sevens(1000 / 7, 7);
  sevens.push_back(1000 % 7);
  // In "first chunk under one percent", 9 bytes make 0.9% and report nothing, one more byte makes
  // 1, and 990 more jump straight to 100 without reporting the percents in between. A total of 0
  // never reports.
  const Case cases[] = {
      {"7-byte chunks of 1000", 1000, sevens, one_to_hundred},
      {"no declared length", 0, {500, 500}, {}},
      {"one chunk", 1000, {1000}, {100}},
      {"first chunk under one percent", 1000, {9, 1, 990}, {1, 100}},
      {"more than declared", 100, {60, 60, 100, 100, 1000}, {60, 120, 220, 255}},
      {"255/100*100 is just under 255 in doubles", 100, {255, 1}, {254, 255}},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh DownloadProgress, because the highest percent already reported is
    // kept inside it.
    DownloadProgress progress(c.total);
    std::vector<std::uint32_t> reported;
    for (auto bytes : c.chunks) {
      // advance yields a value only for a percent higher than any already reported, so 7-byte
      // steps of 0.7% still give each whole percent exactly once.
      if (auto percent = progress.advance(bytes)) reported.push_back(*percent);
    }
    EXPECT_EQ(reported, c.expected) << c.name;
  }
}

TEST_F(ModelDownload, SevenByteChunksOfADeclaredThousandGiveEachPercentOnceInOrder) {
  std::string body = pattern(1000);
  pin_tiny(body);
  auto canned = CannedResponse::streamed(body, 7, Framing::ContentLength);
  // Pacing makes each 7-byte piece a separate read, so the client sees the same sequence as the
  // unit case above.
  canned.after_chunk = pace_by_part_file();
  server_.on("GET", kTinyPath, canned);

  auto downloaded = download_model(app::model_downloads(app_), "tiny");
  ASSERT_TRUE(downloaded.has_value()) << downloaded.error().display();
  std::vector<std::uint32_t> expected;
  for (std::uint32_t p = 1; p <= 100; ++p) expected.push_back(p);
  EXPECT_EQ(progress_percents(*events_), expected);
  EXPECT_EQ(events_->as_json().front().dump(),
            R"({"event":"model-download-progress","payload":{"model":"tiny","percent":1}})");
  EXPECT_TRUE(testing::file_bytes(target()) == body);
  // After success the part file has been moved or removed, so only the target remains.
  EXPECT_FALSE(fs::exists(part()));
  EXPECT_TRUE(is_model_downloaded(app_.models_dir(), "tiny"));
}

// A server compresses when asked to; the declared length would then count
// the compressed bytes and the percentages run far past 100.
TEST_F(ModelDownload, AsksForTheFileUncompressedSoPercentsFollowTheDeclaredLength) {
  // A repetitive body shrinks a lot under gzip. If the request carries Accept-Encoding, the
  // declared length counts the compressed bytes and the file or the percents come out wrong, so
  // the test passes only when the client does not ask for compression.
  std::string body(200'000, 'w');
  pin_tiny(body);
  server_.on("GET", kTinyPath, [&body](const testing::RecordedRequest& request) {
    if (!request.header("Accept-Encoding")) return CannedResponse::streamed(body, 2000, Framing::ContentLength);
    auto packed = CannedResponse::streamed(testing::gzip_compress(body), 50, Framing::ContentLength);
    packed.headers.emplace_back("Content-Encoding", "gzip");
    return packed;
  });

  auto downloaded = download_model(app::model_downloads(app_), "tiny");
  ASSERT_TRUE(downloaded.has_value()) << downloaded.error().display();
  auto percents = progress_percents(*events_);
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(percents.back(), 100u);
  EXPECT_TRUE(testing::file_bytes(target()) == body);
}

TEST_F(ModelDownload, BodyWithoutDeclaredLengthGivesNoEvents) {
  std::string body = pattern(5000);
  pin_tiny(body);
  // Chunked framing sends no Content-Length, so the total is 0 and, as in the unit case, no
  // percent is ever reported.
  server_.on("GET", kTinyPath, CannedResponse::streamed(body, 100, Framing::Chunked));
  ASSERT_TRUE(download_model(app::model_downloads(app_), "tiny").has_value());
  EXPECT_TRUE(events_->as_json().empty());
  EXPECT_TRUE(testing::file_bytes(target()) == body);
}

TEST_F(ModelDownload, BrokenStreamFailsAndLeavesThePartFileWithTheModelNotDownloaded) {
  // No pin here: the stream error must surface before any hash check could refuse the file.
  auto canned = CannedResponse::streamed(pattern(500), 50, Framing::ContentLength);
  // Declaring 1000 bytes but sending only 500 makes the stream end early.
  canned.declared_length = 1000;
  server_.on("GET", kTinyPath, canned);

  auto downloaded = download_model(app::model_downloads(app_), "tiny");
  ASSERT_FALSE(downloaded.has_value());
  EXPECT_TRUE(downloaded.error().display().starts_with("Download stream error: ")) << downloaded.error().display();
  EXPECT_GT(downloaded.error().display().size(), std::string("Download stream error: ").size());
  // The 500 bytes that did arrive stay in the part file.
  EXPECT_EQ(size_or_zero(part()), 500u);
  EXPECT_FALSE(fs::exists(target()));
  EXPECT_FALSE(model_statuses(app_.models_dir())[0].downloaded);
  EXPECT_FALSE(events_->as_json().empty());  // the half that arrived was reported
}

// A host (or whoever stands between) that serves other bytes under a
// model's name gets nothing onto the disk, not even a part file to resume.
TEST_F(ModelDownload, AFileThatIsNotThePublishedModelIsRefusedAndRemoved) {
  // Without a pin the built-in digest applies, so these bytes are refused and both files are
  // removed.
  std::string body = pattern(1000);
  server_.on("GET", kTinyPath, CannedResponse::streamed(body, 100, Framing::ContentLength));
  auto downloaded = download_model(app::model_downloads(app_), "tiny");
  ASSERT_FALSE(downloaded.has_value());
  EXPECT_EQ(downloaded.error().display(), "Model download refused: ggml-tiny.bin has SHA-1 " + sha1_of(body) +
                                              ", not the published bd577a113a864445d4c299885e0cb97d4ba92b5f");
  EXPECT_FALSE(fs::exists(target()));
  EXPECT_FALSE(fs::exists(part()));
  EXPECT_FALSE(is_model_downloaded(app_.models_dir(), "tiny"));

  // After pinning, the same bytes succeed, which shows the refusal left nothing behind that blocks
  // a retry.
  pin_tiny(body);
  EXPECT_TRUE(download_model(app::model_downloads(app_), "tiny").has_value());
  EXPECT_TRUE(testing::file_bytes(target()) == body);
}

// Covers the empty input, a short input and a million bytes, which spans many 64-byte blocks.
TEST(Sha1, KnownDigests) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {std::string(1'000'000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const auto& [bytes, digest] : cases) EXPECT_EQ(sha1_of(bytes), digest) << bytes.size();
}

// The variable is a comma-separated list of key=digest pairs; each model takes only its own entry
// whatever the order, and a model without an entry, or an unset variable, falls back to its
// built-in digest.
TEST(ExpectedSha1, APinNamesItsModelOnly) {
  const auto& tiny = *find_model("tiny");
  const auto& base = *find_model("base");
  ScopedEnv pins("CORVANE_MODEL_SHA1", "base=1111,tiny=2222");
  EXPECT_EQ(expected_sha1(tiny), "2222");
  EXPECT_EQ(expected_sha1(base), "1111");
  EXPECT_EQ(expected_sha1(*find_model("small")), "55356645c2b361a969dfd0ef2c5a50d530afd8d5");
  ScopedEnv none("CORVANE_MODEL_SHA1", nullptr);
  EXPECT_EQ(expected_sha1(tiny), "bd577a113a864445d4c299885e0cb97d4ba92b5f");
}

// A non-success status is refused before any file is opened or any event is sent; the message
// carries the status line.
TEST_F(ModelDownload, NonSuccessStatusIsRefusedWithoutAnyFile) {
  server_.on("GET", kTinyPath, CannedResponse::text(404, "Entry not found"));
  auto downloaded = download_model(app::model_downloads(app_), "tiny");
  ASSERT_FALSE(downloaded.has_value());
  EXPECT_EQ(downloaded.error().display(), "Model download request failed: server answered 404 Not Found");
  EXPECT_FALSE(fs::exists(target()));
  EXPECT_FALSE(fs::exists(part()));
  EXPECT_TRUE(events_->as_json().empty());
}

// The 302 is followed to another path, and the single 300-byte chunk reports only 100.
TEST_F(ModelDownload, RedirectToTheFileIsFollowed) {
  server_.on("GET", kTinyPath, CannedResponse::redirect(302, "/cdn/blob"));
  server_.on("GET", "/cdn/blob", CannedResponse::streamed(pattern(300), 300, Framing::ContentLength));
  pin_tiny(pattern(300));
  ASSERT_TRUE(download_model(app::model_downloads(app_), "tiny").has_value());
  EXPECT_EQ(size_or_zero(target()), 300u);
  EXPECT_EQ(progress_percents(*events_), std::vector<std::uint32_t>{100});
}

// A server that never answers fails as a request, before a part file is created.
TEST_F(ModelDownload, NoResponseFailsAsARequestFailure) {
  server_.on("GET", kTinyPath, CannedResponse::no_answer());
  auto downloaded = download_model(app::model_downloads(app_), "tiny");
  ASSERT_FALSE(downloaded.has_value());
  EXPECT_TRUE(downloaded.error().display().starts_with("Model download request failed: "))
      << downloaded.error().display();
  EXPECT_FALSE(fs::exists(part()));
}

// An existing target counts as downloaded whatever it holds: no request is made, its digest is not
// checked and its contents stay untouched.
TEST_F(ModelDownload, ModelAlreadyPresentNeedsNoRequestAndSendsNoEvent) {
  fs::create_directories(app_.models_dir());
  std::ofstream(target()) << "already here";
  ASSERT_TRUE(download_model(app::model_downloads(app_), "tiny").has_value());
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_TRUE(events_->as_json().empty());
  EXPECT_EQ(testing::file_bytes(target()), "already here");
}

TEST_F(ModelDownload, UnwritableModelsFolderIsAnIoError) {
  // A regular file at the folder's path makes creating the folder fail, and that failure surfaces
  // as ErrorKind::Io.
  std::ofstream(app_.models_dir()) << "a file where the folder should be";
  server_.on("GET", kTinyPath, CannedResponse::streamed(pattern(10), 10, Framing::ContentLength));
  auto downloaded = download_model(app::model_downloads(app_), "tiny");
  ASSERT_FALSE(downloaded.has_value());
  EXPECT_EQ(downloaded.error().kind(), ErrorKind::Io);
  EXPECT_TRUE(downloaded.error().display().starts_with("IO error: ")) << downloaded.error().display();
}

TEST_F(ModelDownload, SecondDownloadOfTheSameModelJoinsTheFirst) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto canned = CannedResponse::streamed(pattern(2000), 1000, Framing::ContentLength);
  pin_tiny(pattern(2000));
  // The server holds after the first 1000 bytes until release is set, waiting at most 10 s so a
  // failed test cannot hang it.
  canned.after_chunk = [released](std::size_t sent) {
    if (sent == 1000) released.wait_for(std::chrono::seconds(10));
  };
  server_.on("GET", kTinyPath, canned);

  auto first = std::async(std::launch::async, [&] { return download_model(app::model_downloads(app_), "tiny"); });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Waiting until the part file holds the first 1000 bytes ensures the first download is in
  // progress before the second begins.
  while (size_or_zero(part()) < 1000 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(size_or_zero(part()), 1000u);
  auto second = std::async(std::launch::async, [&] { return download_model(app::model_downloads(app_), "tiny"); });
  // A second download of its own would reach the server quickly.
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
  // The second call sends no request of its own; it waits on the first and shares its result.
  EXPECT_EQ(server_.requests().size(), 1u);
  release.set_value();

  EXPECT_TRUE(first.get().has_value());
  EXPECT_TRUE(second.get().has_value());
  // Still one request after both finish, and one complete 2000-byte file.
  EXPECT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(size_or_zero(target()), 2000u);
}

TEST_F(ModelDownload, DeleteRemovesOnlyTheModelFileAndAcceptsAnAbsentOne) {
  // Deleting a model that is absent succeeds.
  EXPECT_TRUE(delete_model(app_.models_dir(), "base").has_value());
  fs::create_directories(app_.models_dir());
  std::ofstream(target("ggml-base.bin")) << "model";
  std::ofstream(part("ggml-base.bin.tmp")) << "partial";
  ASSERT_TRUE(is_model_downloaded(app_.models_dir(), "base"));
  EXPECT_TRUE(delete_model(app_.models_dir(), "base").has_value());
  EXPECT_FALSE(is_model_downloaded(app_.models_dir(), "base"));
  // Deletion removes only the finished model and leaves the part file in place.
  EXPECT_TRUE(fs::exists(part("ggml-base.bin.tmp")));
}

// The three commands as the page calls them, through corvane-console.
TEST(ModelCommands, ListDownloadAndDeleteThroughTheConsole) {
  TempDir data;
  LoopbackHttpServer server;
  server.on("GET", "/ggerganov/whisper.cpp/resolve/main/ggml-small.bin",
            CannedResponse::streamed(pattern(400), 400, Framing::ContentLength));
  // XDG_DATA_HOME puts the console's data in the temporary folder, and the pin lets the 400 served
  // bytes pass as "small".
  testing::ConsoleProcess console({{"XDG_DATA_HOME", data.path().string()},
                                   {"HF_ENDPOINT", server.base_url()},
                                   {"CORVANE_MODEL_SHA1", "small=" + sha1_of(pattern(400))}});

  Json listed = console.call(1, "get_whisper_models");
  ASSERT_TRUE(listed["ok"].get<bool>()) << listed.dump();
  EXPECT_EQ(listed["result"].size(), 4u);
  EXPECT_EQ(listed["result"][2]["key"], "small");

  // The command returns null once the download is done; the 400 bytes arrive in one chunk, so the
  // single event reports 100.
  Json downloaded = console.call(2, "download_model", {{"modelKey", "small"}});
  EXPECT_EQ(downloaded.dump(), R"({"id":2,"ok":true,"result":null})");
  auto event = console.wait_for_event("model-download-progress");
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ((*event)["payload"].dump(), R"({"model":"small","percent":100})");
  EXPECT_TRUE(console.call(3, "get_whisper_models")["result"][2]["downloaded"].get<bool>());

  // Case-sensitive key matching reaches the console, where the error text becomes the response's
  // "error" field.
  Json unknown = console.call(4, "download_model", {{"modelKey", "Small"}});
  EXPECT_EQ(unknown.dump(), R"({"id":4,"ok":false,"error":"Unknown model key: Small"})");
  // Calling without a modelKey argument fails instead of deleting anything.
  Json missing_argument = console.call(5, "delete_whisper_model", Json::object());
  EXPECT_FALSE(missing_argument["ok"].get<bool>());

  EXPECT_EQ(console.call(6, "delete_whisper_model", {{"modelKey", "small"}}).dump(),
            R"({"id":6,"ok":true,"result":null})");
  EXPECT_FALSE(console.call(7, "get_whisper_models")["result"][2]["downloaded"].get<bool>());
}

}  // namespace
}  // namespace corvane::transcribe::model
