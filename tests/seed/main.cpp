// corvane-seed: fills a Corvane data folder with meetings for the interface's
// end-to-end tests and timing benchmarks.
//
//   XDG_DATA_HOME=/tmp/x corvane-seed < meetings.json
//
// Reads one JSON document {"meetings":[...]} from standard input and writes
// one line {"ids":[...]} (the new meeting ids, in input order) to standard
// output. Bad input: a message on standard error and exit status 2, before
// anything is written. A failure while writing: exit status 1.
//
// Rows go in through the same stores the application uses (create_meeting,
// insert_transcript_segments, insert_summary, insert_action_items), so the
// full-text index and every default come out as a real run leaves them. Only
// what no store can express (a fixed created_at/updated_at, a NULL title, a
// status or completion flag without its side effects) is set afterwards by
// fixed statements with positional parameters.
#include <fmt/format.h>
#include <sqlite3.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <limits>
#include <numbers>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ai/types.h"
#include "audio/encoder.h"
#include "audio/session.h"
#include "db/connection.h"
#include "db/sqlite.h"
#include "platform/data_dir.h"
#include "support/tiny_whisper_model.h"
#include "transcribe/model.h"
#include "util/json.h"
#include "util/strict_json.h"

namespace {

using corvane::AppError;
using corvane::Json;
using corvane::Result;
using corvane::Status;
using corvane::json::Node;
using corvane::json::place;
using corvane::json::Read;

// Returned for a bad command line, a missing or relative XDG_DATA_HOME, an unparsable or invalid
// document, and an unknown Whisper model key; in each case nothing has been written yet.
constexpr int kBadInput = 2;
// Returned once the input has been accepted but the data folder, the database, a WAV or model
// file, or standard output then fails.
constexpr int kFailed = 1;

// The recording format of the application: 16 kHz, 16-bit, stereo.
constexpr std::uint32_t kSampleRate = 16000;
// Left and right differ by a ratio of 3:2 (440 Hz against 660 Hz), so each channel's pitch is easy
// to tell apart by ear or by frequency.
constexpr double kLeftHz = 440.0;
constexpr double kRightHz = 660.0;
// Half of full scale, so every sample stays within -0.5..0.5 of the encoder's float range.
constexpr double kToneAmplitude = 0.5;
// The tones sound for 0.75 s of every second, coming and going as speech
// does: transcription takes a steady tone for noise and would hear nothing.
constexpr std::int64_t kToneOnFrames = kSampleRate * 3 / 4;
// An hour of tone is 230 MB; anything longer is surely a typo.
constexpr std::int64_t kMaxWavSeconds = 3600;

// Summaries need a provider and model; these name the fixture as their source.
constexpr const char* kSummaryProvider = "corvane-seed";
// Passed with kSummaryProvider to insert_summary as the provider and model of every seeded
// summary.
constexpr const char* kSummaryModel = "fixture";

// Printed on standard output for --help or -h, and on standard error after any other argument
// error or a missing XDG_DATA_HOME.
const char* const kUsage =
    "usage: XDG_DATA_HOME=<folder> corvane-seed < meetings.json\n"
    "Adds the meetings of the JSON document on standard input to the Corvane data folder\n"
    "<folder>/app.corvane.desktop and prints {\"ids\":[...]}.\n"
    "       XDG_DATA_HOME=<folder> corvane-seed --whisper-model <key> [--real-size]\n"
    "Puts a tiny generated Whisper model (random weights: it transcribes nonsense, but runs the\n"
    "whole of whisper.cpp) where the data folder keeps the catalogue model <key>. With\n"
    "--real-size (tiny and base only) the model has the published model's layer sizes, so it\n"
    "takes as long to run as the real one.\n";

// One meeting as read from the document; read_meeting fills it completely before seed_meeting
// writes anything, so a bad meeting later in the list stops the run before the first row.
struct SeedMeeting {
  // Empty when the document leaves the title out, and set_meeting_fields then stores it as absent.
  std::optional<std::string> title;
  std::string created_at;
  // A copy of created_at when the document has no updated_at.
  std::string updated_at;
  std::optional<std::int64_t> duration_seconds;
  std::string status;
  std::string language;
  // When set, seed_meeting writes a WAV of this many seconds and stores its path; range
  // 0..kMaxWavSeconds.
  std::optional<std::int64_t> wav_seconds;
  std::vector<corvane::db::NewSegment> transcript;
  std::vector<corvane::db::SpeakerRun> speaker_runs;
  struct Summary {
    std::string overview;
    std::vector<std::string> key_points;
    std::vector<std::string> decisions;
  };
  std::optional<Summary> summary;
  std::vector<corvane::db::ActionItemRaw> action_items;
  // Runs in step with action_items: entry i tells whether item i is marked done after insertion.
  std::vector<bool> completed;  // one per action item
};

// ---- Reading the document ------------------------------------------------

// A misspelt key would otherwise be dropped silently and the fixture would
// test something other than its author meant.
Read<void> only_fields(const Node& node, std::initializer_list<std::string_view> known) {
  // A non-object node is refused with the error from node.object(), so callers need not check the
  // node's type first.
  if (auto is_object = node.object(); !is_object) return is_object;
  // Each key is compared against every known name; the first key that matches none is reported
  // with its path, and keys are not checked for duplicates here.
  for (const auto& [key, value] : node.value().items()) {
    bool listed = false;
    for (auto name : known) listed = listed || key == name;
    if (!listed) return std::unexpected(fmt::format("unknown field `{}` {}", key, place(node.path())));
  }
  return {};
}

// Accepts only values the Json type holds as integers and checks them against the inclusive range
// min..max.
Read<std::int64_t> integer(const Node& node, std::int64_t min, std::int64_t max) {
  const Json& value = node.value();
  std::optional<std::int64_t> number;
  // Unsigned values are kept out of this branch so that they reach the range check against the
  // int64 maximum in the next one.
  if (value.is_number_integer() && !value.is_number_unsigned()) {
    number = value.get<std::int64_t>();
  } else if (value.is_number_unsigned() &&
             value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    // An unsigned value above the int64 maximum, such as 9223372036854775808, leaves number empty
    // and is reported as not a whole number.
    number = static_cast<std::int64_t>(value.get<std::uint64_t>());
  }
  if (!number) return std::unexpected(fmt::format("invalid value {}: expected a whole number", place(node.path())));
  // Both bounds are inclusive: with min 0, a value of 0 passes and -1 fails.
  if (*number < min || *number > max) {
    return std::unexpected(
        fmt::format("invalid value {}: {} is outside {}..{}", place(node.path()), *number, min, max));
  }
  return *number;
}

// A missing key yields an empty optional; a key that is present but holds no string is an error,
// not an empty value.
Read<std::optional<std::string>> optional_string(const Node& node, std::string_view key) {
  auto field = node.optional_field(key);
  if (!field) return std::unexpected(field.error());
  if (!*field) return std::optional<std::string>();
  auto text = (*field)->string();
  if (!text) return std::unexpected(text.error());
  return std::optional<std::string>(std::move(*text));
}

// A missing key and a non-string value both come back as errors from the node.
Read<std::string> required_string(const Node& node, std::string_view key) {
  auto field = node.field(key);
  if (!field) return std::unexpected(field.error());
  return field->string();
}

// The text SQLite's datetime('now') writes, e.g. "2025-03-14 09:26:53"; a
// date that does not exist is refused, since the interface would parse it.
Read<std::string> timestamp(const Node& node, std::string_view key) {
  auto text = required_string(node, key);
  if (!text) return text;
  const std::string& t = *text;
  // Returns -1 as soon as any character in the range is not a digit, which the checks below then
  // reject.
  auto digits = [&](std::size_t from, std::size_t count) {
    int value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
      if (t[i] < '0' || t[i] > '9') return -1;
      value = value * 10 + (t[i] - '0');
    }
    return value;
  };
  // First only the length and the separator positions are checked; "2025-3-14 09:26:53" fails here
  // because it is 18 characters long.
  bool shaped = t.size() == 19 && t[4] == '-' && t[7] == '-' && t[10] == ' ' && t[13] == ':' && t[16] == ':';
  if (shaped) {
    int year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
    int hour = digits(11, 2), minute = digits(14, 2), second = digits(17, 2);
    // year_month_day::ok() rejects dates that do not exist: "2025-02-29" fails, while "2024-02-29"
    // passes.
    std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                     std::chrono::day(static_cast<unsigned>(day))};
    // Hours run 0..23 and minutes and seconds 0..59, so "24:00:00" and a leap second ":60" are
    // both refused.
    shaped = year >= 0 && month >= 0 && day >= 0 && date.ok() && hour >= 0 && hour < 24 && minute >= 0 && minute < 60 &&
             second >= 0 && second < 60;
  }
  if (!shaped) {
    // At the document root the path is empty, so only the key is named.
    return std::unexpected(fmt::format("invalid value at `{}`: expected \"YYYY-MM-DD HH:MM:SS\", found \"{}\"",
                                       node.path().empty() ? std::string(key) : node.path() + "." + std::string(key),
                                       t));
  }
  return text;
}

// Speaker is optional; both times are whole milliseconds of at least 0, and end_ms may equal
// start_ms but not precede it.
Read<corvane::db::NewSegment> read_segment(const Node& node) {
  if (auto known = only_fields(node, {"speaker", "start_ms", "end_ms", "content"}); !known) {
    return std::unexpected(known.error());
  }
  corvane::db::NewSegment segment;
  auto speaker = optional_string(node, "speaker");
  if (!speaker) return std::unexpected(speaker.error());
  segment.speaker = std::move(*speaker);
  constexpr std::int64_t kMaxMs = std::numeric_limits<std::int64_t>::max();
  auto start = corvane::json::and_then(node.field("start_ms"), [](const Node& n) { return integer(n, 0, kMaxMs); });
  if (!start) return std::unexpected(start.error());
  auto end = corvane::json::and_then(node.field("end_ms"), [](const Node& n) { return integer(n, 0, kMaxMs); });
  if (!end) return std::unexpected(end.error());
  // For example, start_ms 1000 with end_ms 900 is refused, while 1000 with 1000 is a zero-length
  // segment and passes.
  if (*end < *start) {
    return std::unexpected(
        fmt::format("invalid value {}: end_ms {} is before start_ms {}", place(node.path()), *end, *start));
  }
  segment.start_ms = *start;
  segment.end_ms = *end;
  auto content = required_string(node, "content");
  if (!content) return std::unexpected(content.error());
  segment.content = std::move(*content);
  return segment;
}

// Unlike a segment, the speaker is required and limited to three labels, and end_ms is not
// compared with start_ms.
Read<corvane::db::SpeakerRun> read_run(const Node& node) {
  if (auto known = only_fields(node, {"start_ms", "end_ms", "speaker"}); !known) return std::unexpected(known.error());
  constexpr std::int64_t kMaxMs = std::numeric_limits<std::int64_t>::max();
  auto start = corvane::json::and_then(node.field("start_ms"), [](const Node& n) { return integer(n, 0, kMaxMs); });
  if (!start) return std::unexpected(start.error());
  auto end = corvane::json::and_then(node.field("end_ms"), [](const Node& n) { return integer(n, 0, kMaxMs); });
  if (!end) return std::unexpected(end.error());
  auto speaker = required_string(node, "speaker");
  if (!speaker) return std::unexpected(speaker.error());
  if (*speaker != "You" && *speaker != "Other" && *speaker != "Both") {
    return std::unexpected(
        fmt::format("invalid value {}: speaker \"{}\" is not You, Other or Both", place(node.path()), *speaker));
  }
  return corvane::db::SpeakerRun{*start, *end, std::move(*speaker)};
}

// Only overview is required; key_points and decisions left out stay empty lists.
Read<SeedMeeting::Summary> read_summary(const Node& node) {
  if (auto known = only_fields(node, {"overview", "key_points", "decisions"}); !known) {
    return std::unexpected(known.error());
  }
  SeedMeeting::Summary summary;
  auto overview = required_string(node, "overview");
  if (!overview) return std::unexpected(overview.error());
  summary.overview = std::move(*overview);
  // Each key is paired with a pointer to its member, so both lists go through one read path.
  for (auto [key, list] : {std::pair{"key_points", &summary.key_points}, std::pair{"decisions", &summary.decisions}}) {
    auto field = node.optional_field(key);
    if (!field) return std::unexpected(field.error());
    // An absent list is skipped, leaving its vector empty.
    if (!*field) continue;
    auto texts = (*field)->string_array();
    if (!texts) return std::unexpected(texts.error());
    *list = std::move(*texts);
  }
  return summary;
}

// Reads the fields in a fixed order and returns the first error it meets, so a document with
// several faults reports only one at a time.
Read<SeedMeeting> read_meeting(const Node& node) {
  if (auto known = only_fields(node, {"title", "created_at", "updated_at", "duration_seconds", "status", "language",
                                      "wav_seconds", "transcript", "speaker_runs", "summary", "action_items"});
      !known) {
    return std::unexpected(known.error());
  }
  SeedMeeting meeting;
  auto title = optional_string(node, "title");
  if (!title) return std::unexpected(title.error());
  meeting.title = std::move(*title);

  auto created_at = timestamp(node, "created_at");
  if (!created_at) return std::unexpected(created_at.error());
  meeting.created_at = std::move(*created_at);
  // Absence is tested with contains, so that a missing updated_at falls back to created_at instead
  // of failing as required.
  if (node.value().contains("updated_at")) {
    auto updated_at = timestamp(node, "updated_at");
    if (!updated_at) return std::unexpected(updated_at.error());
    meeting.updated_at = std::move(*updated_at);
  } else {
    meeting.updated_at = meeting.created_at;
  }

  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  if (auto field = node.optional_field("duration_seconds"); !field) {
    return std::unexpected(field.error());
  } else if (*field) {
    auto seconds = integer(**field, 0, kMax);
    if (!seconds) return std::unexpected(seconds.error());
    meeting.duration_seconds = *seconds;
  }

  auto status = required_string(node, "status");
  if (!status) return std::unexpected(status.error());
  // The set holds six statuses, including queued.
  static const std::set<std::string> kStatuses = {"recording",   "queued",   "transcribing",
                                                  "summarizing", "complete", "failed"};
  if (!kStatuses.contains(*status)) {
    return std::unexpected(fmt::format(
        "invalid value at `{}.status`: \"{}\" is not one of complete, failed, transcribing, summarizing, recording",
        node.path(), *status));
  }
  meeting.status = std::move(*status);

  auto language = optional_string(node, "language");
  if (!language) return std::unexpected(language.error());
  // A missing language is stored as "en".
  meeting.language = language->value_or("en");

  if (auto field = node.optional_field("wav_seconds"); !field) {
    return std::unexpected(field.error());
  } else if (*field) {
    // Capped at kMaxWavSeconds, 3600, far below the duration_seconds limit, since this number
    // decides how much audio is written to disk.
    auto seconds = integer(**field, 0, kMaxWavSeconds);
    if (!seconds) return std::unexpected(seconds.error());
    meeting.wav_seconds = *seconds;
  }

  if (auto field = node.optional_field("transcript"); !field) {
    return std::unexpected(field.error());
  } else if (*field) {
    auto segments = (*field)->array();
    if (!segments) return std::unexpected(segments.error());
    // The size is known from the array, so the vector is allocated once.
    meeting.transcript.reserve(segments->size());
    for (const Node& element : *segments) {
      auto segment = read_segment(element);
      if (!segment) return std::unexpected(segment.error());
      meeting.transcript.push_back(std::move(*segment));
    }
  }

  if (auto field = node.optional_field("speaker_runs"); !field) {
    return std::unexpected(field.error());
  } else if (*field) {
    auto runs = (*field)->array();
    if (!runs) return std::unexpected(runs.error());
    for (const Node& element : *runs) {
      auto run = read_run(element);
      if (!run) return std::unexpected(run.error());
      meeting.speaker_runs.push_back(std::move(*run));
    }
  }

  if (auto field = node.optional_field("summary"); !field) {
    return std::unexpected(field.error());
  } else if (*field) {
    auto summary = read_summary(**field);
    if (!summary) return std::unexpected(summary.error());
    meeting.summary = std::move(*summary);
  }

  if (auto field = node.optional_field("action_items"); !field) {
    return std::unexpected(field.error());
  } else if (*field) {
    auto items = (*field)->array();
    if (!items) return std::unexpected(items.error());
    for (const Node& element : *items) {
      if (auto known = only_fields(element, {"description", "assignee", "completed"}); !known) {
        return std::unexpected(known.error());
      }
      auto description = required_string(element, "description");
      if (!description) return std::unexpected(description.error());
      auto assignee = optional_string(element, "assignee");
      if (!assignee) return std::unexpected(assignee.error());
      bool completed = false;
      if (auto flag = element.optional_field("completed"); !flag) {
        return std::unexpected(flag.error());
      } else if (*flag) {
        auto value = (*flag)->boolean();
        if (!value) return std::unexpected(value.error());
        completed = *value;
      }
      // Item and completion flag are pushed together so that their indices always match, which
      // mark_completed relies on.
      meeting.action_items.push_back({std::move(*description), std::move(*assignee)});
      meeting.completed.push_back(completed);
    }
  }
  return meeting;
}

// The whole input must pass a strict parse and contain nothing but a "meetings" array; an empty
// array is valid, creates no meetings and prints {"ids":[]}.
Read<std::vector<SeedMeeting>> read_document(std::string_view text) {
  auto document = corvane::json::parse_strict(text);
  if (!document) return std::unexpected(document.error());
  Node root(*document);
  if (auto known = only_fields(root, {"meetings"}); !known) return std::unexpected(known.error());
  auto list = corvane::json::and_then(root.field("meetings"), [](const Node& n) { return n.array(); });
  if (!list) return std::unexpected(list.error());
  std::vector<SeedMeeting> meetings;
  meetings.reserve(list->size());
  for (const Node& element : *list) {
    auto meeting = read_meeting(element);
    if (!meeting) return std::unexpected(meeting.error());
    meetings.push_back(std::move(*meeting));
  }
  return meetings;
}

// ---- Writing ------------------------------------------------------------

// A finished recording as the recorder leaves it: the app's own encoder,
// with a different tone per channel so that a player or a channel check can
// tell left from right.
Status write_tone(const std::filesystem::path& path, std::int64_t seconds) {
  // Two channels at the recording rate; an encoder that cannot be created is reported as an I/O
  // failure.
  auto encoder = corvane::audio::WavEncoder::create(path, kSampleRate, 2);
  if (!encoder) return corvane::fail(AppError::io(encoder.error()));
  // 4096 frames are 8192 interleaved floats per write, so memory stays fixed however long the tone
  // runs.
  constexpr std::size_t kChunkFrames = 4096;
  std::vector<float> chunk;
  chunk.reserve(kChunkFrames * 2);
  // For example, 60 seconds give 960,000 frames; 0 seconds skip the loop, and the encoder is
  // finalised with no samples.
  const std::int64_t frames = seconds * kSampleRate;
  // Radians per sample for a 1 Hz tone; multiplied by a frequency and the frame number it gives
  // that tone's phase.
  const double step = 2.0 * std::numbers::pi / kSampleRate;
  for (std::int64_t frame = 0; frame < frames;) {
    chunk.clear();
    for (std::size_t i = 0; i < kChunkFrames && frame < frames; ++i, ++frame) {
      double t = static_cast<double>(frame);
      // Frames 0..11999 of each second sound and frames 12000..15999 are silent, since 16000 × 3 /
      // 4 is 12000.
      const double gate = frame % kSampleRate < kToneOnFrames ? 1.0 : 0.0;
      // Left sample first, then right, so the vector holds interleaved stereo frames.
      chunk.push_back(static_cast<float>(gate * kToneAmplitude * std::sin(step * kLeftHz * t)));
      chunk.push_back(static_cast<float>(gate * kToneAmplitude * std::sin(step * kRightHz * t)));
    }
    if (auto written = encoder->write_f32_samples(chunk); !written) {
      return corvane::fail(AppError::io(written.error()));
    }
  }
  // A failure to finalise is reported like a failed write, as an I/O error.
  if (auto finished = encoder->finalize(); !finished) return corvane::fail(AppError::io(finished.error()));
  return {};
}

// Groups the writes of many meetings into few commits: one commit per
// meeting would make 10,000 meetings wait on 10,000 disk flushes. The stores
// that run their own transaction (transcript, action items) cannot nest in
// one, so the batch is committed before them and opened again after.
class Batch {
 public:
  // Holds a reference to the database, which must outlive the batch.
  explicit Batch(corvane::db::Database& db) : db_(db) {}
  // A batch still open at destruction, as after a failed meeting, is rolled back, so its
  // uncommitted meetings never appear; any error from ROLLBACK is ignored.
  ~Batch() {
    if (open_) (void)script("ROLLBACK");
  }

  // Calling open on an already open batch does nothing, so seed_meeting can call it at the start
  // of every meeting.
  Status open() {
    if (open_) return {};
    // BEGIN IMMEDIATE takes SQLite's write lock at once rather than at the first write.
    CORVANE_CHECK(script("BEGIN IMMEDIATE"));
    open_ = true;
    return {};
  }
  // open_ is cleared before COMMIT runs, so the destructor never issues a ROLLBACK after a commit
  // attempt, even a failed one.
  Status commit() {
    if (!open_) return {};
    open_ = false;
    return script("COMMIT");
  }

 private:
  Status script(const char* sql) {
    return db_.with_connection([&](sqlite3* connection) { return corvane::db::execute_script(connection, sql); });
  }

  corvane::db::Database& db_;
  bool open_ = false;
};

// Writes in one UPDATE what create_meeting gives defaults for; title and audio_path are bound from
// their optionals, and duration is bound as NULL when absent.
Status set_meeting_fields(corvane::db::Database& db, std::int64_t id, const SeedMeeting& meeting,
                          const std::optional<std::string>& audio_path) {
  return db.with_connection([&](sqlite3* connection) -> Status {
    CORVANE_TRY(update, corvane::db::Statement::prepare(
                            connection,
                            "UPDATE meetings SET title = ?1, status = ?2, language = ?3, duration_seconds = ?4, "
                            "audio_path = ?5 WHERE id = ?6"));
    update.bind(1, meeting.title).bind(2, std::string_view(meeting.status));
    update.bind(3, std::string_view(meeting.language));
    if (meeting.duration_seconds) {
      update.bind(4, *meeting.duration_seconds);
    } else {
      update.bind_null(4);
    }
    update.bind(5, audio_path).bind(6, id);
    return update.run();
  });
}

// Sets both timestamps to the document's fixed text; seed_meeting calls it last of all the writes.
Status set_timestamps(corvane::db::Database& db, std::int64_t id, const SeedMeeting& meeting) {
  return db.with_connection([&](sqlite3* connection) {
    return corvane::db::execute(connection, "UPDATE meetings SET created_at = ?1, updated_at = ?2 WHERE id = ?3",
                                std::string_view(meeting.created_at), std::string_view(meeting.updated_at), id);
  });
}

// insert_action_items stores items open and returns no ids; the n-th item of
// a new meeting is the n-th by id.
Status mark_completed(corvane::db::Database& db, std::int64_t id, std::int64_t index) {
  // For example, index 2 selects the meeting's third item by ascending id, and only that row is
  // marked done.
  return db.with_connection([&](sqlite3* connection) {
    return corvane::db::execute(connection,
                                "UPDATE action_items SET completed = 1 WHERE id = (SELECT id FROM action_items "
                                "WHERE meeting_id = ?1 ORDER BY id LIMIT 1 OFFSET ?2)",
                                id, index);
  });
}

// Runs inside the shared batch: it creates the row, writes any WAV, then fields and summary, steps
// out of the batch for the stores that open their own transaction, opens it again for completion
// flags, and sets timestamps last.
Result<std::int64_t> seed_meeting(corvane::db::Database& db, Batch& batch, const SeedMeeting& meeting,
                                  const std::filesystem::path& recordings_dir) {
  CORVANE_CHECK(batch.open());
  CORVANE_TRY(created, db.create_meeting());
  const std::int64_t id = created.id;

  std::optional<std::string> audio_path;
  if (meeting.wav_seconds) {
    // The file is named after the new id, for example 42.wav in the recordings folder.
    auto path = recordings_dir / (std::to_string(id) + ".wav");
    CORVANE_CHECK(write_tone(path, *meeting.wav_seconds));
    audio_path = corvane::audio::path_text(path);
  }
  // Before the transcript, whose store indexes the title with it.
  CORVANE_CHECK(set_meeting_fields(db, id, meeting, audio_path));

  if (meeting.summary) {
    // Stored as the summariser stores a model's answer.
    const auto& summary = *meeting.summary;
    CORVANE_CHECK(db.insert_summary(id, summary.overview, corvane::ai::compact_json_array(summary.key_points),
                                    corvane::ai::compact_json_array(summary.decisions), kSummaryProvider,
                                    kSummaryModel));
  }
  // The batch is committed only when a self-transacting store will run, so a meeting with nothing
  // but fields and a summary stays in the open batch with the ones before it.
  if (!meeting.transcript.empty() || !meeting.speaker_runs.empty() || !meeting.action_items.empty()) {
    CORVANE_CHECK(batch.commit());
    if (!meeting.transcript.empty()) CORVANE_CHECK(db.insert_transcript_segments(id, meeting.transcript));
    if (!meeting.speaker_runs.empty()) CORVANE_CHECK(db.replace_speaker_timeline(id, meeting.speaker_runs));
    if (!meeting.action_items.empty()) CORVANE_CHECK(db.insert_action_items(id, meeting.action_items));
    CORVANE_CHECK(batch.open());
    // Runs after the batch is opened again, so the flags commit together with later meetings.
    for (std::size_t i = 0; i < meeting.completed.size(); ++i) {
      if (meeting.completed[i]) CORVANE_CHECK(mark_completed(db, id, static_cast<std::int64_t>(i)));
    }
  }
  // Last, so that nothing the stores did moves them.
  CORVANE_CHECK(set_timestamps(db, id, meeting));
  return id;
}

// Resolves and prepares the data folder, takes its lock, opens the database and seeds each meeting
// in order; the first failure returns at once, and the Batch destructor rolls back whatever is not
// yet committed.
Result<std::vector<std::int64_t>> seed(const std::vector<SeedMeeting>& meetings) {
  auto data_dir = corvane::platform::resolve_data_dir();
  if (!data_dir) return corvane::fail(AppError::general("cannot resolve the data folder: " + data_dir.error()));
  // WAV files go in the recordings subfolder of the data folder, created along with any missing
  // parents.
  const auto recordings_dir = *data_dir / "recordings";
  std::error_code error;
  std::filesystem::create_directories(recordings_dir, error);
  if (error) {
    return corvane::fail(AppError::io("cannot create " + recordings_dir.string() + ": " + error.message()));
  }

  // Seeding beside a running app would write under its feet.
  auto lock = corvane::platform::lock_data_dir(*data_dir);
  // The lock object stays in scope until seed returns, covering every write below.
  if (!lock) return corvane::fail(AppError::general(lock.error()));
  // The database is corvane.db inside the data folder.
  CORVANE_TRY(db, corvane::db::Database::open(*data_dir / "corvane.db"));
  Batch batch(*db);
  std::vector<std::int64_t> ids;
  ids.reserve(meetings.size());
  for (const auto& meeting : meetings) {
    CORVANE_TRY(id, seed_meeting(*db, batch, meeting, recordings_dir));
    ids.push_back(id);
  }
  // Commits the last open batch; without it the destructor would roll back the final meetings.
  CORVANE_CHECK(batch.commit());
  return ids;
}

}  // namespace

// The models folder's file for `key`, holding a generated tiny model.
std::optional<corvane::testing::WhisperShape> published_shape(std::string_view key) {
  // Only tiny and base have a published shape; any other key gives an empty result, which
  // --real-size turns into a usage error.
  if (key == "tiny") return corvane::testing::kTinyShape;
  if (key == "base") return corvane::testing::kBaseShape;
  return std::nullopt;
}

// The key must be in the model catalogue; the small test shape is used unless real_size asks for
// the published one, and the file takes the catalogue's file name inside the models folder.
int write_whisper_model(std::string_view key, bool real_size) {
  const auto* model = corvane::transcribe::model::find_model(key);
  if (!model) {
    std::fprintf(stderr, "corvane-seed: no Whisper model %.*s\n", static_cast<int>(key.size()), key.data());
    return kBadInput;
  }
  corvane::testing::WhisperShape shape = corvane::testing::kTinyTestShape;
  if (real_size) {
    auto published = published_shape(key);
    if (!published) {
      std::fprintf(stderr, "corvane-seed: --real-size knows only tiny and base\n");
      return kBadInput;
    }
    shape = *published;
  }
  auto data_dir = corvane::platform::resolve_data_dir();
  if (!data_dir) {
    std::fprintf(stderr, "corvane-seed: %s\n", data_dir.error().c_str());
    return kFailed;
  }
  auto models = *data_dir / "models";
  std::error_code error;
  std::filesystem::create_directories(models, error);
  // Errors from the model writer come as exceptions and are reported on standard error with
  // kFailed.
  try {
    corvane::testing::write_whisper_model(models / std::string(model->file_name), shape);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "corvane-seed: %s\n", failure.what());
    return kFailed;
  }
  return 0;
}

bool has_data_home() {
  // Without XDG_DATA_HOME the application falls back to the user's real
  // folder; a fixture must never land there by accident.
  const char* data_home = std::getenv("XDG_DATA_HOME");
  // The variable must be set, non-empty and absolute; a relative value such as tmp/x is refused.
  if (data_home && *data_home && std::filesystem::path(data_home).is_absolute()) return true;
  std::fprintf(stderr, "corvane-seed: XDG_DATA_HOME must be set to an absolute folder\n%s", kUsage);
  return false;
}

int main(int argc, char** argv) {
  // Accepts only --whisper-model followed by a key, optionally followed by --real-size; any other
  // fourth argument is a usage error.
  if ((argc == 3 || argc == 4) && std::string_view(argv[1]) == "--whisper-model") {
    bool real_size = argc == 4 && std::string_view(argv[3]) == "--real-size";
    if (argc == 4 && !real_size) {
      std::fputs(kUsage, stderr);
      return kBadInput;
    }
    return has_data_home() ? write_whisper_model(argv[2], real_size) : kBadInput;
  }
  // Any other argument ends the run: --help and -h print usage on standard output with status 0,
  // everything else prints it on standard error with kBadInput.
  if (argc > 1) {
    std::string_view argument = argv[1];
    bool help = argument == "--help" || argument == "-h";
    std::fputs(kUsage, help ? stdout : stderr);
    return help ? 0 : kBadInput;
  }
  if (!has_data_home()) return kBadInput;

  // All of standard input is read before parsing, so the document is checked whole before any
  // folder is touched.
  std::string input{std::istreambuf_iterator<char>(std::cin), {}};
  auto meetings = read_document(input);
  if (!meetings) {
    std::fprintf(stderr, "corvane-seed: bad input: %s\n", meetings.error().c_str());
    return kBadInput;
  }

  auto ids = seed(*meetings);
  if (!ids) {
    std::fprintf(stderr, "corvane-seed: %s\n", ids.error().display().c_str());
    return kFailed;
  }
  // Printed only after every meeting has been committed.
  std::string line = Json{{"ids", *ids}}.dump();
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
  // A failed flush, as on a closed or full output, counts as a failure even though the database is
  // already written.
  return std::fflush(stdout) == 0 ? 0 : kFailed;
}
