/*
 * Runs C++ closures on GLib's loops: as sources on the main thread's context, as a task on a
 * worker, or on a LoopThread's own context. CallbackData moves each closure to the heap and passes
 * it as user data; a destroy notify frees it, except for a pipe read, whose callback takes
 * ownership itself. Sources attached to the null context are GLib's default ones and fire only
 * while that context is iterated, which the runMainLoop functions do.
 */
#include "platform/system/main_loop.hpp"

#include <gio/gio.h>
#include <gio/gunixinputstream.h>

#include <future>
#include <utility>

#include "platform/system/callback_data.hpp"

namespace dorvex::platform {
namespace {

using Job = std::function<void()>;

// Borrows the job instead of reclaiming it, because the source's destroy notify frees it.
// Returning G_SOURCE_REMOVE destroys the source, which is what turns pending() false.
gboolean runOnce(gpointer data) {
  CallbackData<Job>::of(data)();
  return G_SOURCE_REMOVE;
}

// Attaches `source` to the main thread's context, with `job` as its one callback.
GSource* attachToMainThread(GSource* source, Job job) {
  g_source_set_callback(source, runOnce, CallbackData<Job>::hand(std::move(job)), CallbackData<Job>::release);
  g_source_attach(source, nullptr);
  return source;
}

}  // namespace

LoopSource& LoopSource::operator=(LoopSource&& other) noexcept {
  if (this != &other) {
    // The old registration must end before its pointer is overwritten, or its callback could still
    // fire with no handle left to stop it.
    cancel();
    source_ = std::exchange(other.source_, nullptr);
  }
  return *this;
}

void LoopSource::cancel() {
  // Clearing the member first makes a second cancel do nothing. Destroying detaches the source;
  // the unref alone would not, since the context holds a reference too.
  if (GSource* source = std::exchange(source_, nullptr)) {
    g_source_destroy(source);
    g_source_unref(source);
  }
}

bool LoopSource::pending() const { return source_ && !g_source_is_destroyed(source_); }

LoopSource runAfter(std::chrono::milliseconds delay, std::function<void()> fire, LoopPriority priority) {
  GSource* source = g_timeout_source_new(static_cast<guint>(delay.count()));
  g_source_set_priority(source, priority == LoopPriority::Low ? G_PRIORITY_LOW : G_PRIORITY_DEFAULT);
  return LoopSource(attachToMainThread(source, std::move(fire)));
}

LoopSource watchChild(pid_t pid, std::function<void(int waitStatus)> exited) {
  using Exited = std::function<void(int)>;
  GSource* source = g_child_watch_source_new(pid);
  // A child watch passes pid and status before the user data, so runOnce does not fit. The status
  // is the raw wait status: exit code 3 arrives as 768.
  g_source_set_callback(
      source, G_SOURCE_FUNC(+[](GPid, gint waitStatus, gpointer data) { CallbackData<Exited>::of(data)(waitStatus); }),
      CallbackData<Exited>::hand(std::move(exited)), CallbackData<Exited>::release);
  g_source_attach(source, nullptr);
  return LoopSource(source);
}

PipeReader::PipeReader(UniqueFd pipe, std::size_t pieceSize)
    : stream_(g_unix_input_stream_new(pipe.release(), TRUE)), pieceSize_(pieceSize) {}

// A read in flight holds its own reference to the stream, so its callback can still run after
// this; what it captures must allow for that.
PipeReader::~PipeReader() { g_object_unref(stream_); }

void PipeReader::read(Piece done) {
  g_input_stream_read_bytes_async(
      stream_, pieceSize_, G_PRIORITY_DEFAULT, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        // An async callback has no destroy notify, so the closure is freed here. The bytes are
        // freed here too: the view passed on is valid only during the call.
        const std::unique_ptr<Piece> done = CallbackData<Piece>::reclaim(data);
        g_autoptr(GError) error = nullptr;
        g_autoptr(GBytes) bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
        gsize size = 0;
        const char* at = bytes ? static_cast<const char*>(g_bytes_get_data(bytes, &size)) : nullptr;
        (*done)(std::string_view(at ? at : "", size));
      },
      CallbackData<Piece>::hand(std::move(done)));
}

void postToMainThread(std::function<void()> job) {
  GSource* source = g_idle_source_new();
  // Idle sources start at a lower priority, where ready timers and reads would keep overtaking
  // posted jobs.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  // Nothing cancels a posted job: the context keeps the source until it has run.
  g_source_unref(attachToMainThread(source, std::move(job)));
}

void runOffMainThread(std::function<void()> work, std::function<void()> done) {
  struct Jobs {
    Job work;
    Job done;
  };
  // The task calls back in the context that is the caller's thread default at this point, so
  // `done` reaches the main thread only if this is called there.
  GTask* task = g_task_new(
      nullptr, nullptr,
      +[](GObject*, GAsyncResult* result, gpointer) {
        Jobs& jobs = CallbackData<Jobs>::of(g_task_get_task_data(G_TASK(result)));
        if (jobs.done) jobs.done();
        // The jobs may be freed on the worker, by the task's last reference.
        handOff(&jobs);
      },
      nullptr);
  g_task_set_task_data(task, CallbackData<Jobs>::hand({std::move(work), std::move(done)}), CallbackData<Jobs>::release);
  g_task_run_in_thread(
      task, +[](GTask* self, gpointer, gpointer data, GCancellable*) {
        CallbackData<Jobs>::of(data).work();
        // Must come before the return below, after which the main thread may already be using the
        // jobs.
        handOff(data);
        g_task_return_boolean(self, TRUE);
      });
  g_object_unref(task);
}

void runMainLoop() {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
}

void runMainLoopUntil(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& done) {
  // Rounded up so that the timer cannot fire before the deadline: 0.4 ms left becomes 1 ms, not 0.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if ((done && done()) || left.count() <= 0) return;
  bool fired = false;
  // The timer also wakes the blocking iteration below, which could otherwise sleep past the
  // deadline.
  const LoopSource timer = runAfter(left, [&fired] { fired = true; });
  while (!fired && !(done && done())) g_main_context_iteration(nullptr, TRUE);
}

void runMainLoopPending() {
  // The cap returns control to the caller even if sources keep becoming ready.
  for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); ++i) {}
}

LoopThread::LoopThread() : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
  // References of its own: a thread left to end by itself outlives this object.
  thread_ = std::thread([context = g_main_context_ref(context_), loop = g_main_loop_ref(loop_)] {
    // Makes GLib async calls started on this thread deliver their callbacks here instead of on the
    // main thread.
    g_main_context_push_thread_default(context);
    g_main_loop_run(loop);
    g_main_context_pop_thread_default(context);
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  });
}

LoopThread::~LoopThread() {
  // As a job, so that it finds the loop running whenever it comes.
  post([loop = loop_] { g_main_loop_quit(loop); });
  // A thread cannot join itself, which happens when a job drops the last owner.
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
  } else {
    thread_.join();
  }
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

void LoopThread::post(std::function<void()> job) {
  g_main_context_invoke_full(context_, G_PRIORITY_DEFAULT, runOnce, CallbackData<Job>::hand(std::move(job)),
                             CallbackData<Job>::release);
}

void LoopThread::postAndWait(std::function<void()> job) {
  // Queuing here would deadlock: the waiting thread is the one that has to run the job.
  if (g_main_context_is_owner(context_)) {
    job();
    return;
  }
  std::promise<void> done;
  post([&] {
    job();
    done.set_value();
  });
  done.get_future().wait();
}

}  // namespace dorvex::platform
