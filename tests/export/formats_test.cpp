/*
 * Checks the export renderers (Markdown, plain text, SubRip, WebVTT) and the export file name
 * builder against exact expected strings. full_meeting holds a title, a 3725-second duration, a
 * summary, two action items and three segments. Among them are one with markup characters and a
 * line break and one zero-length segment with no speaker. bare_meeting has no title, duration,
 * transcript, summary or items. find_format is checked to accept exactly the five command names.
 */
#include "export/formats.h"

#include <gtest/gtest.h>

#include "export/file_name.h"

namespace corvane::meeting_export {
namespace {

db::TranscriptSegment segment(std::optional<std::string> speaker, std::int64_t start, std::int64_t end,
                              std::string text) {
  return {0, 1, std::move(speaker), start, end, std::move(text)};
}

MeetingRecord full_meeting() {
  MeetingRecord record;
  // The 3725-second duration is expected to render as 1:02:05 (3600 + 2·60 + 5).
  record.meeting = {1,   "Budget review", "2026-03-04 09:15:00", "2026-03-04 10:00:00", 3725, "/r/1.wav", "complete",
                    "en"};
  record.transcript = {segment("You", 1'500, 4'250, "Let's start with the budget."),
                       segment("Other", 65'000, 3'725'000, "Numbers <look> good & on\ntrack --> yes"),
                       segment(std::nullopt, 3'725'000, 3'725'000, "Bye.")};
  record.summary = SummaryText{"We went through the budget.", {"Spend is flat"}, {"Keep the plan"}};
  record.action_items = {{1, 1, "Send the deck", "Ana", false}, {2, 1, "Book the room", std::nullopt, true}};
  return record;
}

MeetingRecord bare_meeting() {
  MeetingRecord record;
  record.meeting = {2,        std::nullopt, "2026-03-05 18:00:00", "2026-03-05 18:00:00", std::nullopt, std::nullopt,
                    "failed", "en"};
  return record;
}

TEST(ExportFormats, MarkdownHasTheNotesThenTheTranscript) {
  // Starts are cut down to whole seconds: 1,500 ms shows as [00:01], and 3,725,000 ms as [62:05],
  // with minutes not carried into hours. The line break in the second segment becomes a space.
  EXPECT_EQ(render_markdown(full_meeting()),
            "# Budget review\n\n"
            "- Date: 2026-03-04 09:15:00 UTC\n- Duration: 1:02:05\n\n"
            "## Overview\n\nWe went through the budget.\n\n"
            "## Key Points\n\n- Spend is flat\n\n"
            "## Decisions\n\n- Keep the plan\n\n"
            "## Action Items\n\n- [ ] Send the deck (Ana)\n- [x] Book the room\n\n"
            "## Transcript\n\n"
            "[00:01] You: Let's start with the budget.\n\n"
            "[01:05] Other: Numbers <look> good & on track --> yes\n\n"
            "[62:05] Bye.\n");
  // With no summary or items, those sections are left out; the title falls back to "Untitled
  // meeting", the duration reads "unknown", and the transcript shows a placeholder.
  EXPECT_EQ(render_markdown(bare_meeting()),
            "# Untitled meeting\n\n- Date: 2026-03-05 18:00:00 UTC\n- Duration: unknown\n\n"
            "## Transcript\n\n_No transcript._\n");
}

TEST(ExportFormats, PlainTextIsOneLinePerSegment) {
  EXPECT_EQ(render_txt(full_meeting()),
            "[00:01] You: Let's start with the budget.\n"
            "[01:05] Other: Numbers <look> good & on track --> yes\n"
            "[62:05] Bye.\n");
  // A meeting without segments renders as an empty string, with no header at all.
  EXPECT_EQ(render_txt(bare_meeting()), "");
}

TEST(ExportFormats, SubRipCuesAreNumberedWithCommaMilliseconds) {
  // Inside cue text "-->" becomes "->", so it cannot be read as a timing line. The zero-length
  // last segment is given an end one millisecond after its start.
  EXPECT_EQ(render_srt(full_meeting()),
            "1\n00:00:01,500 --> 00:00:04,250\nYou: Let's start with the budget.\n\n"
            "2\n00:01:05,000 --> 01:02:05,000\nOther: Numbers <look> good & on track -> yes\n\n"
            "3\n01:02:05,000 --> 01:02:05,001\nBye.\n\n");
}

TEST(ExportFormats, WebVttUsesVoiceTagsAndEscapesMarkup) {
  // Speakers become voice tags and "&", "<" and ">" are escaped; the segment without a speaker
  // gets no tag.
  EXPECT_EQ(render_vtt(full_meeting()),
            "WEBVTT\n\n"
            "1\n00:00:01.500 --> 00:00:04.250\n<v You>Let's start with the budget.\n\n"
            "2\n00:01:05.000 --> 01:02:05.000\n<v Other>Numbers &lt;look&gt; good &amp; on track --&gt; yes\n\n"
            "3\n01:02:05.000 --> 01:02:05.001\nBye.\n\n");
  // An empty transcript still yields the WEBVTT header.
  EXPECT_EQ(render_vtt(bare_meeting()), "WEBVTT\n\n");
}

TEST(ExportFormats, SegmentsWithoutWordsMakeNoCue) {
  MeetingRecord record = bare_meeting();
  record.transcript = {segment("You", 0, 10, "  "), segment("You", 20, 30, "Hi")};
  // The whitespace-only segment makes no cue, and numbering starts at 1 with the next one.
  EXPECT_EQ(render_srt(record), "1\n00:00:00,020 --> 00:00:00,030\nYou: Hi\n\n");
}

TEST(ExportFileNames, AreSafeOnEveryDesktopFileSystem) {
  struct Case {
    std::optional<std::string> title;
    std::string created_at;
    std::string expected;
  };
  // The cases expect path separators, reserved punctuation and control characters to become single
  // spaces, and leading and trailing dots and spaces to go. A Windows device name gets a "Meeting
  // " prefix, and a title that ends up empty becomes "Meeting". The date prefix appears only when
  // created_at begins with a date.
  const std::vector<Case> cases = {
      {"Budget review", "2026-03-04 09:15:00", "2026-03-04 Budget review.md"},
      {std::nullopt, "2026-03-04 09:15:00", "2026-03-04 Meeting.md"},
      {"", "2026-03-04 09:15:00", "2026-03-04 Meeting.md"},
      {"../../etc/passwd", "2026-03-04 09:15:00", "2026-03-04 etc passwd.md"},
      {"a/b\\c:d*e?f\"g<h>i|j", "2026-03-04 09:15:00", "2026-03-04 a b c d e f g h i j.md"},
      {"Line\nbreak\ttab\x01", "2026-03-04 09:15:00", "2026-03-04 Line break tab.md"},
      {"Ends with dots...  ", "2026-03-04 09:15:00", "2026-03-04 Ends with dots.md"},
      {"CON", "2026-03-04 09:15:00", "2026-03-04 Meeting CON.md"},
      {"com1.txt", "", "Meeting com1.txt.md"},
      {"Réunion à Zürich 日本", "2026-03-04 09:15:00", "2026-03-04 Réunion à Zürich 日本.md"},
      {"Budget", "not a date", "Budget.md"},
      {"...", "2026-03-04 09:15:00", "2026-03-04 Meeting.md"},
  };
  for (const auto& c : cases) EXPECT_EQ(file_name_for(c.title, c.created_at, "md"), c.expected) << c.expected;

  // Long titles are cut on a character boundary.
  std::string accents;
  for (int i = 0; i < 100; ++i) accents += "é";
  std::string cut = file_name_for(accents, "2026-03-04", "srt");
  // The test expects one byte less than the room left after the 11-byte date prefix and space.
  // With two-byte é characters, that dropped byte is the one that would split a character.
  EXPECT_EQ(cut, "2026-03-04 " + accents.substr(0, kMaxStemBytes - 11 - 1) + ".srt");
}

TEST(ExportFormats, FormatNamesAreTheFiveTheCommandTakes) {
  // Names match exactly and case-sensitively, so "md" and "MARKDOWN" are rejected even though they
  // name the same format.
  for (auto name : {"markdown", "txt", "srt", "vtt", "json"}) EXPECT_TRUE(find_format(name)) << name;
  for (auto name : {"md", "MARKDOWN", "", "pdf"}) EXPECT_FALSE(find_format(name)) << name;
  EXPECT_EQ(find_format("srt")->extension, "srt");
  EXPECT_EQ(find_format("markdown")->mime_type, "text/markdown");
}

}  // namespace
}  // namespace corvane::meeting_export
