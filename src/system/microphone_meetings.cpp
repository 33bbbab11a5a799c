/*
 * Turns the sound server's capture streams into meeting entries. is_microphone_user drops this
 * process's streams, monitor sources, paused streams and level meters, and stream_app matches what
 * remains against a fixed table of apps. A native app is reported under its table name, while a
 * browser is named by browser_call_name from the title of one of its windows. meetings_of_streams
 * chains these steps, reads the window list at most once per call and only for a browser stream,
 * and removes duplicates through a set, so its output comes sorted.
 */
#include "system/microphone_meetings.h"

#include <algorithm>
#include <array>
#include <set>

namespace corvane::system {

namespace {

// One table row: the name reported for the meeting and whether it is a native app or a browser.
struct KnownApp {
  std::string_view name;
  MeetingSource source;
  // Lower-case program file names, then application names as the sound
  // server shows them (lower-cased), either of which identifies the app.
  std::vector<std::string_view> binaries;
  std::vector<std::string_view> application_names;
};

// Built once on first use; stream_app returns the first row that matches, so row order decides a
// name that two rows would share.
const std::vector<KnownApp>& known_apps() {
  static const std::vector<KnownApp> apps{
      {"Zoom", MeetingSource::Native, {"zoom", "zoom.real", "zoomwebviewhost"}, {"zoom", "zoom voiceengine"}},
      {"Microsoft Teams",
       MeetingSource::Native,
       {"teams", "teams-for-linux", "ms-teams", "teams-insiders"},
       {"microsoft teams", "teams-for-linux", "microsoft teams - preview"}},
      {"Slack", MeetingSource::Native, {"slack"}, {"slack"}},
      {"Discord", MeetingSource::Native, {"discord", "discordptb", "discordcanary"}, {"discord"}},
      {"Webex", MeetingSource::Native, {"webex", "ciscocollabhost", "webexmta"}, {"webex", "cisco webex meetings"}},
      {"Skype", MeetingSource::Native, {"skypeforlinux", "skype"}, {"skype", "skypeforlinux"}},
      {"Signal", MeetingSource::Native, {"signal-desktop", "signal-desktop-beta"}, {"signal"}},
      {"Telegram", MeetingSource::Native, {"telegram-desktop", "telegram"}, {"telegram", "telegram desktop"}},
      {"Chrome", MeetingSource::Browser, {"chrome", "google-chrome", "google-chrome-stable"}, {"google chrome"}},
      {"Chromium", MeetingSource::Browser, {"chromium", "chromium-browser"}, {"chromium"}},
      {"Edge", MeetingSource::Browser, {"msedge", "microsoft-edge", "microsoft-edge-stable"}, {"microsoft edge"}},
      {"Firefox", MeetingSource::Browser, {"firefox", "firefox-esr", "firefox-bin"}, {"firefox"}},
      {"Brave", MeetingSource::Browser, {"brave", "brave-browser"}, {"brave", "brave browser"}},
      {"Vivaldi", MeetingSource::Browser, {"vivaldi", "vivaldi-bin"}, {"vivaldi"}},
      {"Opera", MeetingSource::Browser, {"opera"}, {"opera"}},
  };
  return apps;
}

// How each browser's windows name their class: parts of the lower-cased
// class ("google-chrome", "microsoft-edge", "brave-browser"…).
std::vector<std::string_view> class_parts(std::string_view browser) {
  // Chrome and Edge are spelled out because their first application name ("google chrome",
  // "microsoft edge") has a space where the window class has a hyphen; other browsers fall through
  // to that first name, such as "brave" for Brave.
  if (browser == "Chrome") return {"google-chrome"};
  if (browser == "Edge") return {"microsoft-edge", "msedge"};
  std::vector<std::string_view> parts;
  for (const auto& app : known_apps()) {
    if (app.name == browser) parts.push_back(app.application_names.front());
  }
  return parts;
}

// Level meters of the sound settings and desktop panels: they open a capture
// stream on the microphone only to show its level.
constexpr std::array<std::string_view, 7> kLevelMeterBinaries{
    "pavucontrol", "pavucontrol-qt", "gnome-control-center", "plasmashell",
    "kded5",       "xfce4-panel",    "mate-volume-control"};

// Lowers only ASCII A to Z; every other byte, including those of multibyte UTF-8 sequences, passes
// through unchanged, so matches against the lower-case tables stay byte for byte.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  return out;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool is_level_meter(const platform::CaptureStreamInfo& stream) {
  auto binary = lower(stream.process_binary);
  // An exact binary match counts, and so does a stream whose media name or application id shows it
  // as a peak meter.
  if (std::find(kLevelMeterBinaries.begin(), kLevelMeterBinaries.end(), binary) != kLevelMeterBinaries.end()) {
    return true;
  }
  return contains(lower(stream.media_name), "peak detect") || contains(lower(stream.application_id), "pavucontrol");
}

bool listed(const std::vector<std::string_view>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Whether `ancestor` is `process` or one of its ancestors.
bool is_self_or_ancestor(std::int64_t ancestor, std::int64_t process, const ParentOf& parent_of) {
  std::optional<std::int64_t> current = process;
  // A process tree is shallow; the limit only guards against a loop in
  // what a test or a racing process table returns.
  for (int depth = 0; current && depth < 64; ++depth) {
    // The process itself is checked first, then up to 63 ancestors; the walk ends early when
    // parent_of returns none.
    if (*current == ancestor) return true;
    current = parent_of(*current);
  }
  return false;
}

bool window_is_browsers(const platform::DesktopWindow& window, std::string_view browser,
                        std::optional<std::int64_t> stream_process, const ParentOf& parent_of) {
  // Process ids decide when both are known: the window counts when its process is the stream's
  // process or one of its ancestors. Only when either id is missing does the class name decide.
  if (window.process_id && stream_process) return is_self_or_ancestor(*window.process_id, *stream_process, parent_of);
  return class_names_browser(window.class_name, browser);
}

}  // namespace

bool is_microphone_user(const platform::CaptureStreamInfo& stream, std::int64_t own_process_id) {
  // A stream opened by this same process is never a user, whatever the other checks would say.
  if (stream.process_id == own_process_id) return false;
  return !stream.from_monitor && !stream.corked && !is_level_meter(stream);
}

std::optional<StreamApp> stream_app(const platform::CaptureStreamInfo& stream) {
  auto binary = lower(stream.process_binary);
  auto application = lower(stream.application_name);
  for (const auto& app : known_apps()) {
    // Either identifier suffices; both are lowered first, so a binary named "Zoom" matches the
    // entry "zoom".
    if (listed(app.binaries, binary) || listed(app.application_names, application)) {
      return StreamApp{app.name, app.source};
    }
  }
  return std::nullopt;
}

std::optional<std::string_view> service_in_title(std::string_view title) {
  // Google Meet's tab title is "Meet – <code>" (an en dash) or names it.
  if (title.starts_with("Meet – ") || title.starts_with("Meet - ") || contains(title, "Google Meet")) {
    return "Google Meet";
  }
  if (contains(title, "Microsoft Teams")) return "Teams (web)";
  if (contains(title, "Zoom")) return "Zoom (web)";
  if (contains(title, "Slack") && contains(lower(title), "huddle")) return "Slack Huddle";
  if (contains(title, "Jitsi Meet")) return "Jitsi Meet";
  return std::nullopt;
}

bool class_names_browser(std::string_view class_name, std::string_view browser) {
  auto lowered = lower(class_name);
  auto parts = class_parts(browser);
  // Matching is by substring, so a class such as "google-chrome-stable" contains "google-chrome".
  return std::any_of(parts.begin(), parts.end(), [&](std::string_view part) { return contains(lowered, part); });
}

std::string browser_call_name(std::string_view browser, std::optional<std::int64_t> stream_process,
                              const std::vector<platform::DesktopWindow>& windows, const ParentOf& parent_of) {
  for (const auto& window : windows) {
    // Windows are tried in the given order; a browser window whose title names no service is
    // skipped, and only when none names one does the fallback, such as "Firefox call", come back.
    if (!window_is_browsers(window, browser, stream_process, parent_of)) continue;
    if (auto service = service_in_title(window.title)) return std::string(*service);
  }
  return std::string(browser) + " call";
}

std::vector<DetectedMeeting> meetings_of_streams(const std::vector<platform::CaptureStreamInfo>& streams,
                                                 std::int64_t own_process_id, const NamingSources& naming) {
  std::optional<std::vector<platform::DesktopWindow>> windows;  // read once, and only for a browser
  // Keyed by name and source, so two Zoom streams, or two Chrome streams whose windows name the
  // same service, give a single entry; the set's order sorts the result by name.
  std::set<std::pair<std::string, MeetingSource>> found;
  for (const auto& stream : streams) {
    if (!is_microphone_user(stream, own_process_id)) continue;
    auto app = stream_app(stream);
    if (!app) continue;
    if (app->source == MeetingSource::Native) {
      found.emplace(std::string(app->name), app->source);
      continue;
    }
    // naming.windows is called the first time a browser stream passes the filters, and not again;
    // a list of only native streams never reads the windows.
    if (!windows) windows = naming.windows();
    found.emplace(browser_call_name(app->name, stream.process_id, *windows, naming.parent_of), app->source);
  }
  std::vector<DetectedMeeting> meetings;
  meetings.reserve(found.size());
  for (auto& [name, source] : found) meetings.push_back({name, source});
  return meetings;
}

}  // namespace corvane::system
