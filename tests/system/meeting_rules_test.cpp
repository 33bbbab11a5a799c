// The detector's rules on canned text, without running any program.
#include <gtest/gtest.h>

#include "system/meeting_detector.h"

namespace corvane::system {
namespace {

using Meetings = std::vector<DetectedMeeting>;

DetectedMeeting native(std::string name) { return {std::move(name), MeetingSource::Native}; }
DetectedMeeting browser(std::string name) { return {std::move(name), MeetingSource::Browser}; }

// The expected results imply a suffix match for the Zoom rule: "CptHost" counts alone, at the end
// of a path, or after other text, as in "/opt/MSTeamsCptHost". "CptHostHelper" does not count.
// Case is significant, so "cpthost" and "msteams" give nothing. The Teams rule takes "MSTeams" and
// names containing "Microsoft Teams", such as its helper process, but not the bare word "Teams".
TEST(NativeMeetingApp, MatchesCaseSensitiveProcessNames) {
  struct Case {
    std::string_view process;
    std::optional<std::string_view> app;
  };
  const Case cases[] = {
      {"/Applications/zoom.us.app/Contents/Frameworks/cpthost.app/Contents/MacOS/CptHost", "Zoom"},
      {"CptHost", "Zoom"},
      {"CptHostHelper", std::nullopt},
      {"cpthost", std::nullopt},
      {"zoom.us", std::nullopt},
      {"MSTeams", "Microsoft Teams"},
      {"/Applications/Microsoft Teams.app/Contents/MacOS/Microsoft Teams", "Microsoft Teams"},
      {"Microsoft Teams Helper (Renderer)", "Microsoft Teams"},
      {"/opt/MSTeamsCptHost", "Zoom"},  // the Zoom rule comes first
      {"msteams", std::nullopt},
      {"Teams", std::nullopt},
  };
  // The process text is streamed into the failure message, so a failing row names itself among the
  // cases.
  for (const auto& [process, app] : cases) EXPECT_EQ(native_meeting_app(process), app) << process;
}

// The input is raw ps output. The first line may be a header ("COMMAND", "COMM") or a process, and
// a last line without a newline is still read. CRLF endings and surrounding whitespace are dropped
// before matching. Merging works on the detected entries, not on raw lines. "CptHost, CptHost,
// bash, CptHost" gives one Zoom because bash yields no entry. "CptHost, MSTeams, CptHost" stays
// three because Teams sits between the two Zoom entries.
TEST(NativeMeetingsInProcessList, ParsesPsOutputAndMergesOnlyAdjacentRepeats) {
  struct Case {
    std::string_view output;
    Meetings meetings;
  };
  const Case cases[] = {
      {"", {}},
      {"COMMAND\nbash\nsystemd\n", {}},
      {"COMM\n  /Applications/zoom.us.app/Contents/Frameworks/cpthost.app/Contents/MacOS/CptHost  \n",
       {native("Zoom")}},
      {"COMMAND\r\nCptHost\r\nMSTeams\r\n", {native("Zoom"), native("Microsoft Teams")}},
      {"CptHost\nCptHost\nbash\nCptHost", {native("Zoom")}},
      {"CptHost\nMSTeams\nCptHost\n", {native("Zoom"), native("Microsoft Teams"), native("Zoom")}},
      {"MSTeams\nMicrosoft Teams Helper\n", {native("Microsoft Teams")}},
      {"\tCptHost\xC2\xA0\n", {native("Zoom")}},  // Unicode whitespace is trimmed too
      {"CptHost\xFF\n", {}},                      // ends with a replacement character instead
      {"\xFF\xFEMSTeams\n", {native("Microsoft Teams")}},
  };
  // The expected list compares element by element, so both order and source matter.
  for (const auto& [output, meetings] : cases) EXPECT_EQ(native_meetings_in_process_list(output), meetings) << output;
}

// A URL is tried against the rules in order, and the first match names it. The Meet rule wants a
// meeting code on the exact lower-case host, so a landing page or the bare host fails. Teams wants
// meetingjoin=true or a meetup-join path holding a meeting thread. Zoom takes any zoom.us host
// with /j/ or /wc/ paths. Slack wants /huddle/. The last two rows show that the query string is
// part of what later rules see.
TEST(BrowserMeetingApp, AppliesTheFirstMatchingRule) {
  struct Case {
    std::string_view url;
    std::optional<std::string_view> app;
  };
  const Case cases[] = {
      {"https://meet.google.com/abc-defg-hij", "Google Meet"},
      {"https://meet.google.com/abc-defg-hij?authuser=1", "Google Meet"},
      {"https://meet.google.com/landing", std::nullopt},
      {"https://meet.google.com/landing?authuser=0", std::nullopt},
      {"https://meet.google.com", std::nullopt},
      {"https://MEET.GOOGLE.COM/abc-defg-hij", std::nullopt},
      {"https://teams.microsoft.com/v2/?meetingjoin=true", "Teams (web)"},
      {"https://teams.microsoft.com/l/meetup-join/19%3ameeting_NjA2@thread.v2/0", "Teams (web)"},
      {"https://teams.microsoft.com/v2/", std::nullopt},
      {"https://teams.microsoft.com/l/meetup-join/19%3aabc", std::nullopt},
      {"https://zoom.us/j/81234567890?pwd=abc", "Zoom (web)"},
      {"https://us02web.zoom.us/j/81234567890", "Zoom (web)"},
      {"https://app.zoom.us/wc/81234567890/join", "Zoom (web)"},
      {"https://zoom.us/signin", std::nullopt},
      {"https://app.slack.com/huddle/T0123/C0456", "Slack Huddle"},
      {"https://app.slack.com/client/T0123/C0456", std::nullopt},
      {"https://example.com/", std::nullopt},
      // One URL, one entry: the first rule in order wins...
      {"https://meet.google.com/abc?next=https://zoom.us/j/1", "Google Meet"},
      // ...and a landing page falls through to the later rules.
      {"https://meet.google.com/landing?next=https://zoom.us/j/1", "Zoom (web)"},
  };
  // Each row reports its URL on failure.
  for (const auto& [url, app] : cases) EXPECT_EQ(browser_meeting_app(url), app) << url;
}

// The expected result keeps the tabs' order (the huddle before Meet) rather than sorting. It drops
// both the unrelated page and the Meet landing page, which no rule names.
TEST(BrowserMeetingsInTabs, KeepsTabOrderAndSkipsOtherPages) {
  EXPECT_EQ(browser_meetings_in_tabs({"https://app.slack.com/huddle/T1/C2", "https://example.com/",
                                      "https://meet.google.com/abc-defg-hij", "https://meet.google.com/landing"}),
            (Meetings{browser("Slack Huddle"), browser("Google Meet")}));
}

// merge_adjacent_repeats edits the vector in place. Worked case: Zoom, Zoom, Zoom, Teams, Zoom,
// Zoom becomes Zoom, Teams, Zoom. Only runs collapse, and a repeat separated by another entry
// stays.
TEST(MergeAdjacentRepeats, MergesRunsButNotSeparatedRepeats) {
  struct Case {
    Meetings before;
    Meetings after;
  };
  const Case cases[] = {
      {{}, {}},
      {{browser("Google Meet"), browser("Google Meet")}, {browser("Google Meet")}},
      {{browser("Google Meet"), browser("Slack Huddle"), browser("Google Meet")},
       {browser("Google Meet"), browser("Slack Huddle"), browser("Google Meet")}},
      {{native("Zoom"), native("Zoom"), native("Zoom"), native("Microsoft Teams"), native("Zoom"), native("Zoom")},
       {native("Zoom"), native("Microsoft Teams"), native("Zoom")}},
  };
  // The structured binding copies each const case, because merge_adjacent_repeats needs a vector
  // it can change.
  for (auto [before, after] : cases) {
    merge_adjacent_repeats(before);
    EXPECT_EQ(before, after);
  }
}

// Sorting looks only at app_name and is stable. The browser "Google Meet" came before the native
// one in the input and stays first. The native "Microsoft Teams" likewise stays ahead of the
// browser one.
TEST(SortByAppName, SortsByteWiseStablyIgnoringSource) {
  Meetings meetings = {
      browser("Zoom (web)"),     native("Zoom"),         browser("Teams (web)"),     browser("Slack Huddle"),
      native("Microsoft Teams"), browser("Google Meet"), browser("Microsoft Teams"), native("Google Meet")};
  sort_by_app_name(meetings);
  EXPECT_EQ(meetings, (Meetings{browser("Google Meet"), native("Google Meet"), native("Microsoft Teams"),
                                browser("Microsoft Teams"), browser("Slack Huddle"), browser("Teams (web)"),
                                native("Zoom"), browser("Zoom (web)")}));

  // Byte order: capitals before small letters, and bytes above 0x7F last.
  Meetings bytes = {native("b"), native("\xC3\xA9"), native("a"), native("B")};
  // "B" (0x42) sorts before "a" (0x61), so there is no case folding. The multi-byte name sorts
  // after every ASCII name.
  sort_by_app_name(bytes);
  EXPECT_EQ(bytes, (Meetings{native("B"), native("a"), native("b"), native("\xC3\xA9")}));
}

// Entries are compared position by position, on both name and source. The same entries in another
// order count as a change. So does one extra duplicate, or the same name with a different source.
TEST(DetectionChanged, ComparesNamesAndSourcesPositionByPosition) {
  struct Case {
    Meetings previous;
    Meetings current;
    bool changed;
  };
  const Case cases[] = {
      {{}, {}, false},
      {{native("Zoom")}, {native("Zoom")}, false},
      {{}, {native("Zoom")}, true},
      {{native("Zoom")}, {}, true},
      {{native("Zoom")}, {browser("Zoom")}, true},
      {{browser("Google Meet")}, {browser("Google Meet"), browser("Google Meet")}, true},
      {{browser("Google Meet"), native("Zoom")}, {native("Zoom"), browser("Google Meet")}, true},
  };
  // Each row checks only the boolean result, in both directions.
  for (const auto& [previous, current, changed] : cases) EXPECT_EQ(detection_changed(previous, current), changed);
}

// The payload is an object with one "meetings" array. Each entry carries app_name and source, with
// the source written as "native" or "browser".
TEST(DetectionEventPayload, HasMeetingsWithAppNameThenSource) {
  // An empty detection still yields the "meetings" key with an empty array.
  EXPECT_EQ(detection_event_payload({}).dump(), R"js({"meetings":[]})js");
  EXPECT_EQ(detection_event_payload({native("Zoom"), browser("Zoom (web)")}).dump(),
            R"js({"meetings":[{"app_name":"Zoom","source":"native"},{"app_name":"Zoom (web)","source":"browser"}]})js");
}

}  // namespace
}  // namespace corvane::system
