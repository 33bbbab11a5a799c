// Reads the window manager's client list (EWMH) from the X display named by
// $DISPLAY, XWayland's included, on the caller's thread. XCB rather than
// Xlib: its errors come back as values, where Xlib's would go to a
// process-wide handler that GTK owns in the desktop app. Each call opens and
// closes its own connection; the requests for all windows go out together.
#include "platform/desktop_windows.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace corvane::platform {

namespace {

using Connection = std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)>;
using Reply = std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)>;

// Enough for any client list and title; longer ones are cut.
constexpr std::uint32_t kMaxPropertyWords = 16384;

struct Atoms {
  xcb_atom_t client_list;
  xcb_atom_t name;
  xcb_atom_t pid;
  xcb_atom_t utf8;
};

Atoms intern_atoms(xcb_connection_t* connection) {
  auto cookie = [&](const char* name) {
    return xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(std::strlen(name)), name);
  };
  auto atom = [&](xcb_intern_atom_cookie_t sent) {
    auto* reply = xcb_intern_atom_reply(connection, sent, nullptr);
    xcb_atom_t value = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return value;
  };
  auto client_list = cookie("_NET_CLIENT_LIST");
  auto name = cookie("_NET_WM_NAME");
  auto pid = cookie("_NET_WM_PID");
  auto utf8 = cookie("UTF8_STRING");
  return {atom(client_list), atom(name), atom(pid), atom(utf8)};
}

xcb_get_property_cookie_t ask(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
  return xcb_get_property(connection, 0, window, property, type, 0, kMaxPropertyWords);
}

Reply answer(xcb_connection_t* connection, xcb_get_property_cookie_t cookie) {
  return Reply(xcb_get_property_reply(connection, cookie, nullptr), &std::free);
}

std::string text_of(const Reply& reply) {
  if (!reply || reply->format != 8) return {};
  return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                     static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

// WM_CLASS holds the instance name and the class name, each ended by a NUL.
std::string class_name_of(const Reply& reply) {
  std::string both = text_of(reply);
  auto end_of_instance = both.find('\0');
  if (end_of_instance == std::string::npos) return {};
  std::string class_name = both.substr(end_of_instance + 1);
  if (auto end = class_name.find('\0'); end != std::string::npos) class_name.resize(end);
  return class_name;
}

std::optional<std::int64_t> pid_of(const Reply& reply) {
  if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) return std::nullopt;
  return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
}

struct WindowQuestions {
  xcb_get_property_cookie_t net_name, legacy_name, pid, wm_class;
};

}  // namespace

std::expected<std::vector<DesktopWindow>, std::string> list_desktop_windows() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return std::unexpected(std::string("No X display"));
  int screen_number = 0;
  Connection connection(xcb_connect(display, &screen_number), &xcb_disconnect);
  if (xcb_connection_has_error(connection.get())) {
    return std::unexpected("Cannot open X display " + std::string(display));
  }
  auto* c = connection.get();

  auto screens = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screen_number && screens.rem; ++i) xcb_screen_next(&screens);
  if (!screens.rem) return std::unexpected(std::string("No X screen"));
  Atoms atoms = intern_atoms(c);

  auto clients = answer(c, ask(c, screens.data->root, atoms.client_list, XCB_ATOM_WINDOW));
  if (!clients || clients->format != 32) return std::unexpected(std::string("The window manager keeps no client list"));
  auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(clients.get()));
  auto count = static_cast<std::size_t>(xcb_get_property_value_length(clients.get())) / sizeof(xcb_window_t);

  std::vector<WindowQuestions> questions;
  questions.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    questions.push_back({ask(c, ids[i], atoms.name, atoms.utf8), ask(c, ids[i], XCB_ATOM_WM_NAME, XCB_ATOM_ANY),
                         ask(c, ids[i], atoms.pid, XCB_ATOM_CARDINAL),
                         ask(c, ids[i], XCB_ATOM_WM_CLASS, XCB_ATOM_STRING)});
  }
  std::vector<DesktopWindow> windows;
  windows.reserve(count);
  for (const auto& asked : questions) {
    // A window that closed meanwhile answers with nothing; it is still listed,
    // untitled, and then matches no rule.
    std::string title = text_of(answer(c, asked.net_name));
    std::string legacy_title = text_of(answer(c, asked.legacy_name));
    windows.push_back({title.empty() ? std::move(legacy_title) : std::move(title), pid_of(answer(c, asked.pid)),
                       class_name_of(answer(c, asked.wm_class))});
  }
  return windows;
}

}  // namespace corvane::platform
