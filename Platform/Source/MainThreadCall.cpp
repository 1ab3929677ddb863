// MainThreadCall: the queue of closures bound for the GTK main loop.

#include "Platform/Source/MainThreadCall.hpp"

#include <glib.h>

#include <deque>

namespace Platform::MainThread {

// The queue is drained by one idle source at a time, so closures run in the order
// they were posted.
struct Poster::State {
  std::mutex Mutex;
  std::deque<std::function<void()>> Queue;  // Guarded by Mutex.
  bool Running = false;                     // Guarded by Mutex.
  bool Scheduled = false;                   // Guarded by Mutex.
};

namespace {

gboolean Drain(gpointer data) {
  auto* state = static_cast<std::shared_ptr<Poster::State>*>(data);
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock((*state)->Mutex);
    batch.swap((*state)->Queue);
    (*state)->Scheduled = false;
  }
  for (auto& task : batch) task();
  return G_SOURCE_REMOVE;
}

void Release(gpointer data) { delete static_cast<std::shared_ptr<Poster::State>*>(data); }

}  // namespace

void Poster::Start() {
  if (!state_) state_ = std::make_shared<State>();
  std::lock_guard lock(state_->Mutex);
  state_->Running = true;
}

void Poster::Stop() {
  if (!state_) return;
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(state_->Mutex);
    state_->Running = false;
    dropped.swap(state_->Queue);
  }
  // Destroying the closures closes their one-shot replies outside the lock.
}

Shell::ShellResult<void> Poster::Post(std::function<void()> task) {
  if (!state_) return Shell::ShellFail("The window event loop has stopped.");
  bool schedule = false;
  {
    std::lock_guard lock(state_->Mutex);
    if (!state_->Running) return Shell::ShellFail("The window event loop has stopped.");
    state_->Queue.push_back(std::move(task));
    schedule = !state_->Scheduled;
    state_->Scheduled = true;
  }
  if (schedule) {
    g_idle_add_full(G_PRIORITY_DEFAULT, Drain, new std::shared_ptr<State>(state_), Release);
  }
  return {};
}

}  // namespace Platform::MainThread
