// Lookups take the host's lock (any thread); window calls run on the main
// thread. A window destroyed meanwhile answers with an error.
#include "shell/gtk/window_host.h"

#include <cmath>
#include <utility>

namespace corvane::gtk {

namespace {

// The error act and query return once the window's destroy signal has run.
constexpr const char* kWindowDestroyed = "the window has been destroyed";

}  // namespace

void resize_window(GtkWindow* window, int width, int height, bool fixed) {
  if (fixed) {
    // Min and max are both set to the target, e.g. 800 by 600. They are set before the resize,
    // because old equal min and max hints would otherwise hold the window at its old size.
    GdkGeometry hints{};
    hints.min_width = hints.max_width = width;
    hints.min_height = hints.max_height = height;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  }
  gtk_window_resize(window, width, height);
}

std::expected<void, std::string> begin_move_drag_under_pointer(GtkWidget* widget) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
  // An unrealized toplevel has no GdkWindow, so there would be nothing to read the pointer state
  // from.
  if (!GTK_IS_WINDOW(toplevel) || !gtk_widget_get_realized(toplevel)) {
    return std::unexpected(std::string("The page is not in a window"));
  }
  GdkWindow* surface = gtk_widget_get_window(toplevel);
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(toplevel));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return std::unexpected(std::string("There is no pointer"));

  GdkModifierType state{};
  // Reads the buttons held right now from the modifier state, rather than trusting the press the
  // page reported earlier.
  gdk_window_get_device_position(surface, pointer, nullptr, nullptr, &state);
  constexpr std::pair<GdkModifierType, int> kButtons[] = {{GDK_BUTTON1_MASK, 1},
                                                          {GDK_BUTTON2_MASK, 2},
                                                          {GDK_BUTTON3_MASK, 3},
                                                          {GDK_BUTTON4_MASK, 4},
                                                          {GDK_BUTTON5_MASK, 5}};
  int button = 0;
  // The lowest numbered held button wins: with buttons 1 and 3 both down, the drag uses 1.
  for (auto [mask, number] : kButtons) {
    if ((state & mask) != 0) {
      button = number;
      break;
    }
  }
  if (button == 0) return std::unexpected(std::string("No pointer button is held"));

  int root_x = 0;
  int root_y = 0;
  // Root (screen) coordinates, which gtk_window_begin_move_drag takes as the drag's starting
  // point.
  gdk_device_get_position(pointer, nullptr, &root_x, &root_y);
  gtk_window_begin_move_drag(GTK_WINDOW(toplevel), button, root_x, root_y, gtk_get_current_event_time());
  return {};
}

namespace {

// Each operation is posted to the main thread and checks destroyed_ there. A window destroyed
// between find and the call therefore answers kWindowDestroyed instead of acting on a dead widget.
class LabelledWindow final : public platform::Window, public std::enable_shared_from_this<LabelledWindow> {
 public:
  LabelledWindow(std::shared_ptr<MainThread> main_thread, GtkWindow* window, bool fixed_size)
      : main_thread_(std::move(main_thread)), window_(GTK_WINDOW(g_object_ref(window))), fixed_size_(fixed_size) {}
  ~LabelledWindow() override {
    // The last owner may be a worker thread; GTK objects are let go on the main thread.
    g_idle_add(
        +[](gpointer window) {
          g_object_unref(window);
          return G_SOURCE_REMOVE;
        },
        window_);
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
    // Rounds to the nearest pixel: 799.5 becomes 800 and 799.4 becomes 799.
    int w = static_cast<int>(std::lround(width));
    int h = static_cast<int>(std::lround(height));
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
      return surface != nullptr && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED) != 0;
    });
  }
  std::expected<bool, std::string> is_visible() override {
    return query([](GtkWindow* w) { return gtk_widget_get_visible(GTK_WIDGET(w)) != FALSE; });
  }

 private:
  template <class F>
  std::expected<void, std::string> act(F change) {
    // The closure holds self, so the wrapper and its window_ and destroyed_ stay alive while the
    // closure waits on the main thread, even if every other owner lets go.
    auto self = shared_from_this();
    auto outcome = main_thread_->call<bool>([self, change] {
      if (self->destroyed_) return false;
      change(self->window_);
      return true;
    });
    // Two failures are kept apart: an outer error means the call did not run on the main thread,
    // while false means the window was already destroyed.
    if (!outcome) return std::unexpected(outcome.error());
    if (!*outcome) return std::unexpected(std::string(kWindowDestroyed));
    return {};
  }

  template <class F>
  std::expected<bool, std::string> query(F question) {
    auto self = shared_from_this();
    // nullopt stands for a destroyed window, keeping it apart from a plain false answer to the
    // question.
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
  // Read and written only on the main thread, by mark_destroyed and by the closures in act and
  // query, so it takes no lock.
  bool destroyed_ = false;
};

}  // namespace

void GtkWindowHost::add(const std::string& label, GtkWindow* window, bool fixed_size) {
  auto labelled = std::make_shared<LabelledWindow>(main_thread_, window, fixed_size);
  {
    std::lock_guard lock(mutex_);
    // Adding under a label that is already used replaces the earlier entry in the map.
    windows_[label] = labelled;
  }
  // Data for the destroy handler. Its shared_ptr keeps the wrapper markable after the map has
  // dropped it, and the notify passed with it deletes the data when the handler is disconnected.
  struct Removal {
    GtkWindowHost* host;
    std::string label;
    std::shared_ptr<LabelledWindow> window;
  };
  g_signal_connect_data(
      window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
        auto* removal = static_cast<Removal*>(data);
        // The wrapper is marked before it leaves the map, so anyone still holding it from an
        // earlier find gets kWindowDestroyed.
        removal->window->mark_destroyed();
        std::lock_guard lock(removal->host->mutex_);
        removal->host->windows_.erase(removal->label);
      }),
      new Removal{this, label, labelled}, +[](gpointer data, GClosure*) { delete static_cast<Removal*>(data); },
      GConnectFlags(0));
}

std::shared_ptr<platform::Window> GtkWindowHost::find(std::string_view label) {
  std::lock_guard lock(mutex_);
  // The std::less<> comparator lets a string_view be looked up without building a std::string.
  auto it = windows_.find(label);
  // Null for a label that was never added or whose window has been destroyed.
  return it == windows_.end() ? nullptr : it->second;
}

}  // namespace corvane::gtk
