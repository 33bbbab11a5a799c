// The command bridge and event delivery between the core and every web view.
//
// Each web view gets its own user content manager (a script message does not
// say which view sent it), with the bridge script injected at document start
// and a script message handler with reply named "corvane": the page posts a
// command as JSON text and gets a promise of the reply envelope. Events are
// delivered by evaluating script in every view, held for a view until its
// page has said it is ready. The bridge also lets a page move its own window
// with the pointer, and tells it whether the desktop composites transparent
// windows (which decides how the overlay draws).
#pragma once

#include <webkit2/webkit2.h>

#include <deque>
#include <list>
#include <memory>
#include <string>

#include "protocol/dispatcher.h"
#include "protocol/events.h"
#include "shell/gtk/main_thread.h"

namespace corvane::gtk {

struct ViewOptions {
  bool transparent = false;
  bool controlled_by_automation = false;
};

class Bridge final : public protocol::EventSink, public std::enable_shared_from_this<Bridge> {
 public:
  // `context` is borrowed and must outlive the bridge.
  Bridge(protocol::Dispatcher& dispatcher, std::shared_ptr<MainThread> main_thread, WebKitWebContext* context,
         const std::string& recordings_base_url);
  ~Bridge() override;
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // A new web view wired to the core (floating reference, for a container).
  // Main thread only.
  WebKitWebView* create_web_view(const ViewOptions& options);

  // Any thread.
  void emit(std::string_view name, const Json& payload) override;

  // The most events held for a page that has not said it is ready.
  static constexpr std::size_t kHeldEventLimit = 1000;

  // One web view and the events held for it.
  struct View {
    Bridge* bridge;
    WebKitWebView* web_view;
    WebKitUserContentManager* content;
    gulong message_handler = 0;
    bool ready = false;
    std::deque<std::string> held;
  };

 private:
  void handle_message(View& view, JSCValue* value, WebKitScriptMessageReply* reply);
  void deliver(View& view, const std::string& script);
  void forget(View* view);
  void composited_changed();

  protocol::Dispatcher& dispatcher_;
  std::shared_ptr<MainThread> main_thread_;
  WebKitWebContext* context_;
  std::string bridge_script_;
  std::list<View> views_;  // main thread only
  GdkScreen* screen_ = nullptr;
  gulong composited_handler_ = 0;
  bool composited_ = false;  // main thread only
};

}  // namespace corvane::gtk
