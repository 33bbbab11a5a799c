// A meeting written out as a file other tools open: Markdown notes, a plain
// transcript, SubRip or WebVTT subtitles, or JSON (built by the command from
// the meeting detail). Pure functions of the stored records.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/records.h"

namespace corvane::meeting_export {

enum class Format { Markdown, Txt, Srt, Vtt, Json };

struct FormatInfo {
  Format format;
  std::string_view name;  // as the export command takes it
  std::string_view extension;
  std::string_view mime_type;
};

std::optional<FormatInfo> find_format(std::string_view name);
// "markdown, txt, srt, vtt or json"
std::string format_names();

struct SummaryText {
  std::string overview;
  std::vector<std::string> key_points;
  std::vector<std::string> decisions;
};

struct MeetingRecord {
  db::Meeting meeting;
  std::vector<db::TranscriptSegment> transcript;
  std::optional<SummaryText> summary;
  std::vector<db::ActionItemRow> action_items;
};

// The four text formats (not Json).
std::string render_markdown(const MeetingRecord& record);
std::string render_txt(const MeetingRecord& record);
std::string render_srt(const MeetingRecord& record);
std::string render_vtt(const MeetingRecord& record);

// "[MM:SS]": minutes keep counting past the hour, as in the transcript view.
std::string minutes_seconds(std::int64_t ms);
// "HH:MM:SS" then `separator` and milliseconds.
std::string cue_time(std::int64_t ms, char separator);

}  // namespace corvane::meeting_export
