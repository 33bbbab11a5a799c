#include "platform/linux/gtk/main_thread.h"

#include <glib.h>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace corvane::gtk {

namespace {

struct Invocation {
  std::weak_ptr<MainThread> owner;
  std::function<void()> work;
};

// GLib hands the invocation over with locks ThreadSanitizer cannot see; say so,
// or every posted closure would look like a race with the thread that made it.
void handing_over(Invocation* invocation) {
#if defined(__SANITIZE_THREAD__)
  __tsan_release(invocation);
#else
  (void)invocation;
#endif
}

void taking_over(Invocation* invocation) {
#if defined(__SANITIZE_THREAD__)
  __tsan_acquire(invocation);
#else
  (void)invocation;
#endif
}

gboolean run_invocation(gpointer data) {
  auto* invocation = static_cast<Invocation*>(data);
  taking_over(invocation);
  if (auto owner = invocation->owner.lock(); owner && !owner->closed()) invocation->work();
  return G_SOURCE_REMOVE;
}

void free_invocation(gpointer data) { delete static_cast<Invocation*>(data); }

// Always queued, never run inline (even on the main thread), so that work
// posted in order runs in order: events reach the page as they were emitted.
void invoke_on_default_context(std::weak_ptr<MainThread> owner, std::function<void()> work) {
  auto* invocation = new Invocation{std::move(owner), std::move(work)};
  handing_over(invocation);
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_invocation, invocation, free_invocation);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

}  // namespace

MainThread::MainThread() : main_id_(std::this_thread::get_id()) {}

void MainThread::post(std::function<void()> work) {
  if (closed()) return;
  invoke_on_default_context(weak_from_this(), std::move(work));
}

bool MainThread::run_and_wait(std::function<void()> work) {
  auto pending = std::make_shared<Pending>();
  pending->work = std::move(work);
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
  }
  auto self = shared_from_this();
  invoke_on_default_context(self, [self, pending] { self->finish(*pending); });
  std::unique_lock lock(mutex_);
  finished_.wait(lock, [&] { return pending->done || closed_; });
  return pending->done;
}

void MainThread::finish(Pending& pending) {
  pending.work();
  std::lock_guard lock(mutex_);
  pending.done = true;
  finished_.notify_all();
}

void MainThread::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  finished_.notify_all();
}

bool MainThread::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

}  // namespace corvane::gtk
