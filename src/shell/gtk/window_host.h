// The windows labelled "main" and "overlay" as GTK windows, behind the core's
// WindowHost. Every call is carried over to the GTK main thread.
#pragma once

#include <gtk/gtk.h>

#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/window_host.h"
#include "shell/gtk/main_thread.h"

namespace corvane::gtk {

// Resizes to width by height logical pixels; a window of fixed size keeps
// exactly that size (the window manager lets nobody resize it).
void resize_window(GtkWindow* window, int width, int height, bool fixed);

// Lets the window manager move the window that hosts `widget` with the
// pointer, from where the pointer is now, until the button held now is
// released. Fails when no button is held (the press the page saw is over),
// so a stray request never leaves the window glued to the pointer. Main
// thread only.
[[nodiscard]] std::expected<void, std::string> begin_move_drag_under_pointer(GtkWidget* widget);

class GtkWindowHost final : public platform::WindowHost {
 public:
  explicit GtkWindowHost(std::shared_ptr<MainThread> main_thread) : main_thread_(std::move(main_thread)) {}

  // Main thread only. The window is forgotten when it is destroyed. A window
  // of fixed size cannot be resized by the user; set_size fixes its new size.
  void add(const std::string& label, GtkWindow* window, bool fixed_size = false);

  std::shared_ptr<platform::Window> find(std::string_view label) override;

 private:
  std::shared_ptr<MainThread> main_thread_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<platform::Window>, std::less<>> windows_;
};

}  // namespace corvane::gtk
