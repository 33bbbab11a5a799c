// A meeting's summary through the meeting queue, against a real database and
// a loopback Ollama.
#include "ai/summarize_meeting.h"

#include <gtest/gtest.h>

#include "ai/prompts.h"
#include "app/app.h"
#include "processing/meeting_queue.h"
#include "support/database_fixture.h"
#include "support/loopback_http_server.h"
#include "support/recorded_events.h"
#include "util/json.h"

namespace corvane::ai {
namespace {

using testing::CannedResponse;
using testing::LoopbackHttpServer;
using testing::ScopedEnv;

// Builds a single non-streamed Ollama chat reply with done set and the given text as the
// assistant's content.
CannedResponse ollama_answer(std::string_view content) {
  return CannedResponse::json(200, Json{{"model", "llama3.2"},
                                        {"created_at", "2025-06-01T10:00:00Z"},
                                        {"message", {{"role", "assistant"}, {"content", content}}},
                                        {"done_reason", "stop"},
                                        {"done", true},
                                        {"total_duration", 120000}}
                                       .dump());
}

// The answer holds a JSON null assignee, the text null as an assignee and non-ASCII text, to show
// how each is stored.
constexpr std::string_view kAnswer = R"({
  "title": "Roadmap sync",
  "summary": "The team agreed on the Q3 roadmap.",
  "key_points": ["a", "b"],
  "decisions": ["Ship in July — não antes"],
  "action_items": [
    {"description": "Draft the plan", "assignee": "Ana"},
    {"description": "Book a room", "assignee": null},
    {"description": "Ask legal", "assignee": "null"}
  ]
})";

class Summarization : public testing::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    // Every event the app sends is recorded, and each test gets a fresh meeting whose id the
    // helpers use.
    app_.events().add_sink(events_);
    id_ = new_meeting();
  }

  void add_segments(std::vector<db::NewSegment> segments) {
    ASSERT_TRUE(db_->insert_transcript_segments(id_, segments));
  }
  std::string status() { return scalar("SELECT status FROM meetings WHERE id = " + std::to_string(id_)); }
  std::string title() { return scalar("SELECT title FROM meetings WHERE id = " + std::to_string(id_)); }
  std::string count(const std::string& table) { return scalar("SELECT count(*) FROM " + table); }
  // The index-th chat request; the server is asked for the model's window first.
  Json sent_request(std::size_t index = 0) {
    std::vector<std::string> chats;
    // Only chat requests are kept, so index 0 is the first chat even though a show request comes
    // before it; an index past the end gives an empty Json.
    for (const auto& request : server_.requests()) {
      if (request.path == "/api/chat") chats.push_back(request.body);
    }
    return index < chats.size() ? Json::parse(chats[index]) : Json();
  }
  // Runs with standard error captured; returns what was logged.
  Status summarize(std::int64_t meeting_id) {
    // Runs the meeting queue's summarize road for the meeting and returns its status.
    return app_.meeting_queue()->run(meeting_id, processing::Road::Summarize);
  }
  std::string run(Status& result) {
    ::testing::internal::CaptureStderr();
    result = summarize(id_);
    return ::testing::internal::GetCapturedStderr();
  }

  LoopbackHttpServer server_;
  // Declared after server_ so the server exists when its address is read into OLLAMA_HOST.
  ScopedEnv ollama_{"OLLAMA_HOST", server_.base_url().c_str()};
  app::App app_{dir_.path(), db_};
  std::shared_ptr<testing::RecordedEvents> events_ = std::make_shared<testing::RecordedEvents>();
  std::int64_t id_ = 0;
};

TEST_F(Summarization, TheAnswerBecomesTitleSummaryRowAndActionItems) {
  server_.on("POST", "/api/chat", ollama_answer(kAnswer));
  // Segments are stored out of order and sent by start time. The no-speaker segment is written
  // without a bracketed name, here as an empty line, and Ana's text keeps its padding.
  add_segments({{"Other", 2000, 3000, "Then July."},
                {"You", 0, 1000, "Let's plan Q3."},
                {std::nullopt, 1000, 2000, ""},
                {"Ana", 1500, 1800, " padded "}});
  Status result;
  run(result);
  ASSERT_TRUE(result) << result.error().display();

  EXPECT_EQ(sent_request()["messages"][1]["content"],
            "Meeting transcript:\n\n[You] Let's plan Q3.\n\n[Ana]  padded \n[Other] Then July.");
  EXPECT_EQ(sent_request()["messages"][0]["content"], kEnglishPrompt);
  // The answer's title replaces the meeting title, and the meeting ends complete.
  EXPECT_EQ(title(), "Roadmap sync");
  EXPECT_EQ(status(), "complete");
  auto summary = db_->get_summary(id_);
  ASSERT_TRUE(summary && *summary);
  EXPECT_EQ((*summary)->summary, "The team agreed on the Q3 roadmap.");
  // Lists are stored as compact JSON text with non-ASCII kept as is.
  EXPECT_EQ((*summary)->key_points, R"(["a","b"])");
  EXPECT_EQ((*summary)->decisions, R"(["Ship in July — não antes"])");
  EXPECT_EQ((*summary)->provider, "ollama");
  EXPECT_EQ((*summary)->model, "llama3.2");
  auto items = db_->get_action_items(id_);
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 3u);
  EXPECT_EQ((*items)[0].description, "Draft the plan");
  EXPECT_EQ((*items)[0].assignee, "Ana");
  // A JSON null assignee is stored as none, while the text null stays text.
  EXPECT_EQ((*items)[1].assignee, std::nullopt);
  EXPECT_EQ((*items)[2].assignee, "null");

  EXPECT_EQ((*summary)->parts, 1);
  EXPECT_GT((*summary)->context_window.value_or(0), 0);

  auto all = events_->all();
  // Exactly three events: started, one progress for writing a single part with nothing received
  // yet, then complete with the same payload as started.
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].first, "summarization-started");
  EXPECT_EQ(all[0].second.dump(), R"({"meeting_id":)" + std::to_string(id_) + "}");
  EXPECT_EQ(all[1].first, "summary-progress");
  EXPECT_EQ(all[1].second, Json::parse(R"({"meeting_id":)" + std::to_string(id_) +
                                       R"(,"stage":"writing","part":1,"parts":1,"received_chars":0})"));
  EXPECT_EQ(all[2].first, "summarization-complete");
  EXPECT_EQ(all[2].second, all[0].second);
}

TEST_F(Summarization, TheMeetingLanguageChoosesThePrompt) {
  server_.on("POST", "/api/chat", ollama_answer(kAnswer));
  add_segments({{"You", 0, 1000, "Olá"}});
  exec("UPDATE meetings SET language = 'pt-BR'");
  Status result;
  run(result);
  EXPECT_EQ(sent_request(0)["messages"][0]["content"], kPortuguesePrompt);
  exec("UPDATE meetings SET language = 'PT'");
  run(result);
  EXPECT_EQ(sent_request(1)["messages"][0]["content"], kEnglishPrompt);
}

// With no segments the run fails before contacting the server, and the meeting is marked failed.
TEST_F(Summarization, AMeetingWithoutTranscriptIsToldThereIsNothingToSummarize) {
  Status result;
  run(result);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(), "This meeting has no transcript to summarize");
  EXPECT_EQ(status(), "failed");
  EXPECT_EQ(events_->names(), (std::vector<std::string>{"summarization-started", "summarization-failed"}));
  EXPECT_EQ(events_->all().back().second["message"], "This meeting has no transcript to summarize");
  EXPECT_TRUE(server_.requests().empty());

  // An unknown meeting takes the same road.
  EXPECT_FALSE(summarize(999));
}

TEST_F(Summarization, AFailedModelCallIsReportedAndKeepsTheEarlierSummary) {
  struct Case {
    const char* name;
    const char* ollama_host;  // null: the loopback server
    std::string logged;
  };
  // The first host is expected to refuse the connection. The fenced answer reaches the loopback
  // server but cannot be parsed as JSON.
  const Case cases[] = {
      {"Ollama not running", "127.0.0.1:1", "Ollama request failed: "},
      {"fenced answer", nullptr, "Failed to parse LLM JSON: "},
  };
  server_.on("POST", "/api/chat", ollama_answer("```json\n" + std::string(kAnswer) + "\n```"));
  add_segments({{"You", 0, 1000, "Hello"}});
  exec("UPDATE meetings SET title = 'Old title'");
  // An earlier summary and item exist so the test can show that a failure leaves them in place.
  ASSERT_TRUE(db_->insert_summary(id_, "earlier", "[]", "[]", "ollama", "m"));
  ASSERT_TRUE(db_->insert_action_items(id_, {{"earlier item", std::nullopt}}));
  for (const auto& c : cases) {
    ScopedEnv host("OLLAMA_HOST", c.ollama_host ? c.ollama_host : server_.base_url().c_str());
    auto events = std::make_shared<testing::RecordedEvents>();
    // A fresh sink per case, so each case's events are checked on their own.
    app_.events().add_sink(events);
    Status result;
    std::string log = run(result);
    ASSERT_FALSE(result) << c.name;
    EXPECT_TRUE(result.error().display().starts_with(c.logged)) << c.name << ": " << result.error().display();
    // The failure is logged as a warning with the meeting id and the same message the caller gets.
    EXPECT_NE(log.find("WARN corvane::processing::meeting_queue] Summarization failed for meeting " +
                       std::to_string(id_) + ": " + c.logged),
              std::string::npos)
        << c.name << ": " << log;
    // The meeting's status ends complete, and its title, summary and items are unchanged.
    EXPECT_EQ(status(), "complete") << c.name;
    EXPECT_EQ(title(), "Old title") << c.name;
    EXPECT_EQ(scalar("SELECT group_concat(summary) FROM summaries"), "earlier") << c.name;
    EXPECT_EQ(scalar("SELECT group_concat(description) FROM action_items"), "earlier item") << c.name;
    // Both failures come after progress is sent, so the three events arrive in this order.
    EXPECT_EQ(events->names(),
              (std::vector<std::string>{"summarization-started", "summary-progress", "summarization-failed"}))
        << c.name;
    EXPECT_TRUE(events->all().back().second["message"].get<std::string>().starts_with(c.logged)) << c.name;
  }
}

TEST_F(Summarization, ATitlelessAnswerKeepsTheTitleAndEmptyItemsInsertNone) {
  // A null title keeps the existing title, and empty lists are stored as [].
  server_.on("POST", "/api/chat",
             ollama_answer(R"({"title":null,"summary":"s","key_points":[],"decisions":[],"action_items":[]})"));
  add_segments({{"You", 0, 1000, "Hello"}});
  exec("UPDATE meetings SET title = 'Kept'");
  Status result;
  run(result);
  ASSERT_TRUE(result);
  EXPECT_EQ(title(), "Kept");
  EXPECT_EQ(count("summaries"), "1");
  EXPECT_EQ(scalar("SELECT key_points || decisions FROM summaries"), "[][]");
  EXPECT_EQ(count("action_items"), "0");
}

// Two runs leave one summary and one set of three items, so a rerun replaces rather than adds.
TEST_F(Summarization, ARunAgainReplacesTheSummaryAndItsItems) {
  server_.on("POST", "/api/chat", ollama_answer(kAnswer));
  add_segments({{"You", 0, 1000, "Hello"}});
  Status result;
  run(result);
  run(result);
  EXPECT_EQ(count("summaries"), "1");
  EXPECT_EQ(count("action_items"), "3");
}

TEST_F(Summarization, AStorageFailureStoresNothingAndIsTold) {
  server_.on("POST", "/api/chat", ollama_answer(kAnswer));
  add_segments({{"You", 0, 1000, "Hello"}});
  exec("UPDATE meetings SET title = 'Old title'");
  ASSERT_TRUE(db_->insert_action_items(id_, {{"earlier item", std::nullopt}}));
  // The trigger makes the summary insert fail. The title and the earlier item must stay as they
  // were, so nothing of the answer is stored.
  exec("CREATE TRIGGER refuse_summary BEFORE INSERT ON summaries BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
  Status result;
  std::string log = run(result);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(), "Database error: disk says no");
  EXPECT_NE(log.find("Summarization failed for meeting " + std::to_string(id_) + ": Database error: disk says no"),
            std::string::npos)
      << log;
  EXPECT_EQ(title(), "Old title");
  EXPECT_EQ(scalar("SELECT group_concat(description) FROM action_items"), "earlier item");
  EXPECT_EQ(status(), "complete");
  EXPECT_EQ(events_->names().back(), "summarization-failed");
}

TEST_F(Summarization, DatabaseFailuresAroundTheWorkAreReturned) {
  add_segments({{"You", 0, 1000, "Hello"}});
  // Refusing the switch to summarizing fails the run before any event is sent.
  exec(
      "CREATE TRIGGER refuse_status BEFORE UPDATE OF status ON meetings WHEN NEW.status = 'summarizing' "
      "BEGIN SELECT RAISE(ABORT, 'locked'); END");
  Status result;
  run(result);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(), "Database error: locked");
  EXPECT_TRUE(events_->names().empty());

  exec("DROP TRIGGER refuse_status");
  // Refusing the final complete status fails after the model answered, leaving the meeting at
  // summarizing with no final event.
  exec(
      "CREATE TRIGGER refuse_complete BEFORE UPDATE OF status ON meetings WHEN NEW.status = 'complete' "
      "BEGIN SELECT RAISE(ABORT, 'locked'); END");
  server_.on("POST", "/api/chat", ollama_answer(kAnswer));
  run(result);
  ASSERT_FALSE(result);
  EXPECT_EQ(status(), "summarizing");
  EXPECT_EQ(events_->names(), (std::vector<std::string>{"summarization-started", "summary-progress"}));
}

}  // namespace
}  // namespace corvane::ai
