#include "shell/gtk/main_thread.h"

#include <glib-unix.h>
#include <glib.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <stdexcept>

#include "util/error.h"

namespace corvane::gtk {

// Posted work waits in one queue of our own, guarded by our own mutex; the
// posting thread only writes to an eventfd that the main loop watches. So
// posters never touch GLib's data, work runs in the order it was posted, and
// every hand-over goes through a lock that race checkers can see.
struct MainThread::Mailbox {
  mutable std::mutex mutex;
  std::condition_variable finished;
  std::deque<std::function<void()>> queue;
  bool closed = false;
  bool wake_pending = false;
  int wake_fd = -1;

  ~Mailbox() {
    if (wake_fd >= 0) ::close(wake_fd);
  }

  // Called with `mutex` held.
  void wake_main_loop() {
    if (wake_pending) return;
    wake_pending = true;
    const std::uint64_t one = 1;
    while (::write(wake_fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
  }

  void run_queued() {
    std::uint64_t count = 0;
    while (::read(wake_fd, &count, sizeof count) < 0 && errno == EINTR) {
    }
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard lock(mutex);
      wake_pending = false;
      batch.swap(queue);
    }
    for (auto& work : batch) {
      if (is_closed()) return;
      work();
    }
  }

  bool is_closed() const {
    std::lock_guard lock(mutex);
    return closed;
  }
};

namespace {

gboolean on_wake(gint /*fd*/, GIOCondition /*condition*/, gpointer data) {
  (*static_cast<std::shared_ptr<MainThread::Mailbox>*>(data))->run_queued();
  return G_SOURCE_CONTINUE;
}

void release_mailbox(gpointer data) { delete static_cast<std::shared_ptr<MainThread::Mailbox>*>(data); }

}  // namespace

MainThread::MainThread() : main_id_(std::this_thread::get_id()), mailbox_(std::make_shared<Mailbox>()) {
  mailbox_->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (mailbox_->wake_fd < 0)
    throw std::runtime_error("cannot create the main thread's wake-up: " + os_error_text(errno));
  watch_id_ = g_unix_fd_add_full(G_PRIORITY_DEFAULT, mailbox_->wake_fd, G_IO_IN, on_wake,
                                 new std::shared_ptr<Mailbox>(mailbox_), release_mailbox);
}

MainThread::~MainThread() {
  close();
  g_source_remove(watch_id_);
}

void MainThread::post(std::function<void()> work) {
  std::lock_guard lock(mailbox_->mutex);
  if (mailbox_->closed) return;
  // Always queued, never run inline (even on the main thread), so that work
  // posted in order runs in order: events reach the page as they were emitted.
  mailbox_->queue.push_back(std::move(work));
  mailbox_->wake_main_loop();
}

bool MainThread::run_and_wait(std::function<void()> work) {
  auto done = std::make_shared<bool>(false);
  std::unique_lock lock(mailbox_->mutex);
  if (mailbox_->closed) return false;
  mailbox_->queue.push_back([mailbox = mailbox_, done, work = std::move(work)] {
    work();
    std::lock_guard finished_lock(mailbox->mutex);
    *done = true;
    mailbox->finished.notify_all();
  });
  mailbox_->wake_main_loop();
  mailbox_->finished.wait(lock, [&] { return *done || mailbox_->closed; });
  return *done;
}

void MainThread::close() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mailbox_->mutex);
    mailbox_->closed = true;
    dropped.swap(mailbox_->queue);
    mailbox_->finished.notify_all();
  }
}

bool MainThread::closed() const { return mailbox_->is_closed(); }

}  // namespace corvane::gtk
