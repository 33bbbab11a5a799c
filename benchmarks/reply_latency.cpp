// Big replies through the console, side by side with the SQLite work they
// cannot avoid. list_meetings over 10,000 meetings and get_meeting_detail of
// a meeting with 5,000 segments are timed from the request written to the
// reply read (corvane-console on pipes, as the tests drive it); beside each,
// the same SELECTs stepped in C with every column read as text. Prints the
// medians and their ratio.
//   build/benchmarks/corvane-reply-latency [ROUNDS] (default 30)
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "db/connection.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kMeetings = 10'000;
constexpr int kSegments = 5'000;

// Every failure in setup, SQL or the pipes ends here with exit status 1, so the run never prints
// timings from a half-finished state.
[[noreturn]] void die(const std::string& text) {
  std::fprintf(stderr, "reply-latency: %s\n", text.c_str());
  std::exit(1);
}

void exec_sql(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  // sqlite3_exec leaves message null on some failures, hence the fallback text.
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) die(message ? message : "sql failed");
}

// 10,000 meetings with a title and a finished recording; the last one has
// 5,000 transcript segments of a sentence each, a summary and action items.
std::int64_t seed(const std::filesystem::path& file) {
  // The INSERTs below assume these tables exist once the database is opened; if one is missing,
  // exec_sql stops the run.
  auto opened = corvane::db::Database::open(file);
  if (!opened) die(opened.error().display());
  return (*opened)->with_connection([](sqlite3* db) {
    // BEGIN and COMMIT put all 10,000 meetings and 5,000 segments into one transaction.
    exec_sql(db, "BEGIN");
    // The recursive CTE yields i = 1..kMeetings, and each meeting is created 3600 seconds after
    // the one before, so ORDER BY created_at has no ties; duration is 1800 + i % 600, e.g. i = 601
    // gives 1801.
    exec_sql(db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                     std::to_string(kMeetings) +
                     ") INSERT INTO meetings (title, created_at, updated_at, duration_seconds, audio_path, status, "
                     "language) SELECT 'Weekly planning ' || i, datetime(1700000000 + i * 3600, 'unixepoch'), "
                     "datetime(1700000000 + i * 3600 + 1800, 'unixepoch'), 1800 + i % 600, "
                     "'/home/user/.local/share/app.corvane.desktop/recordings/meeting-' || i || '.wav', 'complete', "
                     "'en' FROM n");
    // After a multi-row INSERT this is the rowid of the row with i = kMeetings, the newest
    // meeting, which gets the detail data.
    std::int64_t last = sqlite3_last_insert_rowid(db);
    // speaker is NULL where i % 3 is 0 and 'Speaker 1' or 'Speaker 2' otherwise; segment i starts
    // at i * 4000 ms and lasts 3500 ms, so start_ms ordering follows i.
    exec_sql(db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                     std::to_string(kSegments) +
                     ") INSERT INTO transcript_segments (meeting_id, speaker, start_ms, end_ms, content) SELECT " +
                     std::to_string(last) +
                     ", CASE i % 3 WHEN 0 THEN NULL ELSE 'Speaker ' || (i % 3) END, i * 4000, i * 4000 + 3500, "
                     "'We agreed to move the launch review to Thursday and ask the design team for item ' || i "
                     "|| '.' FROM n");
    exec_sql(db, "INSERT INTO summaries (meeting_id, summary, key_points, decisions, provider, model) VALUES (" +
                     std::to_string(last) +
                     ", 'Planning.', '[\"launch\",\"design\"]', '[\"Thursday\"]', 'ollama', 'llama3.2')");
    // The second item has a NULL assignee, so NULL columns are also part of the detail reply.
    exec_sql(db, "INSERT INTO action_items (meeting_id, description, assignee) VALUES (" + std::to_string(last) +
                     ", 'Send the notes', 'Ana'), (" + std::to_string(last) + ", 'Book the room', NULL)");
    exec_sql(db, "COMMIT");
    // seed returns whatever with_connection hands back from this lambda.
    return last;
  });
}

// Steps `sql` to the end reading every column as text; returns the bytes read.
std::size_t step_all(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) die(sqlite3_errmsg(db));
  std::size_t bytes = 0;
  int columns = sqlite3_column_count(statement);
  while (sqlite3_step(statement) == SQLITE_ROW) {
    for (int c = 0; c < columns; ++c) {
      // column_text turns numbers into their text form, and column_bytes after it gives that
      // form's length; a NULL column yields a null pointer and adds nothing.
      if (sqlite3_column_text(statement, c)) bytes += static_cast<std::size_t>(sqlite3_column_bytes(statement, c));
    }
  }
  sqlite3_finalize(statement);
  return bytes;
}

// The copy is sorted, not the caller's samples; with an even count the upper middle is taken, e.g.
// 30 rounds give index 15, the 16th smallest.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double time_ms(const std::function<void()>& work) {
  auto start = Clock::now();
  work();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

class Console {
 public:
  // The child's stdin and stdout become the two pipes, XDG_DATA_HOME points at `data`, and the
  // program runs with no arguments; 127 is the child's exit status if execl fails.
  Console(const std::filesystem::path& program, const std::filesystem::path& data) {
    int to_child[2], from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) die("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(to_child[0], 0);
      dup2(from_child[1], 1);
      close(to_child[1]);
      close(from_child[0]);
      setenv("XDG_DATA_HOME", data.c_str(), 1);
      execl(program.c_str(), program.c_str(), nullptr);
      _exit(127);
    }
    // The parent drops the child's ends so that closing in_ gives the console EOF on stdin, and
    // read on out_ returns 0 once the console exits.
    close(to_child[0]);
    close(from_child[1]);
    in_ = to_child[1];
    out_ = from_child[0];
  }
  // CPU time the console has used so far, in milliseconds.
  double cpu_ms() const {
    std::FILE* file = std::fopen(("/proc/" + std::to_string(pid_) + "/stat").c_str(), "r");
    if (!file) return 0;
    char text[1024] = {};
    std::size_t got = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    std::string stat(text, got);
    // rfind finds the last ')' because the command name in parentheses may itself contain one; the
    // +2 skips ") ".
    auto fields = stat.substr(stat.rfind(')') + 2);
    unsigned long long utime = 0, stime = 0;
    // After the name come state, five signed fields and five unsigned ones; utime and stime are
    // the next two, both in clock ticks.
    std::sscanf(fields.c_str(), "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime);
    // E.g. 25 ticks at 100 ticks a second give 250 ms; an unreadable stat file reads as 0.
    return static_cast<double>(utime + stime) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  }

  ~Console() {
    // Closing in_ first lets the console see EOF and exit, so waitpid can return.
    close(in_);
    waitpid(pid_, nullptr, 0);
    close(out_);
  }

  // Writes the request and reads up to the line that answers it; returns its length.
  std::size_t call(int id, const std::string& command_and_args) {
    // The reply is recognised only by starting with exactly {"id":N,; any other line read
    // meanwhile is skipped.
    std::string request = "{\"id\":" + std::to_string(id) + "," + command_and_args + "}\n";
    if (write(in_, request.data(), request.size()) != static_cast<ssize_t>(request.size())) die("write failed");
    std::string prefix = "{\"id\":" + std::to_string(id) + ",";
    while (true) {
      std::string line = read_line();
      if (line.rfind(prefix, 0) == 0) {
        // The check for "ok":true is a plain substring search over the line.
        if (line.find("\"ok\":true") == std::string::npos) die("request failed: " + line.substr(0, 200));
        return line.size();
      }
    }
  }

 private:
  std::string read_line() {
    while (true) {
      // scanned_ lets the search resume where the last one stopped instead of rescanning a large
      // reply that is still partial; it returns to 0 because erase shifts the buffer.
      auto end = buffer_.find('\n', scanned_);
      if (end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        scanned_ = 0;
        return line;
      }
      scanned_ = buffer_.size();
      char chunk[1 << 16];
      ssize_t got = read(out_, chunk, sizeof chunk);
      // Zero or a negative count means EOF or an error; either stops the run.
      if (got <= 0) die("console closed its output");
      buffer_.append(chunk, static_cast<std::size_t>(got));
    }
  }

  pid_t pid_;
  int in_, out_;
  std::string buffer_;
  std::size_t scanned_ = 0;
};

void report(const char* name, double select_ms, double reply_ms, double console_cpu_ms, std::size_t reply_bytes) {
  // ratio is console wall time over the C SELECT time, which main's heading sets a goal of 3 for.
  std::printf("%-36s SELECT in C %7.2f ms   console %7.2f ms   ratio %5.2fx\n", name, select_ms, reply_ms,
              reply_ms / select_ms);
  std::printf("%-36s (console CPU %.1f ms a reply on average, reply %zu bytes)\n", "", console_cpu_ms, reply_bytes);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 30;
  // With SIGPIPE ignored, writing to a console that has exited fails and call reports "write
  // failed" instead of the process being killed.
  signal(SIGPIPE, SIG_IGN);
  const std::filesystem::path console_program = CORVANE_CONSOLE_PATH;
  auto scratch = std::filesystem::temp_directory_path() / ("corvane-reply-" + std::to_string(getpid()));
  auto data = scratch / "app.corvane.desktop";
  std::filesystem::create_directories(data);
  std::int64_t detail_id = seed(data / "corvane.db");

  sqlite3* db = nullptr;
  // A separate read-only connection times the C side apart from the console's own access to the
  // file.
  if (sqlite3_open_v2((data / "corvane.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) die("open");
  const std::string list_sql =
      "SELECT id, title, created_at, updated_at, duration_seconds, audio_path, status, language FROM meetings "
      "ORDER BY created_at DESC";
  const std::string id = std::to_string(detail_id);
  const std::vector<std::string> detail_sql = {
      "SELECT id, title, created_at, updated_at, duration_seconds, audio_path, status, language FROM meetings "
      "WHERE id = " +
          id,
      "SELECT id, meeting_id, speaker, start_ms, end_ms, content FROM transcript_segments WHERE meeting_id = " + id +
          " ORDER BY start_ms ASC",
      "SELECT id, meeting_id, description, assignee, completed FROM action_items WHERE meeting_id = " + id +
          " ORDER BY id ASC",
      "SELECT id, meeting_id, summary, key_points, decisions, provider, model, created_at FROM summaries WHERE "
      "meeting_id = " +
          id + " ORDER BY created_at DESC, id DESC LIMIT 1"};

  Console console(console_program, scratch);
  int next_id = 1;
  // Warm both sides: page cache, statement caches, the console's start-up.
  for (int i = 0; i < 3; ++i) {
    console.call(next_id++, R"("cmd":"list_meetings")");
    step_all(db, list_sql);
  }

  std::vector<double> list_select, list_reply, detail_select, detail_reply;
  std::size_t list_bytes = 0, detail_bytes = 0;
  double list_cpu = 0, detail_cpu = 0;
  // Each round alternates C side and console for both queries, so neither side keeps a cache
  // advantage over the whole run.
  for (int round = 0; round < rounds; ++round) {
    list_select.push_back(time_ms([&] { step_all(db, list_sql); }));
    // CPU is sampled only around the console call; the summed differences are divided by rounds
    // for the per-reply average.
    double cpu = console.cpu_ms();
    list_reply.push_back(time_ms([&] { list_bytes = console.call(next_id++, R"("cmd":"list_meetings")"); }));
    list_cpu += console.cpu_ms() - cpu;
    detail_select.push_back(time_ms([&] {
      for (const auto& sql : detail_sql) step_all(db, sql);
    }));
    cpu = console.cpu_ms();
    detail_reply.push_back(time_ms(
        [&] { detail_bytes = console.call(next_id++, R"("cmd":"get_meeting_detail","args":{"id":)" + id + "}"); }));
    detail_cpu += console.cpu_ms() - cpu;
  }
  sqlite3_close(db);

  std::printf("medians of %d rounds, wall time; goal: ratio <= 3\n", rounds);
  report("list_meetings (10,000 meetings)", median(list_select), median(list_reply), list_cpu / rounds, list_bytes);
  report("get_meeting_detail (5,000 segments)", median(detail_select), median(detail_reply), detail_cpu / rounds,
         detail_bytes);
  // The error_code overload keeps a cleanup failure from throwing at exit.
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
}
