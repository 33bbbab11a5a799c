// Summary templates and questions through the three providers' loopback
// stand-ins: what each request carries, which lines of a long meeting are
// sent, and what is kept of the answers.
#include "ai/questions.h"

#include <gtest/gtest.h>

#include "ai/citations.h"
#include "ai/prompts.h"
#include "ai/summarize_meeting.h"
#include "ai/summary_templates.h"
#include "support/database_fixture.h"
#include "support/model_stand_ins.h"

namespace corvane::ai {
namespace {

using testing::CloudStandIn;
using testing::OllamaStandIn;
using testing::ScopedEnv;

// citations_in reads time marks into a meeting and a start in milliseconds, so [1:02:03] is
// 3723000. A bare mark belongs to own_meeting. With no own meeting, only [M<id> time] marks whose
// id is in sent count. Minutes and seconds must stay below 60, a bracket must hold exactly one
// mark, and a repeated mark is kept once.
TEST(Citations, MarksAreReadIntoMeetingAndTime) {
  struct Case {
    const char* answer;
    std::optional<std::int64_t> own_meeting;
    std::vector<db::Citation> expected;
  };
  // The meetings whose transcripts count as given to the model; [M99 ...] is dropped because 99 is
  // not here.
  const std::vector<std::int64_t> sent = {7, 12};
  const Case cases[] = {
      {"Budget cut [03:15].", 7, {{7, 195000}}},
      {"Late on [1:02:03] and [2:00:00]", 7, {{7, 3723000}, {7, 7200000}}},
      {"Single-digit minutes [5:07]", 7, {{7, 307000}}},
      {"Twice [03:15] [03:15]", 7, {{7, 195000}}},
      {"Of several [M12 03:15] and [M7 1:00:00]", std::nullopt, {{12, 195000}, {7, 3600000}}},
      {"A meeting not sent [M99 03:15]", std::nullopt, {}},
      {"No meeting where several were asked [03:15]", std::nullopt, {}},
      {"Malformed: [61:00] [00:60] [3:5] [1:2:03] [123:00:00] [03:15 [] [ 03:15] [03:15:] [M 03:15] [Mx 03:15]", 7, {}},
      {"Two in one [03:15, 04:00] and a link [see](x) and [note]", 7, {}},
      {"Unclosed [03:15", 7, {}},
      {"Bracket inside [[04:00]]", 7, {{7, 240000}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(citations_in(c.answer, c.own_meeting, sent), c.expected) << c.answer;
  }
}

TEST(Citations, MarksKnowWhereTheyStandInTheText) {
  // begin and end are byte offsets, with end one past the closing bracket: the 13-byte [M12
  // 1:02:03] starts at 3 and ends at 16. meeting_mark writes the same form back.
  auto marks = find_citation_marks("At [M12 1:02:03], then [00:05].");
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[0].meeting_id, 12);
  EXPECT_EQ(marks[0].begin, 3u);
  EXPECT_EQ(marks[0].end, 16u);
  EXPECT_EQ(marks[1].meeting_id, std::nullopt);
  EXPECT_EQ(marks[1].start_ms, 5000);
  EXPECT_EQ(meeting_mark(12, 3723000), "[M12 1:02:03]");
}

TEST(QuestionLines, NeighboursOfTheBestMatchesGoWhileTheyFit) {
  struct Case {
    std::vector<std::size_t> matched;
    std::size_t budget;
    std::vector<std::size_t> expected;
  };
  // Ten lines of cost 1; two neighbours either side.
  const Case cases[] = {
      {{5}, 100, {3, 4, 5, 6, 7}},
      {{0}, 100, {0, 1, 2}},
      {{9, 0}, 100, {0, 1, 2, 7, 8, 9}},
      {{5, 6}, 6, {3, 4, 5, 6, 7, 8}},  // the second shares four lines
      {{5, 0}, 7, {3, 4, 5, 6, 7}},     // the second does not fit, and is left out whole
      {{5}, 4, {}},
      {{42}, 100, {}},
  };
  std::vector<std::size_t> costs(10, 1);
  for (const auto& c : cases) EXPECT_EQ(select_lines(costs, c.matched, c.budget, 2), c.expected);
}

class Questions : public testing::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    // Settings are cleared so each test starts with no template default, cap or provider left
    // over.
    exec("DELETE FROM settings");
  }
  void set(const std::string& key, const std::string& value) { ASSERT_TRUE(db_->set_setting(key, value)); }
  // The provider's stand-in is at its address for the test.
  void use(std::string_view provider) {
    set("ai_provider", std::string(provider));
    set("ai_model", "ask-" + std::to_string(++model_runs_));
    // Only the cloud providers are given an API key setting.
    if (provider != "ollama") set(std::string(provider) + "_api_key", "sk-test");
  }
  // Stores the segments as a new meeting, each lasting 5 seconds from its start.
  std::int64_t meeting_of(const std::vector<testing::SpokenSegment>& spoken) {
    std::int64_t id = new_meeting();
    std::vector<db::NewSegment> segments;
    for (const auto& segment : spoken) {
      segments.push_back({segment.speaker, segment.start_ms, segment.start_ms + 5000, segment.content});
    }
    EXPECT_TRUE(db_->insert_transcript_segments(id, segments));
    return id;
  }
  // The user part and the system part of each request a stand-in saw.
  static std::pair<std::string, std::string> request_of(const Json& body, std::string_view provider) {
    // Anthropic takes the system text as a top-level field and the user text as the first message;
    // the other two send the system message first and the user message second.
    if (provider == "anthropic") return {body["messages"][0]["content"], body["system"]};
    return {body["messages"][1]["content"], body["messages"][0]["content"]};
  }

  // The three servers live for the whole test. The environment members are declared after them
  // because each reads its server's base URL at construction, and members are built in declaration
  // order.
  OllamaStandIn ollama_{131072};
  CloudStandIn openai_{CloudStandIn::Kind::OpenAi, 8192};
  CloudStandIn anthropic_{CloudStandIn::Kind::Anthropic, 8192};
  ScopedEnv ollama_host_{"OLLAMA_HOST", ollama_.base_url().c_str()};
  ScopedEnv openai_host_{"OPENAI_BASE_URL", openai_.base_url().c_str()};
  ScopedEnv anthropic_host_{"ANTHROPIC_BASE_URL", anthropic_.base_url().c_str()};
  db::SettingsStore settings_{db_, nullptr};
  // Counts use calls so each call gets its own model name, keeping a per-model remembered window
  // from carrying between cases.
  int model_runs_ = 0;

  // Request bodies the named provider's server received, in order of arrival.
  std::vector<Json> bodies(std::string_view provider) const {
    if (provider == "ollama") return ollama_.chat_bodies();
    return provider == "openai" ? openai_.bodies() : anthropic_.bodies();
  }
};

TEST_F(Questions, ATemplateAddsItsInstructionsToEveryProvidersRequest) {
  std::int64_t meeting = meeting_of(testing::speech(3));
  // Names are trimmed on save: " Retro " is stored as Retro.
  auto custom = save_template(*db_, {std::nullopt, " Retro ", "List what went well and what did not.", {}});
  ASSERT_TRUE(custom) << custom.error().display();
  EXPECT_EQ(custom->name, "Retro");
  struct Case {
    std::optional<std::int64_t> asked;
    std::optional<std::string> default_setting;
    std::string expected_name;
    std::string expected_in_prompt;
  };
  // An explicit template id wins, and id 3 is the built-in Stand-up. Otherwise the default setting
  // names a template by id. An unreadable setting falls back to General, whose system prompt is
  // the plain English prompt with nothing added.
  const Case cases[] = {
      {std::nullopt, std::nullopt, "General", ""},
      {3, std::nullopt, "Stand-up", "what they did, what they will do next and what blocks them"},
      {std::nullopt, std::to_string(custom->id), "Retro", "List what went well and what did not."},
      {std::nullopt, "not a number", "General", ""},
  };
  for (std::string_view provider : {"ollama", "openai", "anthropic"}) {
    for (const auto& c : cases) {
      use(provider);
      if (c.default_setting) set(std::string(kDefaultTemplateSetting), *c.default_setting);
      // before marks where this case's request will land in the list of bodies.
      std::size_t before = bodies(provider).size();
      auto summary = write_summary(settings_, *db_, meeting, {}, c.asked);
      ASSERT_TRUE(summary && *summary) << provider << " " << c.expected_name;
      EXPECT_EQ((*summary)->template_name, c.expected_name);
      auto [user, system] = request_of(bodies(provider).at(before), provider);
      EXPECT_TRUE(system.starts_with(kEnglishPrompt)) << provider;
      if (c.expected_in_prompt.empty()) {
        EXPECT_EQ(system, kEnglishPrompt) << provider;
      } else {
        EXPECT_NE(system.find(c.expected_in_prompt), std::string::npos) << provider << " " << c.expected_name;
      }
      // The default template row is deleted by key so it cannot reach the next case.
      exec("DELETE FROM settings WHERE key = 'summary_template_id'");
    }
  }
}

TEST_F(Questions, BuiltInTemplatesAreHiddenButNeverChangedAndTheirSummariesKeepTheName) {
  // Six built-in templates are listed in this fixed order, with Lecture last.
  auto templates = list_templates(*db_);
  ASSERT_TRUE(templates);
  std::vector<std::string> names;
  for (const auto& t : *templates) names.push_back(t.name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"General", "One-to-one", "Stand-up", "Interview", "Customer call", "Lecture"}));
  const SummaryTemplate& lecture = templates->back();
  // Renaming a built-in is refused. Saving it with only hidden set is accepted, but deleting it is
  // refused.
  auto changed = save_template(*db_, {lecture.id, "Talk", lecture.instructions, {}});
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().display(), "Built-in templates cannot be changed");
  auto hidden = save_template(*db_, {lecture.id, lecture.name, lecture.instructions, true});
  ASSERT_TRUE(hidden);
  EXPECT_TRUE(hidden->hidden);
  EXPECT_EQ(delete_template(*db_, lecture.id).error().display(), "Built-in templates can be hidden but not deleted");

  // A hidden default falls back to General.
  set(std::string(kDefaultTemplateSetting), std::to_string(lecture.id));
  // A hidden template named by the default setting is not used, and General takes its place.
  EXPECT_EQ(template_for_summary(*db_, settings_, std::nullopt)->name, "General");

  auto own = save_template(*db_, {std::nullopt, "Board", "Votes and numbers.", {}});
  ASSERT_TRUE(own);
  // A name that is blank after trimming is refused.
  EXPECT_EQ(save_template(*db_, {std::nullopt, "  ", "x", {}}).error().display(), "A template needs a name");
  std::int64_t meeting = new_meeting();
  db::NewSummary summary{.summary = "s",
                         .key_points = "[]",
                         .decisions = "[]",
                         .provider = "p",
                         .model = "m",
                         .template_id = own->id,
                         .template_name = own->name};
  ASSERT_TRUE(db_->replace_summary(meeting, summary, "complete"));
  // Deleting a custom template clears the summary's template id but keeps the name stored with the
  // summary.
  ASSERT_TRUE(delete_template(*db_, own->id));
  auto stored = db_->get_summary(meeting);
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->template_id, std::nullopt);
  EXPECT_EQ((*stored)->template_name, "Board");
}

TEST_F(Questions, ALongMeetingSendsTheLinesThatHoldTheQuestionsWordsAndTheirNeighbours) {
  // Three hours of speech under an 8192 cap cannot be sent whole, so the question is answered from
  // passages around the lines that match it.
  std::int64_t meeting = meeting_of(testing::speech(180));
  auto segments = db_->get_transcript_segments(meeting);
  ASSERT_TRUE(segments);
  auto halfway =
      std::ranges::find_if(*segments, [](const auto& s) { return s.content.find("halfway") != std::string::npos; });
  ASSERT_NE(halfway, segments->end());
  // Index of the first segment that holds the question's word halfway.
  std::size_t at = static_cast<std::size_t>(halfway - segments->begin());

  for (std::string_view provider : {"ollama", "openai", "anthropic"}) {
    use(provider);
    set("ai_max_context", "8192");
    std::vector<std::string> told;
    // The callback receives the answer text received so far, and must be called at least once.
    auto answered = ask_meeting(settings_, *db_, meeting, "What happened halfway?",
                                [&](std::int64_t, const std::string& so_far) { told.push_back(so_far); });
    ASSERT_TRUE(answered) << provider << ": " << answered.error().display();
    auto [user, system] = request_of(bodies(provider).back(), provider);
    EXPECT_NE(user.find("Only the passages of the transcript"), std::string::npos) << provider;
    // The matched line and kNeighbourLines on either side must appear in the user message,
    // formatted by timed_line. The opening is far from any match and must be absent.
    for (std::size_t i = at - kNeighbourLines; i <= at + kNeighbourLines; ++i) {
      std::string line =
          timed_line({(*segments)[i].start_ms, "[" + *(*segments)[i].speaker + "] " + (*segments)[i].content});
      EXPECT_NE(user.find(line), std::string::npos) << provider << " line " << i;
    }
    EXPECT_EQ(user.find("opening"), std::string::npos) << provider;
    EXPECT_NE(system.find("does not say"), std::string::npos);
    // The citation is the halfway segment's start cut to whole seconds, since marks carry none:
    // 5400750 ms becomes 5400000.
    EXPECT_EQ(answered->citations, (std::vector<db::Citation>{{meeting, halfway->start_ms / 1000 * 1000}}))
        << provider << ": " << answered->answer;
    EXPECT_EQ(answered->provider, provider);
    EXPECT_FALSE(told.empty()) << provider;
  }
}

TEST_F(Questions, AShortMeetingGoesWholeAndAnUnansweredQuestionSaysSo) {
  // Two short lines fit whole, so no passage notice is added, and each line carries its time:
  // 65000 ms shows as [01:05].
  std::int64_t meeting = meeting_of({{0, "You", "we agreed the budget stays at ten thousand"},
                                     {65000, "Other", "Ana will send the contract on Friday"}});
  use("openai");
  auto answered = ask_meeting(settings_, *db_, meeting, "What did we decide about the budget?");
  ASSERT_TRUE(answered) << answered.error().display();
  EXPECT_EQ(answered->answer, "They spoke of budget [00:00].");
  EXPECT_EQ(answered->citations, (std::vector<db::Citation>{{meeting, 0}}));
  auto [user, system] = request_of(openai_.bodies().back(), "openai");
  EXPECT_NE(user.find("[01:05] [Other] Ana will send the contract on Friday"), std::string::npos);
  EXPECT_EQ(user.find("Only the passages"), std::string::npos);
  // A question's request to OpenAI carries no response_format field.
  EXPECT_FALSE(openai_.bodies().back().contains("response_format"));

  auto unanswered = ask_meeting(settings_, *db_, meeting, "Who won the match?");
  ASSERT_TRUE(unanswered);
  // A question the transcript does not cover gets this fixed answer and no citations.
  EXPECT_EQ(unanswered->answer, "The transcript does not say.");
  EXPECT_TRUE(unanswered->citations.empty());
}

TEST_F(Questions, QuestionsAreKeptPerMeetingAndDeleted) {
  std::int64_t meeting = meeting_of({{0, "You", "the budget is approved"}});
  std::int64_t other = meeting_of({{0, "You", "the roadmap is late"}});
  use("anthropic");
  auto first = ask_meeting(settings_, *db_, meeting, "budget?");
  auto second = ask_meeting(settings_, *db_, other, "roadmap?");
  // A question across all meetings cites by meeting, and only the roadmap meeting is cited here.
  auto of_all = ask_all_meetings(settings_, *db_, "roadmap status");
  ASSERT_TRUE(first && second && of_all);
  EXPECT_EQ(of_all->citations, (std::vector<db::Citation>{{other, 0}})) << of_all->answer;

  auto listed = db_->list_questions(meeting);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front().question, "budget?");
  EXPECT_EQ(listed->front().answer, first->answer);
  EXPECT_EQ(listed->front().citations, first->citations);
  // The question across all meetings is listed under no meeting.
  EXPECT_EQ(db_->list_questions(std::nullopt)->size(), 1u);

  ASSERT_TRUE(db_->delete_question(first->id));
  EXPECT_TRUE(db_->list_questions(meeting)->empty());
  // Deleting a meeting removes its questions; the all-meetings question has no meeting id and is
  // not counted.
  ASSERT_TRUE(db_->delete_meeting(other));
  EXPECT_EQ(scalar("SELECT count(*) FROM questions WHERE meeting_id IS NOT NULL"), "0");

  // A failed answer leaves nothing behind.
  set("ai_provider", "openai");
  exec("DELETE FROM settings WHERE key = 'ai_max_context'");
  set("ai_max_context", "10");
  // A 10-token cap leaves no room for the request, so the call fails and no question row is
  // written.
  auto failed = ask_meeting(settings_, *db_, meeting, "budget?");
  EXPECT_FALSE(failed);
  EXPECT_EQ(scalar("SELECT count(*) FROM questions WHERE meeting_id = " + std::to_string(meeting)), "0");
  // A question that is blank after trimming is refused with this message.
  EXPECT_EQ(ask_meeting(settings_, *db_, meeting, "   ").error().display(), "Type a question first");
}

}  // namespace
}  // namespace corvane::ai
