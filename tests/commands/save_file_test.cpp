// save_file through the dispatcher with the shell's automation dialog (the
// stand-in for a person at the file chooser), and the atomic write beneath.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <future>
#include <optional>

#include "app/app.h"
#include "app/commands.h"
#include "platform/save_dialog.h"
#include "protocol/dispatcher.h"
#include "shell/gtk/save_dialog.h"
#include "support/fake_programs.h"
#include "support/temp_dir.h"

namespace corvane::commands {
namespace {

using testing::TempDir;

// Its choose answers an empty optional, which is how a dismissed chooser looks, and it ignores the
// suggested name; save_file must then reply null and leave the folder untouched.
class Cancelling final : public platform::SaveDialog {
 public:
  std::expected<std::optional<std::filesystem::path>, std::string> choose(std::string_view) override {
    return std::optional<std::filesystem::path>();
  }
};

class SaveFile : public ::testing::Test {
 protected:
  // Registering before each test is what lets dispatch find save_file and show_in_folder.
  void SetUp() override { app::register_commands(app_, dispatcher_); }

  // Blocks until the reply callback fires, possibly on a pool thread, and hands it back through
  // the promise; capturing answer by reference holds because call waits on the future before
  // answer leaves scope.
  protocol::Reply call(const Json& args, const std::string& command = "save_file") {
    std::promise<protocol::Reply> answer;
    EXPECT_TRUE(
        dispatcher_.dispatch(command, args, [&](protocol::Reply reply) { answer.set_value(std::move(reply)); }));
    return answer.get_future().get();
  }

  // Members initialise in declaration order, so dir_ must come before app_, which uses its path,
  // and app_ before dispatcher_, which takes its two pools.
  TempDir dir_;
  app::App app_{dir_.path()};
  protocol::Dispatcher dispatcher_{app_.async_pool(), app_.long_pool()};
};

std::string contents(const std::filesystem::path& path) {
  // Binary mode keeps the bytes exactly as written, so comparisons see any stray or missing byte.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST_F(SaveFile, WritesTheChosenFileWhole) {
  // The automation dialog is given the temporary folder, so the file it picks lands there.
  app_.attach_desktop({.save_dialog = std::make_shared<gtk::AutomationSaveDialog>(dir_.path())});
  // The older file is longer than the new content, so a write that overwrote without truncating
  // would leave a tail that the check below would catch.
  std::ofstream(dir_ / "2026-03-04 Budget.md") << "an older, longer export that must not survive";
  auto reply = call({{"suggestedName", "2026-03-04 Budget.md"}, {"content", "# Budget\n"}});
  ASSERT_TRUE(reply.ok) << reply.value.dump();
  EXPECT_EQ(reply.value, (dir_ / "2026-03-04 Budget.md").string());
  EXPECT_EQ(contents(dir_ / "2026-03-04 Budget.md"), "# Budget\n");
  // Nothing temporary is left beside it.
  int files = 0;
  // Exactly one regular file means the atomic write left no temporary beside the target.
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) files += entry.is_regular_file();
  EXPECT_EQ(files, 1);

  // A name that climbs out, one that names a subfolder, an empty one and the parent itself must
  // each be refused before anything is written.
  for (const char* name : {"../escape.md", "a/b.md", "", ".."}) {
    EXPECT_FALSE(call({{"suggestedName", name}, {"content", "x"}}).ok) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.path().parent_path() / "escape.md"));
}

TEST_F(SaveFile, CancellingAnswersNullAndWritesNothing) {
  app_.attach_desktop({.save_dialog = std::make_shared<Cancelling>()});
  auto reply = call({{"suggestedName", "x.md"}, {"content", "x"}});
  ASSERT_TRUE(reply.ok);
  EXPECT_EQ(reply.value, nullptr);
  // Any entry at all fails the test, so cancelling left neither the file nor a temporary.
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) ADD_FAILURE() << entry.path();
}

TEST_F(SaveFile, WithoutTheDesktopAppThereIsNoDialog) {
  // No desktop is attached here, so there is no save dialog and save_file answers this error
  // instead.
  auto reply = call({{"suggestedName", "x.md"}, {"content", "x"}});
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.value, "Saving files needs the desktop app");
}

// Without a file manager on the session bus, the saved file's folder opens.
TEST_F(SaveFile, ShowsOnlyASavedFileInItsFolder) {
  testing::FakePrograms programs;
  programs.add("xdg-open");
  // PATH holds only the fake programs, so the xdg-open that runs is the recording one.
  testing::ScopedEnv path("PATH", programs.path().c_str());
  // An unreachable bus address leaves no file manager to ask, so showing falls back to xdg-open on
  // the folder.
  testing::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
  app_.attach_desktop({.save_dialog = std::make_shared<gtk::AutomationSaveDialog>(dir_.path())});
  auto saved = call({{"suggestedName", "Budget.md"}, {"content", "# Budget\n"}});
  ASSERT_TRUE(saved.ok) << saved.value.dump();

  // A sibling never saved, the folder itself and a system file all get the same refusal; only the
  // path that save_file returned is accepted.
  for (auto other : {dir_ / "Other.md", dir_.path(), std::filesystem::path("/etc/passwd")}) {
    auto refused = call({{"path", other.string()}}, "show_in_folder");
    EXPECT_FALSE(refused.ok) << other;
    EXPECT_EQ(refused.value, "Only a file saved from Corvane can be shown in its folder");
  }
  auto shown = call({{"path", saved.value}}, "show_in_folder");
  ASSERT_TRUE(shown.ok) << shown.value.dump();
  // xdg-open receives the saved file's folder, not the file.
  EXPECT_TRUE(programs.wait_for_call("xdg-open " + dir_.path().string()));
  // One call in all shows the three refused requests launched nothing.
  EXPECT_EQ(programs.calls().size(), 1u);
}

TEST(AtomicWrite, FailsCleanlyWhereNothingCanBeWritten) {
  TempDir dir;
  // The parent folder does not exist, so the write fails and its error names the missing part of
  // the path.
  auto failed = platform::write_file_atomically(dir / "missing" / "x.md", "x");
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("missing"), std::string::npos) << failed.error();
}

// An export holds a meeting's words: a new one is its owner's alone, while
// one saved over a file the user shared on purpose keeps that file's mode.
TEST(AtomicWrite, NewFilesArePrivateAndReplacedOnesKeepTheirMode) {
  struct Case {
    const char* name;
    std::optional<mode_t> existing;
    mode_t expected;
  };
  const Case cases[] = {
      {"new.md", std::nullopt, 0600},
      {"shared.md", 0644, 0644},
      {"group.md", 0640, 0640},
      {"private.md", 0600, 0600},
  };
  TempDir dir;
  // With umask 022 a plain create would give 0644, so the 0600 expected for a new file comes from
  // the write itself; the old mask is restored after the loop.
  mode_t previous = ::umask(022);
  for (const auto& c : cases) {
    if (c.existing) {
      std::ofstream(dir / c.name) << "older";
      ::chmod((dir / c.name).c_str(), *c.existing);
    }
    // The mode is set by chmod after creation, so umask does not alter the existing file's mode
    // before it is replaced.
    auto written = platform::write_file_atomically(dir / c.name, "newer");
    ASSERT_TRUE(written) << written.error();
    struct stat info {};
    ASSERT_EQ(::stat((dir / c.name).c_str(), &info), 0);
    // Masking with 0777 drops the file-type bits and keeps only permissions.
    EXPECT_EQ(info.st_mode & 0777, c.expected) << c.name;
    EXPECT_EQ(contents(dir / c.name), "newer");
  }
  ::umask(previous);
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) files += entry.is_regular_file();
  // Four cases leave four files; a fifth would be a temporary from one of the writes.
  EXPECT_EQ(files, 4) << "a temporary file was left behind";
}

}  // namespace
}  // namespace corvane::commands
