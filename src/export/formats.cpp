/*
 * Renders a stored meeting record as Markdown notes, a plain transcript, or SubRip or WebVTT
 * subtitles, and looks up export formats by the name the export command takes. Each renderer walks
 * the transcript in order and builds one string. Shared helpers flatten text to one line, rewrite
 * or escape what the subtitle syntaxes treat specially, and format times. The subtitle renderers
 * skip segments without words and number the remaining cues from 1, so cue numbers stay
 * consecutive. Nothing here keeps state between calls.
 */
#include "export/formats.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace corvane::meeting_export {

namespace {

// The table find_format searches. Json is listed so its name resolves to an extension and MIME
// type, but no renderer in this file produces it.
constexpr std::array<FormatInfo, 5> kFormats = {{
    {Format::Markdown, "markdown", "md", "text/markdown"},
    {Format::Txt, "txt", "txt", "text/plain"},
    {Format::Srt, "srt", "srt", "application/x-subrip"},
    {Format::Vtt, "vtt", "vtt", "text/vtt"},
    {Format::Json, "json", "json", "application/json"},
}};

// Subtitle cues and transcript lines are one line each: line breaks inside a
// segment would end a cue early or start a new transcript line.
std::string one_line(std::string_view text) {
  std::string line;
  // Each of these characters becomes one space, so "a\r\nb" becomes "a  b" and the text keeps its
  // length.
  for (char c : text) line += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
  return line;
}

// A cue must not hold the arrow that separates cue times.
std::string without_cue_arrow(std::string text) {
  // Each match is shortened in place and the search resumes at that spot, so "a --> b" becomes "a
  // -> b".
  for (auto at = text.find("-->"); at != std::string::npos; at = text.find("-->", at)) text.replace(at, 3, "->");
  return text;
}

// The three characters WebVTT cue text reads as tags or entities are escaped so they show
// literally: "a<b" becomes "a&lt;b".
std::string vtt_escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

// A cue needs an end after its start; segments of no length get one millisecond.
std::int64_t cue_end(const db::TranscriptSegment& segment) { return std::max(segment.end_ms, segment.start_ms + 1); }

// Subtitles leave out segments without words: an empty cue reads as the end
// of the cue list in some players.
bool has_words(const db::TranscriptSegment& segment) {
  // Only these four whitespace characters count as blank, so an empty segment or one made only of
  // spaces is left out.
  return segment.content.find_first_not_of(" \t\r\n") != std::string::npos;
}

std::string transcript_line(const db::TranscriptSegment& segment) {
  std::string speaker = segment.speaker ? one_line(*segment.speaker) + ": " : "";
  // A segment starting at 65000 ms with speaker "Host" gives "[01:05] Host: hello".
  return fmt::format("[{}] {}{}", minutes_seconds(segment.start_ms), speaker, one_line(segment.content));
}

std::string display_title(const db::Meeting& meeting) {
  // A title that is present but empty falls back to the placeholder, just as a missing one does.
  return meeting.title && !meeting.title->empty() ? one_line(*meeting.title) : "Untitled meeting";
}

std::string duration_text(const std::optional<std::int64_t>& seconds) {
  if (!seconds) return "unknown";
  std::int64_t h = *seconds / 3600;
  std::int64_t m = (*seconds % 3600) / 60;
  std::int64_t s = *seconds % 60;
  // The hours appear only when there are any: 3725 gives "1:02:05" and 125 gives "2:05".
  return h > 0 ? fmt::format("{}:{:02}:{:02}", h, m, s) : fmt::format("{}:{:02}", m, s);
}

void append_list(std::string& out, std::string_view heading, const std::vector<std::string>& items) {
  // An empty list writes no heading at all.
  if (items.empty()) return;
  out += fmt::format("## {}\n\n", heading);
  for (const auto& item : items) out += fmt::format("- {}\n", one_line(item));
  out += "\n";
}

}  // namespace

// The match is exact and case-sensitive against the name, not the extension, so "md" and
// "Markdown" both give none.
std::optional<FormatInfo> find_format(std::string_view name) {
  for (const auto& info : kFormats) {
    if (info.name == name) return info;
  }
  return std::nullopt;
}

// This text is written by hand, so it must change whenever kFormats does.
std::string format_names() { return "markdown, txt, srt, vtt or json"; }

std::string minutes_seconds(std::int64_t ms) {
  // Negative times count as zero and leftover milliseconds are dropped. Minutes do not wrap:
  // 3,725,000 ms gives "62:05".
  std::int64_t seconds = std::max<std::int64_t>(ms, 0) / 1000;
  return fmt::format("{:02}:{:02}", seconds / 60, seconds % 60);
}

std::string cue_time(std::int64_t ms, char separator) {
  ms = std::max<std::int64_t>(ms, 0);
  // Hours do not wrap at 24. With ',' as the separator, 3,723,004 ms gives "01:02:03,004".
  return fmt::format("{:02}:{:02}:{:02}{}{:03}", ms / 3'600'000, (ms / 60'000) % 60, (ms / 1000) % 60, separator,
                     ms % 1000);
}

std::string render_markdown(const MeetingRecord& record) {
  const auto& meeting = record.meeting;
  std::string out = fmt::format("# {}\n\n", display_title(meeting));
  // created_at is printed exactly as stored and labelled UTC.
  out += fmt::format("- Date: {} UTC\n- Duration: {}\n\n", meeting.created_at, duration_text(meeting.duration_seconds));
  if (record.summary) {
    // A summary with an empty overview still gets its lists.
    if (!record.summary->overview.empty()) out += fmt::format("## Overview\n\n{}\n\n", record.summary->overview);
    append_list(out, "Key Points", record.summary->key_points);
    append_list(out, "Decisions", record.summary->decisions);
  }
  if (!record.action_items.empty()) {
    out += "## Action Items\n\n";
    for (const auto& item : record.action_items) {
      std::string assignee = item.assignee ? fmt::format(" ({})", one_line(*item.assignee)) : "";
      // Each item becomes a task-list line such as "- [x] Send notes (Host)".
      out += fmt::format("- [{}] {}{}\n", item.completed ? 'x' : ' ', one_line(item.description), assignee);
    }
    out += "\n";
  }
  out += "## Transcript\n\n";
  if (record.transcript.empty()) out += "_No transcript._\n";
  // A blank line between lines keeps each one a paragraph of its own.
  for (std::size_t i = 0; i < record.transcript.size(); ++i) {
    // The newline goes before every line but the first, so the text ends with one newline, not a
    // blank line.
    out += (i > 0 ? "\n" : "") + transcript_line(record.transcript[i]) + "\n";
  }
  return out;
}

std::string render_txt(const MeetingRecord& record) {
  std::string out;
  // Unlike the subtitle formats, this one keeps segments without words.
  for (const auto& segment : record.transcript) out += transcript_line(segment) + "\n";
  return out;
}

std::string render_srt(const MeetingRecord& record) {
  std::string out;
  int number = 0;
  for (const auto& segment : record.transcript) {
    // Skipped segments do not advance the count, so cue numbers have no gaps.
    if (!has_words(segment)) continue;
    std::string speaker = segment.speaker ? one_line(*segment.speaker) + ": " : "";
    // The arrow is replaced after the speaker is joined, so speaker names are rewritten too.
    out += fmt::format("{}\n{} --> {}\n{}\n\n", ++number, cue_time(segment.start_ms, ','),
                       cue_time(cue_end(segment), ','), without_cue_arrow(speaker + one_line(segment.content)));
  }
  return out;
}

std::string render_vtt(const MeetingRecord& record) {
  // WebVTT needs this signature and a blank line before the first cue.
  std::string out = "WEBVTT\n\n";
  int number = 0;
  for (const auto& segment : record.transcript) {
    if (!has_words(segment)) continue;
    // The voice tag is opened but never closed. Escaping the name keeps a "<" or ">" in it from
    // ending the tag early.
    std::string voice = segment.speaker ? fmt::format("<v {}>", vtt_escaped(one_line(*segment.speaker))) : "";
    out += fmt::format("{}\n{} --> {}\n{}{}\n\n", ++number, cue_time(segment.start_ms, '.'),
                       cue_time(cue_end(segment), '.'), voice, vtt_escaped(one_line(segment.content)));
  }
  return out;
}

}  // namespace corvane::meeting_export
