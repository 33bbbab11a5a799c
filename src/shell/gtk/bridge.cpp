// Everything here runs on the main thread except emit() and the replies of
// async commands, which are carried over to it. The dispatcher runs sync
// commands right inside handle_message().
#include "shell/gtk/bridge.h"

#include "shell/gtk/assets.h"
#include "shell/gtk/page_scheme.h"
#include "shell/gtk/window_host.h"
#include "util/log.h"
#include "util/strict_json.h"

namespace corvane::gtk {

namespace {

constexpr const char* kLogTarget = "corvane::shell::bridge";
// Must match the detail of the "script-message-with-reply-received::corvane" signal connected in
// create_web_view.
constexpr const char* kChannel = "corvane";

// The asset is a function expression, which is called at once with the config dumped as ASCII. A
// missing asset yields an empty script.
std::string load_bridge_script(const std::string& recordings_base_url, bool composited) {
  GBytes* bytes = find_asset("shell/page_bridge.js");
  if (!bytes) return {};
  gsize size = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string function(data, size);
  g_bytes_unref(bytes);
  Json config{{"recordingsBaseUrl", recordings_base_url}, {"composited", composited}};
  return "(" + function + ")(" + config.dump(-1, ' ', true) + ");";
}

// Writes ASCII only and replaces invalid UTF-8, the same settings take_value_text uses, so every
// envelope is written alike.
std::string to_text(const Json& value) { return value.dump(-1, ' ', true, Json::error_handler_t::replace); }

// A reply to one script message, kept until the command answers.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;

  // Takes its own references so the reply can be answered after the signal handler has returned.
  // The last shared owner releases them.
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void answer(const std::string& envelope) {
    JSCValue* value = jsc_value_new_string(context, envelope.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  }
};

// {"ok":…,"result"|"error":…}, as to_text would write it.
std::string envelope(protocol::Reply reply) {
  // The value text is spliced in without reparsing. For example, ok with 42 gives
  // {"ok":true,"result":42}, and a failure "x" gives {"ok":false,"error":"x"}. The extra reserved
  // byte is for the closing brace.
  std::string value = protocol::take_value_text(reply, /*ensure_ascii=*/true);
  std::string_view head = reply.ok ? "{\"ok\":true,\"result\":" : "{\"ok\":false,\"error\":";
  std::string text;
  text.reserve(head.size() + value.size() + 1);
  text.append(head).append(value).push_back('}');
  return text;
}

std::string failure_envelope(const std::string& text) { return envelope(protocol::Reply{false, Json(text)}); }

std::string null_envelope() { return to_text(Json{{"ok", true}, {"result", nullptr}}); }

std::string composited_script(bool composited) {
  // Guarded so that a document where window.__CORVANE__ has not been set up just ignores the call.
  return std::string("window.__CORVANE__ && window.__CORVANE__.setComposited(") + (composited ? "true" : "false") +
         ");";
}

bool screen_composited(GdkScreen* screen) { return screen != nullptr && gdk_screen_is_composited(screen); }

}  // namespace

Bridge::Bridge(protocol::Dispatcher& dispatcher, std::shared_ptr<MainThread> main_thread, WebKitWebContext* context,
               const std::string& recordings_base_url)
    : dispatcher_(dispatcher),
      main_thread_(std::move(main_thread)),
      context_(context),
      screen_(gdk_screen_get_default()),
      composited_(screen_composited(screen_)) {
  // Loaded in the body because the script's config needs composited_, which is initialised after
  // bridge_script_ in declaration order.
  bridge_script_ = load_bridge_script(recordings_base_url, composited_);
  // A compositing manager can come and go while the app runs.
  if (screen_) {
    // Held until the destructor, which first disconnects the handler so the signal can no longer
    // reach a destroyed bridge.
    g_object_ref(screen_);
    composited_handler_ = g_signal_connect_swapped(
        screen_, "composited-changed", G_CALLBACK(+[](Bridge* bridge) { bridge->composited_changed(); }), this);
  }
}

Bridge::~Bridge() {
  if (screen_) {
    g_signal_handler_disconnect(screen_, composited_handler_);
    g_object_unref(screen_);
  }
}

void Bridge::composited_changed() {
  composited_ = screen_composited(screen_);
  std::string script = composited_script(composited_);
  // Views that are not ready are skipped; they get the current value when they report ready.
  for (auto& view : views_) {
    if (view.ready) deliver(view, script);
  }
}

WebKitWebView* Bridge::create_web_view(const ViewOptions& options) {
  // Each view gets its own content manager, so a message's handler knows which view sent it.
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script = webkit_user_script_new(bridge_script_.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kChannel, nullptr);

  // Playback of recordings starts from the page's own controls.
  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  // The view takes its own references to the content manager and the policies, so ours are dropped
  // just after.
  auto* web_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                                content, "website-policies", policies, "is-controlled-by-automation",
                                                options.controlled_by_automation ? TRUE : FALSE, nullptr));
  g_object_unref(policies);
  g_object_unref(content);

  WebKitSettings* settings = webkit_web_view_get_settings(web_view);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  if (options.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(web_view, &clear);
  }

  // views_ is a list, so this element's address stays fixed while other views come and go. The
  // signal handlers below keep that address as their data.
  View& view = views_.emplace_back(View{this, web_view, content});
  view.message_handler = g_signal_connect(content, "script-message-with-reply-received::corvane",
                                          G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value,
                                                         WebKitScriptMessageReply* reply, gpointer data) -> gboolean {
                                            auto* v = static_cast<View*>(data);
                                            v->bridge->handle_message(*v, value, reply);
                                            // TRUE marks the message as handled; handle_message
                                            // answers the reply itself.
                                            return TRUE;
                                          }),
                                          &view);
  // A new document has not said it is ready; events wait for it.
  g_signal_connect(web_view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     // Held events build up again until the new document sends ready.
                     if (event == WEBKIT_LOAD_STARTED) static_cast<View*>(data)->ready = false;
                   }),
                   &view);
  // Only our own page is shown; links elsewhere do not navigate the view.
  g_signal_connect(
      web_view, "decide-policy",
      G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                     gpointer) -> gboolean {
        // Other decisions, such as responses, get WebKit's default handling.
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
            type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
          return FALSE;
        }
        auto* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        std::string_view target = uri ? uri : "";
        // Plain navigation to the app's page or to about:blank proceeds. New-window requests are
        // always refused, whatever their target.
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (is_page_url(target) || target == "about:blank")) {
          return FALSE;
        }
        log::warn(kLogTarget, "navigation to {} refused", target);
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }),
      nullptr);
  g_signal_connect(web_view, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* v = static_cast<View*>(data);
                     v->bridge->forget(v);
                   }),
                   &view);
  return web_view;
}

void Bridge::forget(View* view) {
  // Disconnected before the View is erased, because this handler's data is the View's address.
  g_signal_handler_disconnect(view->content, view->message_handler);
  views_.remove_if([view](const View& v) { return &v == view; });
}

void Bridge::handle_message(View& view, JSCValue* value, WebKitScriptMessageReply* reply) {
  // Every branch below answers the reply once, either directly or through the responder.
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  const char* uri = webkit_web_view_get_uri(view.web_view);
  // Checked against the view's current URI, so a view navigated elsewhere cannot issue commands.
  if (!uri || !is_page_url(uri)) {
    log::warn(kLogTarget, "command from a document that is not ours ({}) refused", uri ? uri : "");
    return pending->answer(failure_envelope("Commands are only accepted from the application's own page"));
  }
  if (!jsc_value_is_string(value)) return pending->answer(failure_envelope("Bridge messages must be JSON text"));

  char* raw = jsc_value_to_string(value);
  // Depth is checked on the raw text before parsing, so an over-deep message is refused without
  // building a tree.
  if (!json::nesting_within(raw)) {
    g_free(raw);
    return pending->answer(failure_envelope("Bridge message refused: " + json::too_deep_text()));
  }
  // With exceptions off, bad JSON yields a discarded value, which is not an object and is refused
  // below.
  Json message = Json::parse(raw, nullptr, /*allow_exceptions=*/false);
  g_free(raw);
  if (!message.is_object()) return pending->answer(failure_envelope("Bridge messages must be JSON objects"));

  if (auto ready = message.find("ready"); ready != message.end() && *ready == true) {
    view.ready = true;
    // The page's script may have been set up before the last change.
    deliver(view, composited_script(composited_));
    // Moved out and then cleared, because a moved-from deque is not guaranteed empty. Held events
    // go out in arrival order.
    auto held = std::move(view.held);
    view.held.clear();
    for (const auto& script : held) deliver(view, script);
    return pending->answer(null_envelope());
  }

  if (auto operation = message.find("window"); operation != message.end()) {
    // "start-dragging" is the only window operation; any other value, string or not, is refused.
    if (*operation != "start-dragging") return pending->answer(failure_envelope("Unknown window operation"));
    auto moving = begin_move_drag_under_pointer(GTK_WIDGET(view.web_view));
    return pending->answer(moving ? null_envelope() : failure_envelope(moving.error()));
  }

  auto command = message.find("cmd");
  if (command == message.end() || !command->is_string()) {
    return pending->answer(failure_envelope("Bridge messages need a command name"));
  }
  std::string name = command->get<std::string>();
  // A missing "args" key becomes an empty object. An explicit null stays null, which
  // check_arguments treats as every argument absent.
  Json args = message.contains("args") ? message["args"] : Json::object();

  // The responder captures the shared main thread and the pending reply, not `this`, so a pool
  // that finishes late does not reach into the bridge.
  auto main_thread = main_thread_;
  bool handled = dispatcher_.dispatch(name, args, [main_thread, pending](protocol::Reply answer) {
    std::string text = envelope(std::move(answer));
    // Sync commands answer right here on the main thread; replies from pool threads are posted
    // back to it.
    if (main_thread->is_current()) return pending->answer(text);
    main_thread->post([pending, text = std::move(text)] { pending->answer(text); });
  });
  // An unknown name is the one case where dispatch has not answered.
  if (!handled) pending->answer(failure_envelope(protocol::unknown_command_text(name)));
}

void Bridge::deliver(View& view, const std::string& script) {
  // No callback is given, so the script's result and any error are ignored.
  webkit_web_view_evaluate_javascript(view.web_view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

void Bridge::emit(std::string_view name, const Json& payload) {
  // Built on the emitting thread. Both name and payload are dumped as ASCII JSON, so they embed as
  // JavaScript literals.
  std::string script =
      "window.__CORVANE__ && window.__CORVANE__.deliver(" + to_text(Json(name)) + ", " + to_text(payload) + ");";
  // Keeps the bridge alive until the posted task runs, which requires the bridge to be owned by a
  // shared_ptr. views_ is touched only on the main thread.
  auto self = shared_from_this();
  main_thread_->post([self, script = std::move(script)] {
    for (auto& view : self->views_) {
      if (view.ready) {
        self->deliver(view, script);
      } else {
        // At kHeldEventLimit the oldest held event is dropped, so the 1001st event pushes out the
        // first.
        if (view.held.size() == kHeldEventLimit) view.held.pop_front();
        view.held.push_back(script);
      }
    }
  });
}

}  // namespace corvane::gtk
