// Checking, starting, installing and pulling into a local Ollama: a loopback
// server answering as Ollama does, and fake ollama/brew/xdg-open programs as
// the only things on PATH.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ai/json_forms.h"
#include "ai/ollama_pull.h"
#include "ai/ollama_setup.h"
#include "support/fake_programs.h"
#include "support/loopback_http_server.h"
#include "support/recorded_events.h"
#include "support/temp_dir.h"

namespace corvane::ai {
namespace {

using testing::CannedResponse;
using testing::FakePrograms;
using testing::LoopbackHttpServer;
using testing::RecordedEvents;
using testing::ScopedEnv;
using Framing = CannedResponse::Framing;

// server_ is declared before host_, so it is constructed first, and its base URL exists when
// OLLAMA_HOST is set to it.
class OllamaServer : public ::testing::Test {
 protected:
  LoopbackHttpServer server_;
  ScopedEnv host_{"OLLAMA_HOST", server_.base_url().c_str()};
  RecordedEvents events_;

  // Turns recorded events into "status percent" strings, adding " done" when done is true. Every
  // event must be an ollama-pull-progress event.
  std::vector<std::string> statuses() const {
    std::vector<std::string> texts;
    for (const auto& [name, payload] : events_.all()) {
      EXPECT_EQ(name, "ollama-pull-progress");
      texts.push_back(payload["status"].get<std::string>() + " " + payload["percent"].dump() +
                      (payload["done"].get<bool>() ? " done" : ""));
    }
    return texts;
  }
};

TEST_F(OllamaServer, StatusListsTheInstalledModels) {
  // Only each model's name is listed, in the order of the reply. Sizes, digests and details are
  // ignored, and the second entry lacks most fields.
  server_.on("GET", "/api/tags",
             CannedResponse::json(
                 200, R"({"models":[{"name":"llama3.2:latest","model":"llama3.2:latest","modified_at":)"
                      R"("2025-05-01T10:00:00Z","size":2019393189,"digest":"a80c4f17acd55265feec403c7aef86be0c25983ab2)"
                      R"(79d83f3bcd3abbcb5b8b72","details":{"parent_model":"","format":"gguf","family":"llama",)"
                      R"("families":["llama"],"parameter_size":"3.2B","quantization_level":"Q4_K_M"}},)"
                      R"({"name":"qwen2.5:0.5b","model":"qwen2.5:0.5b","size":397821319,"digest":"a8b0c5157701"}]})"));
  auto status = OllamaClient().check_status();
  EXPECT_EQ(to_json(status).dump(), R"({"available":true,"models":["llama3.2:latest","qwen2.5:0.5b"]})");
  EXPECT_EQ(server_.requests().at(0).method, "GET");
}

// Any 200 reply counts as available, even a body without models or plain text, and an entry
// without a name is dropped. A 500, a redirect and a refused connection on port 1 all give
// unavailable, never an error.
TEST_F(OllamaServer, StatusNeverFails) {
  const std::pair<CannedResponse, std::string_view> cases[] = {
      {CannedResponse::json(200, "{}"), R"({"available":true,"models":[]})"},
      {CannedResponse::json(200, R"({"models":[{"size":1}]})"), R"({"available":true,"models":[]})"},
      {CannedResponse::text(200, "Ollama is running"), R"({"available":true,"models":[]})"},
      {CannedResponse::text(500, "boom"), R"({"available":false,"models":[]})"},
      {CannedResponse::text(302, ""), R"({"available":false,"models":[]})"},
  };
  for (const auto& [reply, json] : cases) {
    server_.on("GET", "/api/tags", reply);
    EXPECT_EQ(to_json(OllamaClient().check_status()).dump(), json);
  }
  ScopedEnv down("OLLAMA_HOST", "127.0.0.1:1");
  EXPECT_EQ(to_json(OllamaClient().check_status()).dump(), R"({"available":false,"models":[]})");
}

TEST_F(OllamaServer, PullReportsEveryLineThenCompleted) {
  const std::string stream =
      "{\"status\":\"pulling manifest\"}\n"
      "{\"status\":\"pulling dde5aa3fc5ff\",\"digest\":\"sha256:dde5aa3fc5ff\",\"total\":2019377376}\n"
      "{\"status\":\"pulling dde5aa3fc5ff\",\"digest\":\"sha256:dde5aa3fc5ff\",\"total\":2019377376,\"completed\":"
      "673125792}\n"
      "\n   \n"
      "{\"status\":\"pulling 966de95ca8a6\",\"digest\":\"sha256:966de95ca8a6\",\"total\":8,\"completed\":1}\n"
      "{\"status\":\"pulling 966de95ca8a6\",\"digest\":\"sha256:966de95ca8a6\",\"total\":1429,\"completed\":1429}\n"
      "{\"status\":\"verifying sha256 digest\"}\n"
      "{\"status\":\"writing manifest\"}\n"
      "{\"status\":\"success\"}\n"
      "{\"status\":\"never ends with a line feed\"";
  // The stream is sent in 37-byte chunks, so its lines arrive split across chunks and must be put
  // back together before parsing.
  server_.on("POST", "/api/pull", CannedResponse::streamed(stream, 37, Framing::Chunked));

  ASSERT_TRUE(pull_model("llama3.2", events_));
  // Percent is completed over total, rounded: 673125792 of 2019377376 is exactly one third, giving
  // 33, and 1 of 8 is 12.5, giving 13. A line without both fields gives 0. Blank and
  // whitespace-only lines yield no event, and neither does the final line that lacks a line feed.
  // A Completed event at 100 with done follows success.
  EXPECT_EQ(statuses(), (std::vector<std::string>{"pulling manifest 0", "pulling dde5aa3fc5ff 0",
                                                  "pulling dde5aa3fc5ff 33", "pulling 966de95ca8a6 13",
                                                  "pulling 966de95ca8a6 100", "verifying sha256 digest 0",
                                                  "writing manifest 0", "success 0", "Completed 100 done"}));
  EXPECT_EQ(events_.all().back().second.dump(),
            R"({"done":true,"model":"llama3.2","percent":100,"status":"Completed"})");
  auto request = server_.requests().at(0);
  // The pull names the model and asks for a streamed reply.
  EXPECT_EQ(request.body, R"({"model":"llama3.2","stream":true})");
  EXPECT_EQ(request.header("Content-Type"), "application/json");
}

TEST_F(OllamaServer, APullFailureEndsWithoutACompletedEvent) {
  struct Case {
    const char* name;
    CannedResponse reply;
    std::string error;  // the whole text, or its start when it ends in ": "
    std::vector<std::string> statuses;
  };
  // The connection drops after the partial second line. Unlike the unterminated last line of a
  // completed stream, this must surface as a stream error.
  auto cut = CannedResponse::streamed("{\"status\":\"pulling manifest\"}\n{\"status\":\"pull", 1000, Framing::Chunked);
  cut.cut_short = true;
  // An error object inside the stream ends the pull with its text, after the events already sent.
  // A 400 reply quotes its status and body and sends no event. A line that is not JSON stops the
  // pull after the event for the line before it.
  const Case cases[] = {
      {"unknown model",
       CannedResponse::streamed("{\"status\":\"pulling manifest\"}\n{\"error\":\"pull model manifest: file does not "
                                "exist\"}\n",
                                16, Framing::Chunked),
       "Ollama pull error: pull model manifest: file does not exist",
       {"pulling manifest 0"}},
      {"refused",
       CannedResponse::json(400, R"({"error":"invalid model name"})"),
       R"(Ollama pull failed (400 Bad Request): {"error":"invalid model name"})",
       {}},
      {"malformed line",
       CannedResponse::streamed("{\"status\":\"ok\"}\nnot json\n{}\n", 5, Framing::UntilClose),
       "Failed to parse Ollama pull event: parse error at line 1, column 2: ",
       {"ok 0"}},
      {"stream breaks", cut, "Ollama pull stream error: ", {"pulling manifest 0"}},
  };
  for (const auto& c : cases) {
    // Events are cleared per case, so each status list covers only that pull. Exact matching also
    // proves no Completed event was sent.
    events_.clear();
    server_.on("POST", "/api/pull", c.reply);
    auto pulled = pull_model("nosuchmodel", events_);
    ASSERT_FALSE(pulled) << c.name;
    const std::string& text = pulled.error().display();
    if (c.error.ends_with(": ")) {
      EXPECT_TRUE(text.starts_with(c.error)) << c.name << ": " << text;
    } else {
      EXPECT_EQ(text, c.error) << c.name;
    }
    EXPECT_EQ(statuses(), c.statuses) << c.name;
  }
  // With nothing listening, the pull fails at the request itself.
  ScopedEnv down("OLLAMA_HOST", "127.0.0.1:1");
  auto unreachable = pull_model("llama3.2", events_);
  ASSERT_FALSE(unreachable);
  EXPECT_TRUE(unreachable.error().display().starts_with("Failed to request Ollama pull: "));
}

// PATH holds only the fake programs' folder, so a program is found only after a test adds it.
class OllamaPrograms : public ::testing::Test {
 protected:
  FakePrograms programs_;
  ScopedEnv path_{"PATH", programs_.path().c_str()};
};

// Before ollama exists, the launch fails with the OS's file-not-found error in the message. Once
// it is added, the test waits for the serve call rather than reading the calls at once.
TEST_F(OllamaPrograms, StartLaunchesOllamaServeOrSaysWhyNot) {
  EXPECT_EQ(start_ollama().error().display(), "Failed to start Ollama: No such file or directory (os error 2)");
  programs_.add("ollama");
  ASSERT_TRUE(start_ollama());
  EXPECT_TRUE(programs_.wait_for_call("ollama serve"));
}

// With ollama present, install only launches it, and no call may start with brew.
TEST_F(OllamaPrograms, AnInstalledOllamaIsOnlyLaunched) {
  programs_.add("ollama");
  programs_.add("brew");
  EXPECT_EQ(
      to_json(install_ollama()).dump(),
      R"({"installed":true,"requires_manual":false,"message":"Ollama already installed. Attempted to launch it."})");
  EXPECT_TRUE(programs_.wait_for_call("ollama serve"));
  for (const auto& call : programs_.calls()) EXPECT_FALSE(call.starts_with("brew")) << call;
}

// Without brew, the result asks for a manual install and opens the download page through xdg-open.
TEST_F(OllamaPrograms, WithoutHomebrewTheDownloadPageIsOpened) {
  programs_.add("xdg-open");
  auto result = install_ollama();
  EXPECT_FALSE(result.installed);
  EXPECT_TRUE(result.requires_manual);
  EXPECT_EQ(result.message, "Homebrew not found. Opened the Ollama download page.");
  EXPECT_TRUE(programs_.wait_for_call("xdg-open https://ollama.com/download/linux"));

  // Nothing to open it with: the same answer.
  programs_.remove("xdg-open");
  // Removing xdg-open leaves the message unchanged, so a failure to open the page is not reported.
  EXPECT_EQ(install_ollama().message, "Homebrew not found. Opened the Ollama download page.");
}

TEST_F(OllamaPrograms, HomebrewInstallsAndLaunchesOllama) {
  // Like the real formula, a successful install puts `ollama` on PATH.
  programs_.add("brew", programs_.installs("ollama"));
  EXPECT_EQ(to_json(install_ollama()).dump(),
            R"({"installed":true,"requires_manual":false,"message":"Ollama installed via Homebrew and launched."})");
  // brew is called first, as an install of ollama, and serve follows.
  EXPECT_EQ(programs_.calls().at(0), "brew install ollama");
  EXPECT_TRUE(programs_.wait_for_call("ollama serve"));
}

TEST_F(OllamaPrograms, AFailedHomebrewInstallReportsItsErrorOutput) {
  // brew writes an invalid byte to stderr and exits 1. The message keeps the leading spaces and
  // the trailing newline, and the byte becomes the Unicode replacement character.
  programs_.add("brew", "printf '  Error: no bottle for \\377 arch\\n' >&2; exit 1");
  auto result = install_ollama();
  EXPECT_FALSE(result.installed);
  EXPECT_TRUE(result.requires_manual);
  EXPECT_EQ(result.message, "Homebrew install failed:   Error: no bottle for \xEF\xBF\xBD arch\n");

  // It failed, but left an ollama behind.
  programs_.add("brew", programs_.installs("ollama") + "; exit 3");
  result = install_ollama();
  EXPECT_TRUE(result.installed);
  EXPECT_TRUE(result.requires_manual);
  EXPECT_EQ(result.message, "Homebrew install failed: ");
}

TEST_F(OllamaPrograms, AHomebrewThatCannotBeRunIsReported) {
  // brew is on PATH, but the interpreter it names is missing.
  auto brew = programs_.folder() / "brew";
  std::ofstream(brew) << "#!/nonexistent/interpreter\n";
  // owner_all makes the script executable, so the failure comes from running it, not from finding
  // it.
  std::filesystem::permissions(brew, std::filesystem::perms::owner_all);
  auto result = install_ollama();
  EXPECT_FALSE(result.installed);
  EXPECT_TRUE(result.requires_manual);
  // The missing interpreter surfaces as error 2 under the execute prefix, not as a failed install.
  EXPECT_EQ(result.message, "Failed to execute Homebrew install: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace corvane::ai
