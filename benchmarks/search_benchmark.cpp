// Search over a year and more of meetings: 10,000 meetings of 300 transcript
// segments each (3 million segments), built once into a file in /tmp through
// the same stores the app uses and reused by later runs. Also the time to
// store one long transcript of 5,000 segments. Targets: a query's median at
// most 50 ms; storing the transcript at most 1 s.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <stdexcept>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "db/connection.h"

namespace corvane::db {
namespace {

constexpr int kMeetings = 10'000;
constexpr int kSegmentsPerMeeting = 300;
constexpr int kWordsPerSegment = 14;
constexpr int kLongTranscript = 5'000;

// Words of a meeting's subject come up in about one segment in ten; the rest
// are everyday words, some far more common than others (Zipf-like).
constexpr std::array<const char*, 40> kSubjects = {
    "budget",   "roadmap", "hiring",    "launch",   "pricing",  "security", "onboarding", "migration",
    "invoice",  "design",  "research",  "support",  "release",  "offsite",  "forecast",   "training",
    "contract", "vendor",  "analytics", "database", "mobile",   "checkout", "payroll",    "compliance",
    "audit",    "backlog", "sprint",    "incident", "outage",   "renewal",  "partner",    "campaign",
    "survey",   "churn",   "pipeline",  "quota",    "inventory", "shipping", "warehouse",  "résumé"};

std::vector<std::string> everyday_words() {
  static constexpr std::array<const char*, 20> kSyllables = {"ka", "lo", "mi", "ne", "su", "ra", "to", "ve", "pa", "di",
                                                              "go", "fe", "ju", "bo", "ti", "wa", "ze", "hu", "ny", "qe"};
  std::vector<std::string> words = {"the", "and", "we", "to", "of", "that", "it", "is", "for", "on", "with", "team",
                                    "review", "next", "week", "think", "should", "can", "plan", "people"};
  std::mt19937 random(7);
  while (words.size() < 3000) {
    std::string word;
    int syllables = 2 + static_cast<int>(random() % 3);
    for (int i = 0; i < syllables; ++i) word += kSyllables[random() % kSyllables.size()];
    words.push_back(word);
  }
  return words;
}

std::string segment_text(std::mt19937& random, const std::vector<std::string>& words, const char* subject) {
  std::string text;
  // Zipf-like: the index is the square of a uniform draw over the vocabulary's root.
  std::uniform_real_distribution<double> uniform(0.0, std::sqrt(static_cast<double>(words.size())));
  bool about_subject = random() % 10 == 0;
  for (int i = 0; i < kWordsPerSegment; ++i) {
    if (i > 0) text += ' ';
    if (about_subject && i == 5) {
      text += subject;
      continue;
    }
    double draw = uniform(random);
    text += words[std::min(words.size() - 1, static_cast<std::size_t>(draw * draw))];
  }
  return text;
}

std::filesystem::path database_path() { return std::filesystem::temp_directory_path() / "corvane-search-bench.db"; }

Database& year_of_meetings() {
  static std::shared_ptr<Database> database = [] {
    auto path = database_path();
    auto opened = Database::open(path);
    if (!opened) throw std::runtime_error(opened.error().display());
    auto existing = (*opened)->list_meetings();
    if (existing && existing->size() == kMeetings) return *opened;
    opened->reset();
    for (auto suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + suffix);
    opened = Database::open(path);
    if (!opened) throw std::runtime_error(opened.error().display());
    fmt::print(stderr, "building {} meetings of {} segments in {} (once)…\n", kMeetings, kSegmentsPerMeeting, path.string());
    auto words = everyday_words();
    std::mt19937 random(11);
    for (int m = 0; m < kMeetings; ++m) {
      const char* subject = kSubjects[random() % kSubjects.size()];
      auto meeting = (*opened)->create_meeting();
      if (!meeting) throw std::runtime_error(meeting.error().display());
      (void)(*opened)->update_meeting_title(meeting->id, fmt::format("{} sync {}", subject, m));
      std::vector<NewSegment> segments;
      for (int s = 0; s < kSegmentsPerMeeting; ++s) {
        segments.push_back({s % 2 ? "Other" : "You", s * 4000, s * 4000 + 3500, segment_text(random, words, subject)});
      }
      if (auto stored = (*opened)->insert_transcript_segments(meeting->id, segments); !stored) {
        throw std::runtime_error(stored.error().display());
      }
    }
    return *opened;
  }();
  return *database;
}

void BM_SearchYearOfMeetings(benchmark::State& state, const char* query) {
  Database& db = year_of_meetings();
  std::size_t meetings = 0;
  for (auto _ : state) {
    auto results = db.search_meetings(query, 50);
    if (!results) {
      state.SkipWithError(results.error().display().c_str());
      return;
    }
    meetings = results->size();
    benchmark::DoNotOptimize(results);
  }
  state.counters["meetings"] = static_cast<double>(meetings);
}
BENCHMARK_CAPTURE(BM_SearchYearOfMeetings, prefix_budg, "budg")
    ->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_SearchYearOfMeetings, two_words, "budget review")
    ->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_SearchYearOfMeetings, folded_resume, "resume")
    ->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_SearchYearOfMeetings, common_word_team, "team")
    ->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_SearchYearOfMeetings, absent_word, "xylophone")
    ->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Storing one transcript of 5,000 segments into a fresh database.
void BM_StoreLongTranscript(benchmark::State& state) {
  auto words = everyday_words();
  std::mt19937 random(3);
  std::vector<NewSegment> segments;
  for (int s = 0; s < kLongTranscript; ++s) {
    segments.push_back({"You", s * 2000, s * 2000 + 1800, segment_text(random, words, "budget")});
  }
  auto path = std::filesystem::temp_directory_path() / "corvane-store-bench.db";
  for (auto _ : state) {
    state.PauseTiming();
    for (auto suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + suffix);
    auto db = Database::open(path);
    auto meeting = (*db)->create_meeting();
    state.ResumeTiming();
    if (auto stored = (*db)->insert_transcript_segments(meeting->id, segments); !stored) {
      state.SkipWithError(stored.error().display().c_str());
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * kLongTranscript);
}
BENCHMARK(BM_StoreLongTranscript)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace corvane::db
