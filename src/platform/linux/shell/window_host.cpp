// Lookups take the host's lock (any thread); window calls run on the main
// thread. A window destroyed meanwhile answers with an error.
#include "platform/linux/shell/window_host.h"

namespace corvane::platform::shell {

namespace {

// The error given to any call that reaches a window after its "destroy" signal.
constexpr const char* kWindowDestroyed = "the window has been destroyed";

}  // namespace

// With `fixed`, minimum and maximum size are pinned to the requested size, so the user cannot
// resize the window.
void resize_window(GtkWindow* window, int width, int height, bool fixed) {
  if (fixed) {
    GdkGeometry hints{};
    hints.min_width = hints.max_width = width;
    hints.min_height = hints.max_height = height;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  }
  gtk_window_resize(window, width, height);
}

namespace {

// Keeps its own reference to the GtkWindow so the pointer stays valid after destruction;
// `destroyed_` is set and read only on the main thread (the destroy signal and the closures
// below), so it needs no lock.
class LabelledWindow final : public Window, public std::enable_shared_from_this<LabelledWindow> {
 public:
  LabelledWindow(std::shared_ptr<MainThread> main_thread, GtkWindow* window, bool fixed_size)
      : main_thread_(std::move(main_thread)), window_(GTK_WINDOW(g_object_ref(window))), fixed_size_(fixed_size) {}
  ~LabelledWindow() override {
    // The last owner may be a worker thread; GTK objects are let go on the main thread.
    g_idle_add(+[](gpointer window) { g_object_unref(window); return G_SOURCE_REMOVE; }, window_);
  }

  // Main thread, from the window's "destroy" signal.
  void mark_destroyed() { destroyed_ = true; }

  std::expected<void, std::string> show() override {
    return act([](GtkWindow* w) { gtk_widget_show(GTK_WIDGET(w)); });
  }
  std::expected<void, std::string> hide() override {
    return act([](GtkWindow* w) { gtk_widget_hide(GTK_WIDGET(w)); });
  }
  std::expected<void, std::string> set_size(double width, double height) override {
    // Rounded to the nearest pixel: 640.4 by 480.6 becomes 640 by 481.
    int w = static_cast<int>(width + 0.5);
    int h = static_cast<int>(height + 0.5);
    return act([w, h, fixed = fixed_size_](GtkWindow* window) { resize_window(window, w, h, fixed); });
  }
  std::expected<void, std::string> unminimize() override {
    return act([](GtkWindow* w) { gtk_window_deiconify(w); });
  }
  std::expected<void, std::string> focus() override {
    return act([](GtkWindow* w) { gtk_window_present(w); });
  }
  std::expected<bool, std::string> is_minimized() override {
    return query([](GtkWindow* w) {
      GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(w));
      // A window not yet realised has no GdkWindow and is reported as not minimised.
      return surface != nullptr && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED) != 0;
    });
  }
  std::expected<bool, std::string> is_visible() override {
    return query([](GtkWindow* w) { return gtk_widget_get_visible(GTK_WIDGET(w)) != FALSE; });
  }

 private:
  // The closure holds `self`, so the wrapper lives until the main-thread call ends; a failed call
  // passes its text on, a false result means the window was destroyed.
  template <class F>
  std::expected<void, std::string> act(F change) {
    auto self = shared_from_this();
    auto outcome = main_thread_->call<bool>([self, change] {
      if (self->destroyed_) return false;
      change(self->window_);
      return true;
    });
    if (!outcome) return std::unexpected(outcome.error());
    if (!*outcome) return std::unexpected(std::string(kWindowDestroyed));
    return {};
  }

  // std::optional separates a destroyed window (none) from an answer of false; the final **
  // unwraps both layers.
  template <class F>
  std::expected<bool, std::string> query(F question) {
    auto self = shared_from_this();
    auto outcome = main_thread_->call<std::optional<bool>>([self, question]() -> std::optional<bool> {
      if (self->destroyed_) return std::nullopt;
      return question(self->window_);
    });
    if (!outcome) return std::unexpected(outcome.error());
    if (!*outcome) return std::unexpected(std::string(kWindowDestroyed));
    return **outcome;
  }

  std::shared_ptr<MainThread> main_thread_;
  GtkWindow* window_;
  bool fixed_size_;
  bool destroyed_ = false;
};

}  // namespace

// The destroy handler's data holds the wrapper and a raw host pointer, so the host must outlive
// the window; the data is freed when the handler is disconnected.
void GtkWindowHost::add(const std::string& label, GtkWindow* window, bool fixed_size) {
  auto labelled = std::make_shared<LabelledWindow>(main_thread_, window, fixed_size);
  {
    std::lock_guard lock(mutex_);
    windows_[label] = labelled;
  }
  struct Removal {
    GtkWindowHost* host;
    std::string label;
    std::shared_ptr<LabelledWindow> window;
  };
  g_signal_connect_data(
      window, "destroy",
      G_CALLBACK(+[](GtkWidget*, gpointer data) {
        auto* removal = static_cast<Removal*>(data);
        // Marked before erasing, so a wrapper already returned by find answers with
        // kWindowDestroyed instead of touching the widget.
        removal->window->mark_destroyed();
        std::lock_guard lock(removal->host->mutex_);
        removal->host->windows_.erase(removal->label);
      }),
      new Removal{this, label, labelled}, +[](gpointer data, GClosure*) { delete static_cast<Removal*>(data); },
      GConnectFlags(0));
}

// Null for an unknown or destroyed label; a returned wrapper stays usable after its entry is
// erased, with later calls failing.
std::shared_ptr<Window> GtkWindowHost::find(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

}  // namespace corvane::platform::shell
