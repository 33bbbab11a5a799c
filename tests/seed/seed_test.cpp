// corvane-seed as the end-to-end tests use it: a JSON document on standard
// input, a fresh XDG_DATA_HOME, and the result read back the way the
// interface reads it, through corvane-console.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "support/console_process.h"
#include "support/temp_dir.h"
#include "support/wav_file.h"

namespace corvane {
namespace {

using testing::ConsoleProcess;
using testing::file_bytes;
using ::testing::HasSubstr;
using testing::TempDir;

// The result of one corvane-seed run. exit_status stays -1 unless the child exited normally, so a
// failed fork, a failed wait or a death by signal all show as -1; out and err hold whatever the
// redirect files contain.
struct SeedRun {
  int exit_status = -1;
  std::string out;
  std::string err;
};

// Runs corvane-seed with `input` on its standard input; stdout and stderr are
// kept apart because the ids line must be the only thing on stdout.
SeedRun run_seed(const TempDir& scratch, const std::string& data_home, const std::string& input) {
  // The three files have fixed names in the scratch folder, so repeated runs in one test reuse
  // them, and O_TRUNC below clears what an earlier run wrote.
  const auto in_path = scratch / "seed-in.json";
  const auto out_path = scratch / "seed-out.txt";
  const auto err_path = scratch / "seed-err.txt";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the child opens it.
  std::ofstream(in_path, std::ios::binary) << input;

  pid_t pid = fork();
  // Only the child redirects its standard streams and sets XDG_DATA_HOME, so the test process's
  // own descriptors and environment stay as they were.
  if (pid == 0) {
    int in = open(in_path.c_str(), O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    setenv("XDG_DATA_HOME", data_home.c_str(), 1);
    execl(CORVANE_SEED_PATH, CORVANE_SEED_PATH, static_cast<char*>(nullptr));
    // Reached only when execl fails; _exit ends the child without running exit handlers or
    // flushing stdio buffers inherited through fork.
    _exit(127);
  }
  SeedRun run;
  int status = 0;
  // Both output files are read whatever the status, so a failed run still puts its stderr into the
  // assertion message.
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  run.out = file_bytes(out_path);
  run.err = file_bytes(err_path);
  return run;
}

class SeedTest : public ::testing::Test {
 protected:
  std::filesystem::path data_dir() const { return data_home_ / "app.corvane.desktop"; }
  // Google Test builds a new fixture for each test, so every test starts with an empty data home
  // and its own scratch folder.
  TempDir data_home_;
  TempDir scratch_;
};

// The first meeting fills every field, and wav_seconds asks for a recording of that length. The
// second gives only the required created_at and status plus nulls, so the console's answer for it
// shows the defaults the seeder applies.
constexpr const char* kFixture = R"({"meetings":[
  {"title": "Weekly sync", "created_at": "2024-01-15 09:30:00", "duration_seconds": 125, "status": "complete",
   "language": "pt", "wav_seconds": 1,
   "transcript": [{"speaker": "You", "start_ms": 0, "end_ms": 1200, "content": "Hello"},
                  {"speaker": null, "start_ms": 1200, "end_ms": 2500, "content": "Olá de novo"}],
   "summary": {"overview": "A short sync.", "key_points": ["Ship on Friday"], "decisions": []},
   "action_items": [{"description": "Write the notes", "assignee": "Ana", "completed": true},
                    {"description": "Book a room", "assignee": null, "completed": false}]},
  {"title": null, "created_at": "2023-12-31 23:59:59", "duration_seconds": null, "status": "failed"}
]})";

TEST_F(SeedTest, SeedsMeetingsThatTheConsoleReadsBackAsGiven) {
  SeedRun run = run_seed(scratch_, data_home_.path().string(), kFixture);
  ASSERT_EQ(run.exit_status, 0) << run.err;
  // Ids come back in input order starting at 1, because the data home was empty.
  EXPECT_EQ(run.out, "{\"ids\":[1,2]}\n");

  const auto wav_path = data_dir() / "recordings" / "1.wav";
  EXPECT_EQ(file_bytes(wav_path).substr(0, 4), "RIFF");
  auto wav = testing::read_wav(wav_path);
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->format, 1);
  EXPECT_EQ(wav->channels, 2);
  EXPECT_EQ(wav->sample_rate, 16000u);
  EXPECT_EQ(wav->bits, 16);
  EXPECT_DOUBLE_EQ(wav->seconds(), 1.0);
  // Three quarters of the second at 0.5.
  EXPECT_GT(testing::tone_amplitude(wav->channel(0), 440, 16000), 0.3);
  // The left channel carries 440 Hz and the right 660 Hz, each with almost none of the other's
  // tone, so the channels are filled separately.
  EXPECT_LT(testing::tone_amplitude(wav->channel(0), 660, 16000), 0.02);
  EXPECT_GT(testing::tone_amplitude(wav->channel(1), 660, 16000), 0.3);
  EXPECT_LT(testing::tone_amplitude(wav->channel(1), 440, 16000), 0.02);

  ConsoleProcess console({{"XDG_DATA_HOME", data_home_.path().string()}});
  Json first = console.call(1, "get_meeting_detail", {{"id", 1}});
  // updated_at equals created_at, and the summary records provider corvane-seed and model fixture,
  // with its optional fields null.
  Json expected_first = Json::parse(R"({"id":1,"ok":true,"result":{
    "meeting": {"id": 1, "title": "Weekly sync", "created_at": "2024-01-15 09:30:00",
                "updated_at": "2024-01-15 09:30:00", "duration_seconds": 125, "audio_path": null,
                "status": "complete", "language": "pt"},
    "transcript": [{"id": 1, "meeting_id": 1, "speaker": "You", "start_ms": 0, "end_ms": 1200, "content": "Hello"},
                   {"id": 2, "meeting_id": 1, "speaker": null, "start_ms": 1200, "end_ms": 2500,
                    "content": "Olá de novo"}],
    "summary": {"overview": "A short sync.", "key_points": ["Ship on Friday"], "decisions": [],
                "provider": "corvane-seed", "model": "fixture", "context_window": null, "parts": null,
                "template_id": null, "template_name": null},
    "action_items": [{"id": 1, "meeting_id": 1, "description": "Write the notes", "assignee": "Ana",
                      "completed": true},
                     {"id": 2, "meeting_id": 1, "description": "Book a room", "assignee": null,
                      "completed": false}]}})");
  // audio_path is an absolute path inside this test's temporary folder, so it is set after parsing
  // rather than written in the literal.
  expected_first["result"]["meeting"]["audio_path"] = wav_path.string();
  EXPECT_EQ(first, expected_first);

  // The sparse meeting reads back with language en, no audio, empty lists and a null summary.
  EXPECT_EQ(console.call(2, "get_meeting_detail", {{"id", 2}}), Json::parse(R"({"id":2,"ok":true,"result":{
    "meeting": {"id": 2, "title": null, "created_at": "2023-12-31 23:59:59", "updated_at": "2023-12-31 23:59:59",
                "duration_seconds": null, "audio_path": null, "status": "failed", "language": "en"},
    "transcript": [], "summary": null, "action_items": []}})"));
  console.close_input();
  EXPECT_EQ(console.wait_exit(), 0);

  // The search index holds the title and every segment, the first as well as the last.
  sqlite3* connection = nullptr;
  // The database is opened read-only so the check cannot change what it inspects.
  ASSERT_EQ(sqlite3_open_v2((data_dir() / "corvane.db").c_str(), &connection, SQLITE_OPEN_READONLY, nullptr),
            SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  // All three terms must match one row: weekly comes from the title, hello from the first segment
  // and novo from the last. The lower-case terms match the capitalised text, and row id 1 ties the
  // match to meeting 1.
  sqlite3_prepare_v2(connection, "SELECT rowid FROM meetings_fts WHERE meetings_fts MATCH 'weekly AND hello AND novo'",
                     -1, &statement, nullptr);
  ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int64(statement, 0), 1);
  sqlite3_finalize(statement);
  sqlite3_close(connection);
}

TEST_F(SeedTest, RefusesBadInputWithStatusTwoBeforeWritingAnything) {
  struct Case {
    const char* input;
    const char* message;
  };
  // The date case is well formed but names a day February lacks, so dates are checked against the
  // calendar. The misspelt wav_second shows that unknown fields are refused rather than ignored.
  const Case cases[] = {
      {"not json", "bad input:"},
      {R"({"meetings":{}})", "invalid type at `meetings`: expected an array"},
      {R"({"meetings":[{"created_at":"2024-02-30 10:00:00","status":"complete"}]})",
       "`meetings[0].created_at`: expected \"YYYY-MM-DD HH:MM:SS\""},
      {R"({"meetings":[{"created_at":"2024-02-01 10:00:00","status":"done"}]})",
       "`meetings[0].status`: \"done\" is not one of"},
      {R"({"meetings":[{"created_at":"2024-02-01 10:00:00","status":"complete","wav_second":3}]})",
       "unknown field `wav_second` at `meetings[0]`"},
      {R"({"meetings":[{"created_at":"2024-02-01 10:00:00","status":"complete",
          "transcript":[{"start_ms":5,"end_ms":1,"content":"x"}]}]})",
       "end_ms 1 is before start_ms 5"},
  };
  // Every case reuses the same data home, so a refusal that wrote anything would show in the check
  // after the loop.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    SeedRun run = run_seed(scratch_, data_home_.path().string(), c.input);
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_THAT(run.err, HasSubstr(c.message));
    EXPECT_EQ(run.out, "");
  }
  // None of the six refusals created the app folder, so validation finishes before anything
  // reaches the disk.
  EXPECT_FALSE(std::filesystem::exists(data_dir()));

  // A relative XDG_DATA_HOME is refused with the same status even when the document itself is
  // valid and empty.
  SeedRun relative = run_seed(scratch_, "relative/folder", R"({"meetings":[]})");
  EXPECT_EQ(relative.exit_status, 2);
  EXPECT_THAT(relative.err, HasSubstr("XDG_DATA_HOME must be set to an absolute folder"));
}

TEST_F(SeedTest, RefusesAFolderThatARunningProcessOwns) {
  ConsoleProcess owner({{"XDG_DATA_HOME", data_home_.path().string()}});
  // The first call makes the console open the data folder, so it owns the folder before the seeder
  // starts.
  ASSERT_TRUE(owner.call(1, "list_meetings")["ok"]);
  SeedRun run = run_seed(scratch_, data_home_.path().string(), kFixture);
  // Only a non-zero status is required here, not the status 2 used for bad input.
  EXPECT_NE(run.exit_status, 0);
  EXPECT_THAT(run.err, HasSubstr("another Corvane process is using the data folder"));
  // The owner still answers and still lists no meetings, so the refused seed left the database
  // untouched.
  EXPECT_EQ(owner.call(2, "list_meetings")["result"], Json::array());
}

}  // namespace
}  // namespace corvane
