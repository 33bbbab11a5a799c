// Blocking: install_package waits for the package tool; show_in_file_manager
// waits for the file manager's answer over the session bus (a few seconds at
// most).
#include "platform/desktop_tools.h"

#include <gio/gio.h>

#include "platform/process.h"
#include "util/utf8.h"

namespace corvane::platform {

namespace {

constexpr int kFileManagerReplyMs = 3000;

// The freedesktop.org file-manager interface, which file managers (Nautilus,
// Dolphin, Nemo, Thunar…) offer on the session bus: it opens the folder with
// the file selected. False when no file manager answers.
bool show_through_file_manager_service(const std::filesystem::path& file) {
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(file.c_str(), nullptr, &error);
  if (uri == nullptr) {
    g_clear_error(&error);
    return false;
  }
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    g_clear_error(&error);
    g_free(uri);
    return false;
  }
  const gchar* uris[] = {uri, nullptr};
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", "ShowItems",
      g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kFileManagerReplyMs, nullptr, &error);
  g_object_unref(bus);
  g_free(uri);
  if (reply == nullptr) {
    g_clear_error(&error);
    return false;
  }
  g_variant_unref(reply);
  return true;
}

}  // namespace

std::expected<void, std::string> show_in_file_manager(const std::filesystem::path& file) {
  if (show_through_file_manager_service(file)) return {};
  return start_detached("xdg-open", {file.parent_path().string()});
}

std::expected<void, std::string> open_in_browser(const std::string& url) { return start_detached("xdg-open", {url}); }

PackageInstall install_package(const std::string& package) {
  if (!is_on_path("brew")) return {PackageInstall::Outcome::NoPackageTool, {}};
  auto brew = run_program("brew", {"install", package});
  if (!brew) return {PackageInstall::Outcome::NotStarted, brew.error()};
  if (!brew->succeeded()) return {PackageInstall::Outcome::Failed, util::decode_utf8_lossy(brew->standard_error)};
  return {PackageInstall::Outcome::Installed, {}};
}

}  // namespace corvane::platform
