#include "helper/task.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixinputstream.h>
#include <signal.h>

#include <optional>
#include <utility>

namespace dorvex {

namespace {
// A larger pipe lets one read take what a busy script wrote meanwhile, so fewer and
// larger pieces cross the bus.
constexpr int kPipeSize = 1 << 20;
constexpr gsize kReadSize = kPipeSize;
// How long the reply waits, after the process has ended, for the rest of its output: a
// child it left behind may keep the pipe open for good.
constexpr guint kEndOfOutputGraceMs = 500;
}  // namespace

struct Task::State : std::enable_shared_from_this<Task::State> {
  std::string launchPath;
  std::vector<std::string> arguments;
  ReadabilityHandler readabilityHandler;
  ReadGate readGate;
  TerminationHandler terminationHandler;
  std::vector<std::string> environment;
  GSubprocess* process = nullptr;
  bool outputEnded = false;
  std::optional<std::int32_t> exitStatus;
  guint graceTimer = 0;

  ~State() {
    if (process) g_object_unref(process);
  }

  // The termination handler runs once the output has been relayed, so that the reply
  // follows the last piece; or once the grace after the end has passed.
  void exited(std::int32_t status) {
    exitStatus = status;
    if (outputEnded) return finish();
    restartGrace();
  }

  void restartGrace() {
    if (graceTimer) g_source_remove(std::exchange(graceTimer, 0));
    graceTimer = g_timeout_add_full(
        G_PRIORITY_DEFAULT, kEndOfOutputGraceMs,
        +[](gpointer data) -> gboolean {
          State& self = **static_cast<std::shared_ptr<State>*>(data);
          self.graceTimer = 0;
          self.finish();
          return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<State>(shared_from_this()),
        +[](gpointer data) { delete static_cast<std::shared_ptr<State>*>(data); });
  }

  void finish() {
    if (graceTimer) g_source_remove(std::exchange(graceTimer, 0));
    if (auto handler = std::move(terminationHandler)) {
      terminationHandler = nullptr;
      handler(*exitStatus);
    }
  }

  void readNext() {
    GInputStream* pipe = g_subprocess_get_stderr_pipe(process);
    auto* keep = new std::shared_ptr<State>(shared_from_this());
    g_input_stream_read_bytes_async(
        pipe, kReadSize, G_PRIORITY_DEFAULT, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::shared_ptr<State>> self(static_cast<std::shared_ptr<State>*>(data));
          g_autoptr(GError) error = nullptr;
          g_autoptr(GBytes) bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
          gsize size = 0;
          const char* data_ = bytes ? static_cast<const char*>(g_bytes_get_data(bytes, &size)) : nullptr;
          (*self)->deliver(std::string_view(data_ ? data_ : "", size), size == 0);
        },
        keep);
  }

  void deliver(std::string_view piece, bool endOfStream) {
    if (readabilityHandler) readabilityHandler(piece);
    if (endOfStream) {
      outputEnded = true;
      if (exitStatus) finish();
      return;
    }
    if (exitStatus) restartGrace();
    if (!readGate) {
      readNext();
      return;
    }
    std::weak_ptr<State> weak = weak_from_this();
    readGate([weak] {
      if (auto self = weak.lock()) self->readNext();
    });
  }
};

std::shared_ptr<Task> Task::create(std::string launchPath, std::vector<std::string> arguments) {
  auto state = std::make_shared<State>();
  state->launchPath = std::move(launchPath);
  state->arguments = std::move(arguments);
  return std::shared_ptr<Task>(new Task(std::move(state)));
}

Task::~Task() = default;

void Task::setReadabilityHandler(ReadabilityHandler handler) { state_->readabilityHandler = std::move(handler); }
void Task::setReadGate(ReadGate gate) { state_->readGate = std::move(gate); }
void Task::setTerminationHandler(TerminationHandler handler) { state_->terminationHandler = std::move(handler); }
void Task::setEnvironment(std::vector<std::string> environment) { state_->environment = std::move(environment); }

bool Task::launch(std::string* whyNot) {
  if (state_->process) return false;
  std::vector<const char*> argv;
  argv.push_back(state_->launchPath.c_str());
  for (const std::string& argument : state_->arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  std::vector<const char*> envp;
  for (const std::string& entry : state_->environment) envp.push_back(entry.c_str());
  envp.push_back(nullptr);

  g_autoptr(GError) error = nullptr;
  g_autoptr(GSubprocessLauncher) launcher =
      g_subprocess_launcher_new(GSubprocessFlags(G_SUBPROCESS_FLAGS_STDIN_INHERIT | G_SUBPROCESS_FLAGS_STDERR_PIPE));
  // Never the process's live environment: another thread may be changing it.
  g_subprocess_launcher_set_environ(launcher, const_cast<gchar**>(envp.data()));
  state_->process = g_subprocess_launcher_spawnv(launcher, argv.data(), &error);
  if (!state_->process) {
    if (whyNot) *whyNot = error ? error->message : "unknown error";
    return false;
  }
  GInputStream* pipe = g_subprocess_get_stderr_pipe(state_->process);
  if (G_IS_UNIX_INPUT_STREAM(pipe))
    ::fcntl(g_unix_input_stream_get_fd(G_UNIX_INPUT_STREAM(pipe)), F_SETPIPE_SZ, kPipeSize);
  // The reading and the wait each keep the state alive until they are done.
  state_->readNext();
  auto* keep = new std::shared_ptr<State>(state_);
  g_subprocess_wait_async(
      state_->process, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<State>> self(static_cast<std::shared_ptr<State>*>(data));
        GSubprocess* process = G_SUBPROCESS(source);
        g_subprocess_wait_finish(process, result, nullptr);
        std::int32_t status = 0;
        if (g_subprocess_get_if_exited(process))
          status = g_subprocess_get_exit_status(process);
        else if (g_subprocess_get_if_signaled(process))
          status = g_subprocess_get_term_sig(process);
        (*self)->exited(status);
      },
      keep);
  return true;
}

void Task::terminate() {
  // GSubprocess sends nothing once the process has been reaped, so an ended task is safe.
  if (state_->process) g_subprocess_send_signal(state_->process, SIGTERM);
}

bool isValidUtf8(std::string_view bytes) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == 0) return false;
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t length;
    char32_t code;
    if (c >= 0xC2 && c <= 0xDF)
      length = 2, code = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF)
      length = 3, code = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4)
      length = 4, code = c & 0x07;
    else
      return false;
    if (i + length > n) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF))
      return false;
    i += length;
  }
  return true;
}

}  // namespace dorvex
