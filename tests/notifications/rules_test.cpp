// Which events call for a notification, and what it offers.
#include <gtest/gtest.h>

#include "notifications/notifications.h"

namespace corvane {
namespace {

using notifications::NotificationRules;
using platform::NotificationTarget;

// Builds a meeting-detection-changed payload with one entry per app, each marked as a native
// source, under "meetings". No apps gives an empty array.
Json detected(std::initializer_list<const char*> apps) {
  Json meetings = Json::array();
  for (const char* app : apps) meetings.push_back(Json{{"app_name", app}, {"source", "native"}});
  return Json{{"meetings", meetings}};
}

// Keeps only the bodies of what the rules return, so a step that announces nothing compares equal
// to an empty vector.
std::vector<std::string> bodies_after(NotificationRules& rules, const Json& payload) {
  std::vector<std::string> bodies;
  for (const auto& notification : rules.on_event("meeting-detection-changed", payload)) {
    bodies.push_back(notification.body);
  }
  return bodies;
}

// A meeting's session lasts until it has been gone for the grace period:
// coming back sooner is the same meeting, announced once.
TEST(NotificationRules, AMeetingIsAnnouncedOncePerSession) {
  auto now = std::chrono::steady_clock::time_point{};
  // The first lambda is the rules' clock, the test's own `now`, which the steps advance. The
  // second gives the 60 s the steps treat as the grace period.
  NotificationRules rules([&] { return now; }, [] { return std::chrono::seconds(60); });
  struct Step {
    std::chrono::seconds later;
    Json payload;
    std::vector<std::string> announced;
  };
  using std::chrono::seconds;
  // Traced: Zoom is announced at 0 s, and Meet at 10 s. Zoom is absent from 15 s and returns at 74
  // s, gone only 59 s, so it is the same session. Everything is gone from 79 s. Zoom returns at
  // 139 s, gone a full 60 s, so it is announced again. The last payload is not a list and
  // announces nothing.
  const Step steps[] = {
      {seconds(0), detected({"Zoom"}), {"A meeting in Zoom has started."}},
      {seconds(5), detected({"Zoom"}), {}},
      {seconds(5), detected({"Google Meet", "Zoom"}), {"A meeting in Google Meet has started."}},
      {seconds(5), detected({"Google Meet"}), {}},
      {seconds(59), detected({"Google Meet", "Zoom"}), {}},
      {seconds(5), detected({}), {}},
      {seconds(60), detected({"Zoom"}), {"A meeting in Zoom has started."}},
      {seconds(1), Json("not a list"), {}},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    // Times accumulate: each step's `later` is added to the time of the step before it.
    now += steps[i].later;
    EXPECT_EQ(bodies_after(rules, steps[i].payload), steps[i].announced) << "step " << i;
  }
}

TEST(NotificationRules, AnnouncementOffersRecordingAndMeetingNotificationsOpenTheirMeeting) {
  // No clock is given here; this test depends on no timing.
  NotificationRules rules;
  auto announced = rules.on_event("meeting-detection-changed", detected({"Zoom"}));
  ASSERT_EQ(announced.size(), 1u);
  EXPECT_EQ(announced[0].title, "Meeting detected");
  ASSERT_TRUE(announced[0].button);
  EXPECT_EQ(announced[0].button->label, "Record");
  EXPECT_EQ(announced[0].button->target.kind, NotificationTarget::Kind::StartRecording);

  struct Case {
    const char* event;
    const char* title;
  };
  for (const auto& c :
       {Case{"recording-stopped", "Recording saved"}, Case{"summarization-complete", "Summary ready"}}) {
    auto shown = rules.on_event(c.event, Json{{"meeting_id", 7}});
    ASSERT_EQ(shown.size(), 1u) << c.event;
    EXPECT_EQ(shown[0].title, c.title);
    // Both share one id, so the summary replaces the transcription notice.
    EXPECT_EQ(shown[0].id, notifications::meeting_notification_id(7));
    EXPECT_EQ(shown[0].on_click, (NotificationTarget{NotificationTarget::Kind::OpenMeeting, 7}));
    EXPECT_FALSE(shown[0].button);
  }
  EXPECT_TRUE(rules.on_event("recording-stopped", Json{{"meeting_id", "7"}}).empty());
  // An event with no rule of its own gives no notification.
  EXPECT_TRUE(rules.on_event("recording-started", Json{{"meeting_id", 7}}).empty());
}

// A transcription is announced when it ends only if it ran long enough for
// the user to have turned away; a failure always is, with its message.
TEST(NotificationRules, ALongTranscriptionAndAFailureAreAnnounced) {
  auto now = std::chrono::steady_clock::time_point{};
  // Only a clock is given, so the transcription threshold comes from the rules themselves.
  NotificationRules rules([&] { return now; });
  // Advances the clock first, then returns each notification as "title: body".
  auto titles_after = [&](const char* event, Json payload, std::chrono::seconds later) {
    now += later;
    std::vector<std::string> titles;
    for (const auto& shown : rules.on_event(event, payload)) titles.push_back(shown.title + ": " + shown.body);
    return titles;
  };
  using std::chrono::seconds;
  const Json seven{{"meeting_id", 7}};
  const Json eight{{"meeting_id", 8}};
  // Meeting 7 runs 59 s and meeting 8 runs 60 s. Only meeting 8 is announced, so 60 s is long
  // enough and 59 s is not.
  EXPECT_TRUE(titles_after("transcription-started", seven, seconds(0)).empty());
  EXPECT_TRUE(titles_after("transcription-complete", seven, seconds(59)).empty());
  EXPECT_TRUE(titles_after("transcription-started", eight, seconds(0)).empty());
  EXPECT_EQ(titles_after("transcription-complete", eight, seconds(60)),
            std::vector<std::string>{"Transcript ready: The meeting's transcript is ready to read."});
  // Ended once; a second end without a start is not announced again.
  EXPECT_TRUE(titles_after("transcription-complete", eight, seconds(600)).empty());
  // A failure's own message becomes the body. Meeting 7 already completed, and its failure is
  // still announced.
  EXPECT_EQ(titles_after("transcription-failed", Json{{"meeting_id", 7}, {"message", "Disk full"}}, seconds(1)),
            std::vector<std::string>{"Transcription failed: Disk full"});
  // With no message, a fixed text stands in as the body.
  EXPECT_EQ(titles_after("transcription-failed", seven, seconds(1)),
            std::vector<std::string>{"Transcription failed: The meeting could not be transcribed."});
}

}  // namespace
}  // namespace corvane
