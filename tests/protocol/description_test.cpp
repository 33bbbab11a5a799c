// The core held against src/protocol/protocol.json, the description the
// page's types are written from: a command, setting, status or event that
// one side has and the other lacks fails here, before the page meets it.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "ai/provider_choice.h"
#include "app/app.h"
#include "app/commands.h"
#include "auto_record/auto_record.h"
#include "db/connection.h"
#include "db/setting_defaults.h"
#include "protocol/dispatcher.h"
#include "support/temp_dir.h"
#include "system/meeting_sessions.h"
#include "util/json.h"

namespace corvane::protocol {
namespace {

// Everything this file reads is found from the source tree given at build time, not from the
// working directory, so the test behaves the same from any build folder.
const std::filesystem::path kSourceDir = CORVANE_SOURCE_DIR;

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

const Json& description() {
  // Parsed once on first use and shared by every test and by wire_type.
  static const Json parsed = Json::parse(read_text(kSourceDir / "src/protocol/protocol.json"));
  return parsed;
}

std::set<std::string> keys_of(const Json& object) {
  // A sorted set, so comparing two name lists ignores the order the JSON or the registry lists
  // them in.
  std::set<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.insert(key);
  return keys;
}

// What a described type travels as: its first alternative decides (an
// optional argument's "| null" is implied, never written).
std::optional<ArgType> wire_type(const std::string& expression) {
  // Cuts at the first '|' and trims trailing spaces: "integer | null" becomes "integer" and gives
  // Integer, and a quoted literal such as "'a' | 'b'" travels as Text.
  std::string first = expression.substr(0, expression.find('|'));
  first.erase(first.find_last_not_of(' ') + 1);
  if (first == "string" || first.starts_with('\'')) return ArgType::Text;
  if (first == "integer") return ArgType::Integer;
  if (first == "boolean") return ArgType::Boolean;
  const Json& types = description()["types"];
  if (!types.contains(first)) return std::nullopt;
  const Json& named = types[first];
  // A named type written as a string is an alias and is resolved again; any other definition, such
  // as an object shape, travels as Object.
  return named.is_string() ? wire_type(named.get<std::string>()) : ArgType::Object;
}

// An argument as "name:type", with "?" after an optional name; the
// arguments of a command in name order, one text to compare.
std::string argument_text(std::string name, std::optional<ArgType> type, bool optional) {
  static const std::map<ArgType, std::string> kWords = {{ArgType::Text, "text"},
                                                        {ArgType::Integer, "integer"},
                                                        {ArgType::Boolean, "boolean"},
                                                        {ArgType::Object, "object"}};
  return name + (optional ? "?" : "") + ":" + (type ? kWords.at(*type) : "unknown type");
}

std::string joined(std::vector<std::string> parts) {
  // Sorted so argument order in the JSON and at registration does not matter;
  // {"meetingId:integer", "key:text"} joins to "key:text meetingId:integer ".
  std::ranges::sort(parts);
  std::string text;
  for (const auto& part : parts) text += part + " ";
  return text;
}

std::string described_args(const Json& args) {
  std::vector<std::string> parts;
  for (const auto& [raw, expression] : args.items()) {
    // A trailing '?' on the described name marks it optional; it is stripped so "flag?" and a
    // registered optional "flag" both render as "flag?:boolean".
    bool optional = raw.ends_with('?');
    parts.push_back(argument_text(optional ? raw.substr(0, raw.size() - 1) : raw,
                                  wire_type(expression.get<std::string>()), optional));
  }
  return joined(parts);
}

std::string registered_args(const Command& command) {
  std::vector<std::string> parts;
  for (const auto& arg : command.args) parts.push_back(argument_text(arg.name, arg.type, arg.optional));
  return joined(parts);
}

class ProtocolDescription : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = db::Database::open(dir_ / "corvane.db");
    ASSERT_TRUE(opened) << opened.error().display();
    db_ = *opened;
  }

  testing::TempDir dir_;
  std::shared_ptr<db::Database> db_;
};

TEST_F(ProtocolDescription, ListsExactlyTheCommandsTheCoreRegistersWithTheirArguments) {
  app::App app(dir_.path(), db_);
  Dispatcher dispatcher(app.async_pool(), app.long_pool());
  app::register_commands(app, dispatcher);

  const Json& commands = description()["commands"];
  std::set<std::string> registered;
  for (const Command* command : dispatcher.commands()) {
    registered.insert(command->name);
    // An undescribed command is skipped here and reported once by the set comparison below, which
    // catches a missing name on either side.
    if (!commands.contains(command->name)) continue;
    EXPECT_EQ(registered_args(*command), described_args(commands[command->name]["args"])) << command->name;
  }
  EXPECT_EQ(registered, keys_of(commands));
}

TEST_F(ProtocolDescription, GivesEverySettingTheDefaultItsReaderAssumes) {
  std::map<std::string, std::optional<std::string>> core;
  for (const auto& setting : db::kSettingDefaults) {
    // A setting with no default value becomes nullopt, matching a null "default" in the
    // description; the map comparison also fails on any key present on one side only.
    core[std::string(setting.key)] = setting.value ? std::optional<std::string>(*setting.value) : std::nullopt;
  }
  std::map<std::string, std::optional<std::string>> described;
  for (const auto& [key, setting] : description()["settings"].items()) {
    described[key] = setting["default"].is_null() ? std::nullopt : std::optional(setting["default"].get<std::string>());
  }
  EXPECT_EQ(core, described);
}

// The readers outside the settings' layer keep their own fallback for a
// value they cannot read; it must be the described default too.
TEST_F(ProtocolDescription, ReadersWithTheirOwnFallbackAgreeWithIt) {
  const Json& settings = description()["settings"];
  auto described = [&](const char* key) { return std::optional(settings[key]["default"].get<std::string>()); };
  // Each reader's fallback, got by giving it no value, must equal what it makes of the described
  // default.
  EXPECT_EQ(system::grace_from_setting(std::nullopt), system::grace_from_setting(described("auto_stop_seconds")));
  EXPECT_EQ(auto_record::mode_from_setting(std::nullopt), auto_record::mode_from_setting(described("auto_record")));
  for (const auto& [provider, model] : description()["aiDefaultModels"].items()) {
    EXPECT_EQ(ai::default_model_of(provider), model.get<std::string>()) << provider;
  }
  // The model chosen for the described default provider must be the one the description lists
  // under ollama.
  EXPECT_EQ(ai::default_model_of(described("ai_provider").value()), description()["aiDefaultModels"]["ollama"]);
  EXPECT_EQ(described("whisper_model"), description()["whisperDefaultModel"].get<std::string>());
}

TEST_F(ProtocolDescription, SeedsANewDatabaseWithTheDescribedValues) {
  // db_ is freshly opened in SetUp, so the stored settings are only what opening it wrote; they
  // must be exactly the described settings that carry a "seeded" value.
  auto stored = db_->get_all_settings();
  ASSERT_TRUE(stored) << stored.error().display();
  std::map<std::string, std::string> seeded;
  for (const auto& setting : *stored) seeded[setting.key] = setting.value;
  std::map<std::string, std::string> described;
  for (const auto& [key, setting] : description()["settings"].items()) {
    if (setting.contains("seeded")) described[key] = setting["seeded"].get<std::string>();
  }
  EXPECT_EQ(seeded, described);
}

TEST_F(ProtocolDescription, NamesTheStatusesAMeetingCanBeStoredWith) {
  auto meeting = db_->create_meeting();
  ASSERT_TRUE(meeting) << meeting.error().display();
  for (const auto& status : description()["meetingStatuses"]) {
    auto stored = db_->update_meeting_status(meeting->id, status.get<std::string>());
    EXPECT_TRUE(stored) << status << ": " << (stored ? "" : stored.error().display());
  }
  // A name outside the list is expected to be refused, so the loop cannot pass merely because any
  // text is stored.
  EXPECT_FALSE(db_->update_meeting_status(meeting->id, "archived"));
}

// Events leave the core from many places; each is written as a literal name
// at its emit() call, which is what this reads.
TEST_F(ProtocolDescription, ListsExactlyTheEventsTheCoreEmits) {
  // Matches emit( followed by a quoted name of lowercase words joined by hyphens, at least two:
  // emit("level-changed" yields level-changed, while emit("status" or emit(name) is not read.
  const std::regex emit_call(R"re(emit\(\s*"([a-z]+(-[a-z]+)+)")re");
  std::set<std::string> emitted;
  // Only src and apps are scanned, so emit calls written in tests never add names.
  for (const char* folder : {"src", "apps"}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(kSourceDir / folder)) {
      if (entry.path().extension() != ".cpp" && entry.path().extension() != ".h") continue;
      std::string text = read_text(entry.path());
      for (std::sregex_iterator it(text.begin(), text.end(), emit_call), end; it != end; ++it) emitted.insert((*it)[1]);
    }
  }
  EXPECT_EQ(emitted, keys_of(description()["events"]));
}

}  // namespace
}  // namespace corvane::protocol
