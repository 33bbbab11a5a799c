// The shell in this process: both windows with their pages on a private X
// display, driven through the page's own bridge (script evaluated in the web
// views), with a few commands of the test's own beside the real ones.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <thread>

#include "app/commands.h"
#include "app/startup.h"
#include "overlay/sizes.h"
#include "platform/credential_store.h"
#include "shell/gtk/desktop_shell.h"
#include "support/desktop_session.h"
#include "support/temp_dir.h"

namespace corvane::gtk {
namespace {

using namespace std::chrono_literals;
using testing::DesktopSession;
using testing::ScopedEnv;
using testing::TempDir;

// Returns true as soon as the condition holds, checking it before any pumping. Otherwise it drains
// every pending event of the default GLib context without blocking and sleeps 2 ms so the loop
// does not spin. It gives up with false once the deadline has passed. Page callbacks and WebKit
// replies arrive only while this loop runs.
bool pump_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

void pump_for(std::chrono::milliseconds duration) {
  // The condition never holds, so this runs the main loop for the whole duration.
  pump_until([] { return false; }, duration);
}

// Runs `body` as the body of an async function in the page and returns what
// it returns, as JSON; a thrown error becomes {"thrown": text}.
Json evaluate(WebKitWebView* view, const std::string& body) {
  // Filled in by the completion callback below; done is the flag pump_until waits for.
  struct Outcome {
    bool done = false;
    Json value;
  } outcome;
  // The answer crosses as JSON text so that key order survives exactly as the page sees it.
  std::string wrapped = "const run = async () => {\n" + body +
                        "\n};\ntry { return JSON.stringify(await run()) ?? null; }"
                        " catch (error) { return JSON.stringify({ thrown: String(error) }); }";
  webkit_web_view_call_async_javascript_function(
      view, wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* answered = static_cast<Outcome*>(data);
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        // No value means WebKit could not run the function; the error text, or ? when there is
        // none, becomes the evaluation_failed answer.
        if (!value) {
          answered->value = Json{{"evaluation_failed", error ? error->message : "?"}};
          if (error) g_error_free(error);
        } else {
          if (jsc_value_is_string(value)) {
            char* json = jsc_value_to_string(value);
            answered->value = Json::parse(json);
            g_free(json);
          }
          g_object_unref(value);
        }
        answered->done = true;
      },
      &outcome);
  // A page that never answers within 15 s yields an evaluation_failed answer instead of a hang.
  if (!pump_until([&] { return outcome.done; }, 15s)) return Json{{"evaluation_failed", "timed out"}};
  return outcome.value;
}

// What a command answers in the page: {"ok": result} or {"rejected": value, "type": typeof value}.
Json invoke(WebKitWebView* view, const std::string& command, const Json& args) {
  // The command name goes through Json::dump, so quotes and non-ASCII text become a valid
  // JavaScript string literal, and args.dump() is a valid object literal. A rejection comes back
  // with its typeof, so tests can check that the page receives a plain string.
  return evaluate(view, "try { return { ok: await window.__CORVANE__.invoke(" + Json(command).dump() + ", " +
                            args.dump() + ") }; } catch (e) { return { rejected: e, type: typeof e }; }");
}

// The lambda runs once, on the first call. It copies the session's variables into this process,
// unsetting any with an empty value, then starts GTK on that display. If gtk_init_check fails, the
// exception leaves the static uninitialised, so the next call tries again.
DesktopSession& shared_desktop() {
  // Lives as long as the process (its programs end with it), because GTK
  // stays connected to its display once initialised.
  static DesktopSession* session = [] {
    auto* desktop = new DesktopSession();
    for (const auto& [name, value] : desktop->environment()) {
      if (value.empty()) {
        unsetenv(name.c_str());
      } else {
        setenv(name.c_str(), value.c_str(), 1);
      }
    }
    if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("GTK cannot start");
    return desktop;
  }();
  return *session;
}

class ShellBridge : public ::testing::Test {
 protected:
  // The order matters: GTK is initialised before the shell exists, and the dispatcher takes its
  // workers from the app's two pools. Real and test commands are all registered before the shell
  // is created over the dispatcher, and the shell's sink joins the app's events last. Windows stay
  // closed until the test opens them.
  void SetUp() override {
    shared_desktop();
    // The test_on_main commands compare against this id to tell the main thread from a worker.
    main_thread_id_ = std::this_thread::get_id();
    auto app = app::set_up(platform::make_system_credential_store());
    ASSERT_TRUE(app) << app.error();
    app_ = std::move(*app);
    dispatcher_ = std::make_unique<protocol::Dispatcher>(app_->async_pool(), app_->long_pool());
    app::register_commands(*app_, *dispatcher_);
    add_test_commands();
    auto shell = DesktopShell::create(*dispatcher_, {.recordings_dir = app_->recordings_dir(),
                                                     .overlay_width = static_cast<int>(overlay::kCreatedSize.width),
                                                     .overlay_height = static_cast<int>(overlay::kCreatedSize.height)});
    ASSERT_TRUE(shell) << shell.error();
    shell_ = std::move(*shell);
    app_->events().add_sink(shell_->event_sink());
  }

  // Records every core event a page receives, from the start of each
  // document, whatever the page itself does with them. Called as soon as the
  // views exist: their pages have not started loading yet.
  void record_events() {
    // Each page pushes every listed event into window.corvaneReceivedEvents; the guard skips pages
    // that have no bridge object.
    static constexpr const char* kRecorder = R"js(
      if (window.__CORVANE__) {
        const seen = [];
        window.corvaneReceivedEvents = seen;
        for (const name of ["recording-started", "recording-paused", "recording-resumed", "recording-stopped",
                            "model-download-progress", "transcription-complete", "summarization-started",
                            "summarization-complete", "ollama-pull-progress", "meeting-detection-changed"]) {
          window.__CORVANE__.listen(name, (event) => seen.push(event));
        }
      })js";
    for (auto* view : {shell_->main_view(), shell_->overlay_view()}) {
      WebKitUserScript* script = webkit_user_script_new(kRecorder, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
      // The content manager keeps the script it was given, so the local reference can be dropped.
      webkit_user_script_unref(script);
    }
  }

  void open_windows() {
    shell_->open_windows();
    // The app receives the shell's window host, notifier and save dialog only once the windows
    // exist.
    app_->attach_desktop({shell_->window_host(), shell_->notifier(), shell_->save_dialog()});
    record_events();
  }

  // Waits until the recorder has run in both pages: typeof an array is object, while before that
  // it is undefined.
  void open_and_wait() {
    open_windows();
    for (auto* view : {shell_->main_view(), shell_->overlay_view()}) {
      ASSERT_TRUE(
          pump_until([&] { return evaluate(view, "return typeof window.corvaneReceivedEvents") == "object"; }, 20s));
    }
  }

  // Teardown reverses SetUp: the shell was created over the dispatcher, and the dispatcher over
  // the app's pools, so each goes before what it was built from. The 50 ms pump lets main-loop
  // work queued by the shell's teardown run first.
  void TearDown() override {
    shell_.reset();
    pump_for(50ms);
    dispatcher_.reset();
    app_.reset();
  }

  void add_test_commands() {
    using protocol::ArgType;
    using protocol::RunMode;
    // test_echo wraps the text in nested arrays and objects, so a round trip checks escaping and
    // structure together.
    dispatcher_->add({"test_echo", RunMode::Async, {{"text", ArgType::Text}}, [](const protocol::Args& args) {
                        std::string text = args.text("text");
                        return Result<Json>(Json{{"text", text}, {"nested", Json::array({1, Json{{"k", text}}})}});
                      }});
    // test_fail turns its text into a general error; test_audio_fail gives an audio error, which
    // the page sees with an Audio error prefix.
    dispatcher_->add({"test_fail", RunMode::Async, {{"text", ArgType::Text}}, [](const protocol::Args& args) {
                        return Result<Json>(fail(AppError::general(args.text("text"))));
                      }});
    dispatcher_->add({"test_audio_fail", RunMode::Sync, {}, [](const protocol::Args&) {
                        return Result<Json>(fail(AppError::audio("Not recording")));
                      }});
    // The same handler is registered under both run modes; it answers true only on the thread that
    // ran SetUp, which also runs the main loop.
    auto on_main = [this](const protocol::Args&) {
      return Result<Json>(Json(std::this_thread::get_id() == main_thread_id_));
    };
    dispatcher_->add({"test_on_main_sync", RunMode::Sync, {}, on_main});
    dispatcher_->add({"test_on_main_async", RunMode::Async, {}, on_main});
  }

  // Null when the recorder never ran, since JSON.stringify of undefined falls through to null.
  Json received_events(WebKitWebView* view) { return evaluate(view, "return window.corvaneReceivedEvents"); }

  TempDir data_;
  // Built from data_.path(), so data_ must stay declared above it: members are constructed in
  // declaration order.
  ScopedEnv data_home_{"XDG_DATA_HOME", data_.path().c_str()};
  std::thread::id main_thread_id_;
  std::unique_ptr<app::App> app_;
  std::unique_ptr<protocol::Dispatcher> dispatcher_;
  std::unique_ptr<DesktopShell> shell_;
};

// Both pages send the same commands. A missing meeting is answered with null rather than an error,
// a fresh folder lists nothing, and text with quotes, a newline and non-ASCII characters must
// return unchanged.
TEST_F(ShellBridge, CommandResultsReachThePage) {
  open_and_wait();
  struct Case {
    std::string command;
    Json args;
    Json result;
  } cases[] = {
      {"get_setting", {{"key", "whisper_model"}}, "base"},
      {"get_meeting", {{"id", 99}}, nullptr},
      {"list_meetings", Json::object(), Json::array()},
      {"test_echo",
       {{"text", "Olá \"quoted\" \n ✓"}},
       {{"text", "Olá \"quoted\" \n ✓"}, {"nested", Json::array({1, {{"k", "Olá \"quoted\" \n ✓"}}})}}},
  };
  for (auto* view : {shell_->main_view(), shell_->overlay_view()}) {
    for (const auto& c : cases) EXPECT_EQ(invoke(view, c.command, c.args), Json({{"ok", c.result}})) << c.command;
  }
  // A setting written through the main page is read back through the overlay, so both pages reach
  // one app.
  EXPECT_EQ(invoke(shell_->main_view(), "set_setting", {{"key", "theme"}, {"value", "light"}}),
            Json({{"ok", nullptr}}));
  EXPECT_EQ(invoke(shell_->overlay_view(), "get_setting", {{"key", "theme"}}), Json({{"ok", "light"}}));
}

TEST_F(ShellBridge, ErrorTextsReachThePageUnchanged) {
  open_and_wait();
  // Mirrors get_meeting's declared arguments with no handler, only so check_arguments can produce
  // the text the page should see for a string id.
  protocol::Command get_meeting{"get_meeting", protocol::RunMode::Sync, {{"id", protocol::ArgType::Integer}}, nullptr};
  struct Case {
    std::string command;
    Json args;
    std::string text;
  } cases[] = {
      {"get_meeting_detail", {{"id", 99}}, "Meeting not found"},
      {"test_audio_fail", Json::object(), "Audio error: Not recording"},
      {"test_fail", {{"text", "Provider said: \"no\"\nline two ✗"}}, "Provider said: \"no\"\nline two ✗"},
      {"no_such_command", Json::object(), protocol::unknown_command_text("no_such_command")},
      {"Get_Setting", {{"key", "theme"}}, protocol::unknown_command_text("Get_Setting")},
      {"get_meeting", {{"id", "7"}}, protocol::check_arguments(get_meeting, Json{{"id", "7"}}).error().display()},
  };
  // Expected texts come from the protocol's own helpers where possible; the Get_Setting case shows
  // that command names are matched case-sensitively.
  for (const auto& c : cases) {
    EXPECT_EQ(invoke(shell_->main_view(), c.command, c.args), Json({{"rejected", c.text}, {"type", "string"}}))
        << c.command;
  }
}

TEST_F(ShellBridge, SyncCommandsRunOnTheMainThreadAndAsyncOnesOnWorkers) {
  open_and_wait();
  EXPECT_EQ(invoke(shell_->main_view(), "test_on_main_sync", Json::object()), Json({{"ok", true}}));
  // Async commands run on workers, so the shared handler answers false there.
  EXPECT_EQ(invoke(shell_->main_view(), "test_on_main_async", Json::object()), Json({{"ok", false}}));
}

TEST_F(ShellBridge, TheBridgeOffersItsHelpersAndRefusesWhatIsNotJson) {
  open_and_wait();
  // A BigInt argument cannot be sent as JSON; the failure still reaches the page as a rejected
  // string.
  Json facts = evaluate(shell_->main_view(), R"js(
    let bigint;
    try { await window.__CORVANE__.invoke("test_echo", { text: 1n }); } catch (e) { bigint = typeof e; }
    return {
      helpers: [typeof window.__CORVANE__.invoke, typeof window.__CORVANE__.listen],
      base: window.__CORVANE__.recordingsBaseUrl,
      bigint,
    };
  )js");
  EXPECT_EQ(facts["helpers"], Json::array({"function", "function"}));
  EXPECT_EQ(facts["base"], shell_->recordings_server().base_url());
  EXPECT_EQ(facts["bigint"], "string");
}

TEST_F(ShellBridge, EventsReachEveryPage) {
  open_and_wait();
  // The first event is emitted from another thread and joined before the second, so their order is
  // fixed. Both pages must see them in that order, with the null payload kept as null.
  std::thread([&] { app_->emit("recording-started", Json{{"meeting_id", 7}}); }).join();
  app_->emit("recording-paused", nullptr);
  Json expected = Json::array({{{"event", "recording-started"}, {"payload", {{"meeting_id", 7}}}},
                               {{"event", "recording-paused"}, {"payload", nullptr}}});
  for (auto* view : {shell_->main_view(), shell_->overlay_view()}) {
    EXPECT_TRUE(pump_until([&] { return received_events(view) == expected; }, 5s)) << received_events(view).dump();
  }
}

TEST_F(ShellBridge, EventsSentBeforeAPageIsReadyAreHeldForIt) {
  // The event is emitted before either page has loaded. Each page must end up with exactly one
  // copy, because a duplicate would break the equality.
  open_windows();
  app_->emit("meeting-detection-changed",
             Json{{"meetings", Json::array({{{"app_name", "Zoom"}, {"source", "native"}}})}});
  Json expected =
      Json::array({{{"event", "meeting-detection-changed"},
                    {"payload", {{"meetings", Json::array({{{"app_name", "Zoom"}, {"source", "native"}}})}}}}});
  for (auto* view : {shell_->main_view(), shell_->overlay_view()}) {
    EXPECT_TRUE(pump_until([&] { return received_events(view) == expected; }, 20s)) << received_events(view);
  }
}

TEST_F(ShellBridge, OverlayCommandsShowResizeAndHideTheOverlayWindow) {
  open_and_wait();
  GtkWidget* overlay = GTK_WIDGET(shell_->overlay_window());
  // Waits until the overlay is mapped and its surface has the given size. On timeout it records a
  // failure with the size it saw and returns false, so the caller's EXPECT adds the command that
  // caused it.
  auto size_is = [&](int width, int height) {
    return pump_until(
               [&] {
                 GdkWindow* surface = gtk_widget_get_window(overlay);
                 return gtk_widget_get_mapped(overlay) && gdk_window_get_width(surface) == width &&
                        gdk_window_get_height(surface) == height;
               },
               3s) ||
           (ADD_FAILURE() << "size " << gdk_window_get_width(gtk_widget_get_window(overlay)) << "x"
                          << gdk_window_get_height(gtk_widget_get_window(overlay)) << " mapped "
                          << gtk_widget_get_mapped(overlay),
            false);
  };
  WebKitWebView* page = shell_->overlay_view();
  // The pill compacts its window when it appears; that must land first.
  ASSERT_TRUE(pump_until(
      [&] { return evaluate(page, "return document.querySelector('.overlay-pill') !== null") == true; }, 20s));
  pump_for(300ms);
  // The page's own resize does not show the overlay; only show_overlay does.
  EXPECT_FALSE(gtk_widget_get_visible(overlay));
  ASSERT_EQ(invoke(page, "show_overlay", Json::object()), Json({{"ok", nullptr}}));
  // Once shown, the overlay starts at the collapsed pill size, which later cases return to.
  EXPECT_TRUE(size_is(118, 48));
  struct Case {
    std::string command;
    Json args;
    int width, height;
  } cases[] = {
      {"expand_overlay", Json::object(), 213, 187},
      {"compact_overlay", Json::object(), 48, 48},
      {"collapse_overlay", Json::object(), 118, 48},
      {"set_overlay_pill_width", {{"recording", true}}, 176, 48},
      {"set_overlay_pill_width", {{"recording", false}}, 118, 48},
  };
  // The cases run in order, each size checked after the command before it; the last two set the
  // pill's width from the recording flag.
  for (const auto& c : cases) {
    EXPECT_EQ(invoke(page, c.command, c.args), Json({{"ok", nullptr}})) << c.command;
    EXPECT_TRUE(size_is(c.width, c.height)) << c.command << " " << c.args;
  }
  ASSERT_EQ(invoke(page, "hide_overlay", Json::object()), Json({{"ok", nullptr}}));
  EXPECT_FALSE(gtk_widget_get_visible(overlay));
}

// The page's window requests: moving its window needs a held button (a press
// already over must not glue the window to the pointer), and the page knows
// whether transparent windows are composited (no compositing manager here).
TEST_F(ShellBridge, WindowRequestsOfThePage) {
  open_and_wait();
  for (auto* view : {shell_->main_view(), shell_->overlay_view()}) {
    // The raw postMessage reply is JSON text, parsed here so it can be compared with the failure
    // envelope.
    Json facts = evaluate(view, R"js(
      let drag;
      try { await window.__CORVANE__.startDragging(); drag = "moved"; } catch (e) { drag = e; }
      const unknown = await window.webkit.messageHandlers.corvane.postMessage(JSON.stringify({ window: "fly" }));
      return { drag, composited: window.__CORVANE__.composited, unknown: JSON.parse(unknown) };
    )js");
    EXPECT_EQ(facts["drag"], "No pointer button is held");
    EXPECT_EQ(facts["composited"], false);
    EXPECT_EQ(facts["unknown"], Json({{"ok", false}, {"error", "Unknown window operation"}}));
  }
}

// What the page can post on the channel besides its own wrapper's messages:
// each gets a failure envelope and the shell keeps running.
TEST_F(ShellBridge, MalformedBridgeMessagesAreAnsweredWithAFailure) {
  open_and_wait();
  // Replies are compared by position with the list below: a number, unparseable text, an array, an
  // object without cmd, a numeric cmd, and arguments nested 70000 levels deep that hit the
  // 256-level limit.
  Json replies = evaluate(shell_->main_view(), R"js(
    const post = (message) => window.webkit.messageHandlers.corvane.postMessage(message)
        .then((reply) => JSON.parse(reply), (error) => ({ thrown: String(error) }));
    return [
      await post(42),
      await post("not json"),
      await post("[1, 2]"),
      await post(JSON.stringify({ ready: 1 })),
      await post(JSON.stringify({ cmd: 5 })),
      await post('{"cmd":"get_setting","args":{"key":' + "[".repeat(70000) + "]".repeat(70000) + "}}"),
    ];
  )js");
  Json expected = Json::array();
  for (const char* text :
       {"Bridge messages must be JSON text", "Bridge messages must be JSON objects",
        "Bridge messages must be JSON objects", "Bridge messages need a command name",
        "Bridge messages need a command name", "Bridge message refused: JSON nested deeper than 256 levels"}) {
    expected.push_back({{"ok", false}, {"error", text}});
  }
  EXPECT_EQ(replies, expected);
  // The shell still answers an ordinary command after all six refusals.
  EXPECT_EQ(invoke(shell_->main_view(), "get_setting", {{"key", "language"}}), Json({{"ok", "en"}}));
}

// Writes a 44-byte PCM header, then the samples: mono, 16-bit, 8 kHz, a 440 Hz sine at amplitude
// 8000. For 3 seconds that is 24000 samples, 48000 data bytes and a RIFF size of 48036.
void write_tone_wav(const std::filesystem::path& path, int seconds) {
  constexpr int kRate = 8000;
  std::vector<int16_t> samples(static_cast<std::size_t>(kRate * seconds));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * static_cast<double>(i) / kRate));
  }
  auto put32 = [](std::ofstream& out, uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto put16 = [](std::ofstream& out, uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  std::ofstream out(path, std::ios::binary);
  uint32_t data_size = static_cast<uint32_t>(samples.size() * 2);
  out.write("RIFF", 4);
  put32(out, 36 + data_size);
  out.write("WAVEfmt ", 8);
  // The fmt chunk is 16 bytes: format 1, one channel, the rate, a byte rate of two bytes per
  // sample, block align 2 and 16 bits.
  put32(out, 16);
  put16(out, 1);
  put16(out, 1);
  put32(out, kRate);
  put32(out, kRate * 2);
  put16(out, 2);
  put16(out, 16);
  out.write("data", 4);
  put32(out, data_size);
  out.write(reinterpret_cast<const char*>(samples.data()), data_size);
}

TEST_F(ShellBridge, ARecordingPlaysInThePageAndSeeks) {
  open_and_wait();
  // The file is written into the app's recordings folder, the same folder the shell was created
  // with.
  auto path = app_->recordings_dir() / "12.wav";
  write_tone_wav(path, 3);
  // The page asks for the file at the base URL plus its encoded absolute path, then loads it and
  // seeks to 2 s. Each stage fails with a message after 8 s or on a media error.
  Json played = evaluate(shell_->main_view(), R"js(
    const toAssetUrl = (path) => window.__CORVANE__.recordingsBaseUrl + encodeURIComponent(path);
    const audio = new Audio();
    const within = (promise, what) => Promise.race([promise,
        new Promise((_, no) => setTimeout(() => no(`${what} timed out`), 8000))]);
    const failed = new Promise((_, no) => audio.addEventListener("error",
        () => no(`media error ${audio.error && audio.error.code}`)));
    const loaded = new Promise((ok) => audio.addEventListener("loadedmetadata", ok, { once: true }));
    audio.src = toAssetUrl()js" + Json(path.string()).dump() +
                                                  R"js();
    await within(Promise.race([loaded, failed]), "loading");
    const seeked = new Promise((ok) => audio.addEventListener("seeked", ok, { once: true }));
    audio.currentTime = 2;
    await within(Promise.race([seeked, failed]), "seeking");
    return { duration: audio.duration, time: audio.currentTime };
  )js");
  ASSERT_TRUE(played.contains("duration")) << played;
  EXPECT_NEAR(played["duration"].get<double>(), 3.0, 0.05);
  EXPECT_NEAR(played["time"].get<double>(), 2.0, 0.05);
}

TEST_F(ShellBridge, ThePagesSecurityPolicyAllowsOnlyItsOwnSources) {
  open_and_wait();
  // Nothing a page stores (cookies, local storage, caches) outlives the process.
  EXPECT_TRUE(webkit_web_context_is_ephemeral(shell_->web_context()));
  // The one-second tone gives both servers a file to offer.
  write_tone_wav(app_->recordings_dir() / "12.wav", 1);
  // The same file from another loopback origin: not the page's recordings server.
  auto elsewhere = RecordingsServer::start(app_->recordings_dir());
  ASSERT_TRUE(elsewhere);
  // Three violations are expected: the fetch to the page's own server is blocked under
  // connect-src, media from the other server under media-src, and the inline script under
  // script-src-elem. Sorting removes any dependence on the order in which they fire.
  Json outcome = evaluate(shell_->main_view(), R"js(
    const seen = [];
    document.addEventListener("securitypolicyviolation", (e) => seen.push(e.effectiveDirective));
    const own = )js" + Json(shell_->recordings_server().base_url()).dump() +
                                                   R"js(;
    const other = )js" + Json((*elsewhere)->base_url()).dump() +
                                                   R"js(;
    let fetched = true;
    try { await fetch(own + "12.wav"); } catch (e) { fetched = false; }
    const media = new Audio();
    const result = new Promise((ok) => {
      media.addEventListener("loadedmetadata", () => ok("loaded"), { once: true });
      media.addEventListener("error", () => ok("refused"), { once: true });
      setTimeout(() => ok("nothing"), 5000);
    });
    media.src = other + "12.wav";
    const script = document.createElement("script");
    script.textContent = "window.inlineRan = true";
    document.body.append(script);
    const otherMedia = await result;
    return { seen: seen.sort(), fetched, otherMedia, inlineRan: window.inlineRan === true };
  )js");
  EXPECT_EQ(outcome, Json({{"seen", Json::array({"connect-src", "media-src", "script-src-elem"})},
                           {"fetched", false},
                           {"otherMedia", "refused"},
                           {"inlineRan", false}}));
}

TEST_F(ShellBridge, ThePageCannotNavigateAwayFromItself) {
  open_and_wait();
  // The page tries to leave for a loopback address; half a second later it is still on its own
  // document and still answers commands.
  evaluate(shell_->main_view(), "location.href = 'http://127.0.0.1:9/'; return null;");
  pump_for(500ms);
  EXPECT_STREQ(webkit_web_view_get_uri(shell_->main_view()), "corvane://app/index.html");
  EXPECT_EQ(invoke(shell_->main_view(), "get_setting", {{"key", "language"}}), Json({{"ok", "en"}}));
}

}  // namespace
}  // namespace corvane::gtk
