// The dialog is shown from the main thread and answers there, later; the
// calling worker waits for that answer, and gives up when the event loop
// closes before the user has answered.
#include "shell/gtk/save_dialog.h"

#include <chrono>
#include <future>

namespace corvane::gtk {

namespace {

using Answer = std::optional<std::filesystem::path>;

// How often the waiting worker wakes to check whether the event loop has closed; an answer that
// comes sooner is taken at once, so this only bounds how late a closed loop is noticed.
constexpr auto kLoopCheckInterval = std::chrono::milliseconds(200);

// g_get_user_special_dir can return null when no documents folder is configured, so the home
// folder is used instead.
std::filesystem::path starting_folder() {
  const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  return documents ? documents : g_get_home_dir();
}

// Lives on the heap from choose until on_response deletes it. It carries the chooser reference and
// the promise the worker waits on across to the main thread.
struct PendingDialog {
  GtkFileChooserNative* chooser;
  std::promise<Answer> answer;
};

// Any response other than accept, such as cancel or closing the dialog, leaves chosen empty. The
// caller then gets a successful "nothing chosen" rather than an error.
void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<PendingDialog*>(data);
  Answer chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (char* file_name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      chosen = std::filesystem::path(file_name);
      g_free(file_name);
    }
  }
  // The value is set before pending is deleted, because nothing may touch pending after the
  // delete.
  pending->answer.set_value(std::move(chosen));
  // Releases the reference that gtk_file_chooser_native_new returned, so the chooser is freed once
  // it has answered.
  g_object_unref(pending->chooser);
  delete pending;
}

// Main thread.
void open_chooser(GtkWindow* parent, const std::string& suggested_name, PendingDialog* pending) {
  pending->chooser =
      gtk_file_chooser_native_new("Export Meeting", parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
  auto* chooser = GTK_FILE_CHOOSER(pending->chooser);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_current_folder(chooser, starting_folder().c_str());
  gtk_file_chooser_set_current_name(chooser, suggested_name.c_str());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(pending->chooser), TRUE);
  g_signal_connect(pending->chooser, "response", G_CALLBACK(on_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(pending->chooser));
}

}  // namespace

GtkSaveDialog::GtkSaveDialog(std::shared_ptr<MainThread> main_thread, GtkWindow* parent)
    : main_thread_(std::move(main_thread)), parent_(parent ? GTK_WINDOW(g_object_ref(parent)) : nullptr) {}

GtkSaveDialog::~GtkSaveDialog() {
  // The unref is queued as an idle source, so it runs on the main thread even when the last owner
  // is destroyed on a worker.
  if (parent_)
    g_idle_add(
        +[](gpointer window) {
          g_object_unref(window);
          return G_SOURCE_REMOVE;
        },
        parent_);
}

std::expected<Answer, std::string> GtkSaveDialog::choose(std::string_view suggested_name) {
  // Ownership passes to the main thread: once the chooser is shown, on_response is the one that
  // deletes pending.
  auto* pending = new PendingDialog{nullptr, {}};
  auto answer = pending->answer.get_future();
  auto opened = main_thread_->call<void>(
      [parent = parent_, name = std::string(suggested_name), pending] { open_chooser(parent, name, pending); });
  // If the call never ran on the main thread, no chooser exists and no handler will delete
  // pending, so it is freed here.
  if (!opened) {
    delete pending;
    return std::unexpected(opened.error());
  }
  // Waits in slices rather than blocking on get(), because a closed event loop never answers;
  // noticing the closed loop ends the wait with kEventLoopGone.
  while (answer.wait_for(kLoopCheckInterval) != std::future_status::ready) {
    if (main_thread_->closed()) return std::unexpected(std::string(kEventLoopGone));
  }
  return answer.get();
}

std::expected<Answer, std::string> AutomationSaveDialog::choose(std::string_view suggested_name) {
  std::filesystem::path name(suggested_name);
  // Accepts only a single path component, so the result stays directly inside folder_: "a/b.wav",
  // "." and ".." are refused.
  if (name.empty() || name.has_parent_path() || name == "." || name == "..") {
    return std::unexpected(std::string("not a file name: ") + std::string(suggested_name));
  }
  return Answer(folder_ / name);
}

}  // namespace corvane::gtk
