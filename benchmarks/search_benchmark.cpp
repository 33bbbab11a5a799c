// Search over a year and more of meetings: 10,000 meetings of 300 transcript
// segments each (3 million segments), built once into a file in /tmp through
// the same stores the app uses and reused by later runs; an interrupted build
// goes on where it stopped (each meeting's text depends only on its number).
// CORVANE_BENCH_MEETINGS sets another number of meetings. Also the time to
// store one long transcript of 5,000 segments. A second corpus of the same
// size has five common words each in 40 % of the segments. Targets: a query's median at
// most 50 ms; storing the transcript at most 1 s.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/connection.h"

namespace corvane::db {
namespace {

constexpr int kDefaultMeetings = 10'000;
constexpr int kSegmentsPerMeeting = 300;
constexpr int kWordsPerSegment = 14;
constexpr int kLongTranscript = 5'000;

// Words of a meeting's subject come up in about one segment in ten; the rest
// are everyday words, some far more common than others (Zipf-like).
constexpr std::array<const char*, 40> kSubjects = {
    "budget",   "roadmap", "hiring",    "launch",   "pricing",   "security", "onboarding", "migration",
    "invoice",  "design",  "research",  "support",  "release",   "offsite",  "forecast",   "training",
    "contract", "vendor",  "analytics", "database", "mobile",    "checkout", "payroll",    "compliance",
    "audit",    "backlog", "sprint",    "incident", "outage",    "renewal",  "partner",    "campaign",
    "survey",   "churn",   "pipeline",  "quota",    "inventory", "shipping", "warehouse",  "résumé"};

std::vector<std::string> everyday_words() {
  static constexpr std::array<const char*, 20> kSyllables = {"ka", "lo", "mi", "ne", "su", "ra", "to",
                                                             "ve", "pa", "di", "go", "fe", "ju", "bo",
                                                             "ti", "wa", "ze", "hu", "ny", "qe"};
  std::vector<std::string> words = {"the",  "and",   "we",     "to",   "of",   "that",   "it",
                                    "is",   "for",   "on",     "with", "team", "review", "next",
                                    "week", "think", "should", "can",  "plan", "people"};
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

// The words every query of the common-word corpus is made of; each is said
// in about 40 % of its segments, as "we", "the" or "call" are in real talk.
constexpr std::array<const char*, 5> kCommonWords = {"we", "the", "next", "call", "plan"};

// A segment of the common-word corpus: each common word with a chance of
// 40 %, in a random place among everyday words.
std::string common_segment_text(std::mt19937& random, const std::vector<std::string>& words) {
  std::vector<std::string> picked;
  for (const char* common : kCommonWords) {
    if (random() % 10 < 4) picked.emplace_back(common);
  }
  while (picked.size() < static_cast<std::size_t>(kWordsPerSegment)) picked.push_back(words[20 + random() % 2980]);
  std::shuffle(picked.begin(), picked.end(), random);
  std::string text;
  for (const auto& word : picked) text += (text.empty() ? "" : " ") + word;
  return text;
}

enum class Corpus { Everyday, CommonWords };

std::filesystem::path database_path(Corpus corpus) {
  return std::filesystem::temp_directory_path() /
         (corpus == Corpus::Everyday ? "corvane-search-bench.db" : "corvane-search-common-bench.db");
}

int meeting_count() {
  const char* configured = std::getenv("CORVANE_BENCH_MEETINGS");
  return configured ? std::max(1, std::atoi(configured)) : kDefaultMeetings;
}

void add_meeting(Database& db, Corpus corpus, int number, const std::vector<std::string>& words) {
  std::mt19937 random(static_cast<unsigned>(number) * 2654435761u);
  const char* subject = kSubjects[random() % kSubjects.size()];
  auto meeting = db.create_meeting();
  if (!meeting) throw std::runtime_error(meeting.error().display());
  (void)db.update_meeting_title(meeting->id, fmt::format("{} sync {}", subject, number));
  std::vector<NewSegment> segments;
  for (int s = 0; s < kSegmentsPerMeeting; ++s) {
    std::string text =
        corpus == Corpus::Everyday ? segment_text(random, words, subject) : common_segment_text(random, words);
    segments.push_back({s % 2 ? "Other" : "You", s * 4000, s * 4000 + 3500, std::move(text)});
  }
  if (auto stored = db.insert_transcript_segments(meeting->id, segments); !stored) {
    throw std::runtime_error(stored.error().display());
  }
}

std::shared_ptr<Database> open_corpus(Corpus corpus) {
  int wanted = meeting_count();
  auto opened = Database::open(database_path(corpus));
  if (!opened) throw std::runtime_error(opened.error().display());
  auto existing = (*opened)->list_meetings();
  if (!existing) throw std::runtime_error(existing.error().display());
  int have = static_cast<int>(existing->size());
  if (have < wanted) {
    fmt::print(stderr, "adding meetings {}..{} of {} segments to {} (once)…\n", have + 1, wanted, kSegmentsPerMeeting,
               database_path(corpus).string());
    auto words = everyday_words();
    for (int m = have; m < wanted; ++m) add_meeting(**opened, corpus, m, words);
  }
  return std::move(*opened);
}

Database& year_of_meetings(Corpus corpus) {
  if (corpus == Corpus::Everyday) {
    static std::shared_ptr<Database> everyday = open_corpus(Corpus::Everyday);
    return *everyday;
  }
  static std::shared_ptr<Database> common = open_corpus(Corpus::CommonWords);
  return *common;
}

void search_benchmark(benchmark::State& state, Corpus corpus, const char* query) {
  Database& db = year_of_meetings(corpus);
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

void BM_SearchYearOfMeetings(benchmark::State& state, const char* query) {
  search_benchmark(state, Corpus::Everyday, query);
}

// Every word of these queries is in 40 % of the segments.
void BM_SearchCommonWords(benchmark::State& state, const char* query) {
  search_benchmark(state, Corpus::CommonWords, query);
}
BENCHMARK_CAPTURE(BM_SearchYearOfMeetings, prefix_budg, "budg")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_SearchYearOfMeetings, two_words, "budget review")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_SearchYearOfMeetings, folded_resume, "resume")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_SearchYearOfMeetings, common_word_team, "team")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_SearchYearOfMeetings, absent_word, "xylophone")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

BENCHMARK_CAPTURE(BM_SearchCommonWords, one_word, "call")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_SearchCommonWords, one_prefix, "ca")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_SearchCommonWords, two_words, "we call")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_SearchCommonWords, three_words, "we the call")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_SearchCommonWords, three_words_typing, "we the ne")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_SearchCommonWords, five_words, "we the next call plan")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_SearchCommonWords, common_and_rare, "we the budget")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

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
