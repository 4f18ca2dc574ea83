/*
 * Serves one helper object on the system bus and treats the unique name of each sender as a
 * connection of its own. A call arrives in onMethodCall, handleCall finds or creates the sender's
 * entry, and BusConnection::serve passes it to the exported object, whose answer travels back
 * through a Reply. Text for a client goes the other way through RemoteApp, which shares one
 * SendPacing with the listener, so the byte count covers all clients together. A connection must
 * be resumed and have an exported object before it is served. The last functions run work on a
 * GLib worker thread or iterate the main context for a limited time.
 */
#include "platform/bus_listener.hpp"

#include <gio/gio.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/bus_interface.hpp"
#include "platform/thread_handoff.hpp"

namespace dorvex::platform {

// Relayed text queued on the helper's one bus connection. Past the soft bound the
// relay waits for the queue to drain; past the hard bound pieces are dropped.
struct SendPacing {
  static constexpr std::size_t kSoftBound = 4u << 20;
  static constexpr std::size_t kHardBound = 16u << 20;
  static constexpr unsigned kMaxWaitMs = 2000;

  std::mutex lock;
  // Bytes of text accepted since the last completed flush. Individual sends never lower it; the
  // flush callback in paceSends sets it back to zero.
  std::size_t queued = 0;
  // True from the start of a flush until its callback, even after the timeout has fired, so that
  // two flushes never overlap.
  bool flushing = false;
  bool stalled = false;  // the last flush outlasted kMaxWaitMs
  guint timeout = 0;
  std::vector<std::function<void()>> waiting;

  // The caller must hold the lock. The callbacks are handed out rather than run here, because they
  // have to run after the lock is released.
  std::vector<std::function<void()>> takeWaiting() {
    std::vector<std::function<void()>> out;
    out.swap(waiting);
    return out;
  }
};

namespace {

constexpr const char* kAccessDenied = "org.freedesktop.DBus.Error.AccessDenied";

// A pending reply, sent at most once; dropped without an answer if never used.
class Reply {
 public:
  explicit Reply(GDBusMethodInvocation* invocation) : invocation_(invocation) {}
  // Sending consumes the reference to the invocation, so only one that was never answered is still
  // held here. Releasing it sends nothing to the caller.
  ~Reply() {
    if (GDBusMethodInvocation* left = invocation_.exchange(nullptr)) g_object_unref(left);
  }
  void send(GVariant* value) {
    if (GDBusMethodInvocation* invocation = invocation_.exchange(nullptr)) {
      g_dbus_method_invocation_return_value(invocation, value);
    } else {
      // The value normally arrives with a floating reference. Sinking it and then dropping it
      // frees the value of a second send, which no invocation will consume.
      g_variant_unref(g_variant_ref_sink(value));
    }
  }

 private:
  std::atomic<GDBusMethodInvocation*> invocation_;
};

class RemoteApp final : public AppProtocol {
 public:
  // Takes its own reference on the bus and shares the pacing state, so a proxy stays usable after
  // the listener has released both.
  RemoteApp(GDBusConnection* bus, std::string destination, std::string launcherIdentifier,
            std::shared_ptr<SendPacing> pacing)
      : bus_(G_DBUS_CONNECTION(g_object_ref(bus))),
        destination_(std::move(destination)),
        path_(bus::appObjectPath(launcherIdentifier)),
        interface_(bus::appInterfaceName(launcherIdentifier)),
        pacing_(std::move(pacing)) {}
  ~RemoteApp() override { g_object_unref(bus_); }

  void logWithStdOut(std::string text) override { send(bus::kLogWithStdOut, text); }
  void logWithStdErr(std::string text) override { send(bus::kLogWithStdErr, text); }

 private:
  void send(std::string_view member, const std::string& text) {
    // GLib requires a valid interface name to build the message. Without one, for example before
    // the launcher identifier is set, the text is dropped before it is counted.
    if (interface_.empty() || !g_dbus_is_interface_name(interface_.c_str())) return;
    {
      std::lock_guard guard(pacing_->lock);
      // A piece that lands exactly on the bound still goes: with 16,777,000 bytes queued, 216 more
      // make 16,777,216 and pass, while 217 are dropped whole. Check and addition share one lock,
      // so concurrent senders cannot pass the bound together.
      if (pacing_->queued + text.size() > SendPacing::kHardBound) return;
      pacing_->queued += text.size();
    }
    const std::string name(member);
    g_autoptr(GDBusMessage) message =
        g_dbus_message_new_method_call(destination_.c_str(), path_.c_str(), interface_.c_str(), name.c_str());
    g_dbus_message_set_body(message, g_variant_new("(s)", text.c_str()));
    g_dbus_message_set_flags(
        message, GDBusMessageFlags(G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED | G_DBUS_MESSAGE_FLAGS_NO_AUTO_START));
    g_dbus_connection_send_message(bus_, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
  }

  GDBusConnection* bus_;
  std::string destination_;
  std::string path_;
  std::string interface_;
  std::shared_ptr<SendPacing> pacing_;
};

// The signal subscription and the NameHasOwner call each get their own copy, because each frees
// its copy at a different time.
struct NameWatch {
  BusListener* listener;
  std::string name;
};

thread_local std::shared_ptr<BusConnection> tCurrentConnection;

// Restores the previous connection instead of clearing it, since a call being served may iterate
// the main context and dispatch another call inside itself.
class CurrentConnectionScope {
 public:
  explicit CurrentConnectionScope(std::shared_ptr<BusConnection> connection)
      : previous_(std::exchange(tCurrentConnection, std::move(connection))) {}
  ~CurrentConnectionScope() { tCurrentConnection = std::move(previous_); }

 private:
  std::shared_ptr<BusConnection> previous_;
};

}  // namespace

// ---- BusConnection

BusConnection::BusConnection(BusListener& listener, std::string uniqueName)
    : listener_(listener), uniqueName_(std::move(uniqueName)) {}

BusConnection::~BusConnection() = default;

// Only a successful lookup is kept; a failed one is tried again at the next call. After
// invalidation a token already held is still returned, but no new lookup is made.
std::optional<AuditToken> BusConnection::auditToken() {
  if (auditToken_) return auditToken_;
  if (!invalidated_ && listener_.bus_) auditToken_ = auditTokenForSender(listener_.bus_, uniqueName_);
  return auditToken_;
}

void BusConnection::resume() { resumed_ = true; }

std::shared_ptr<AppProtocol> BusConnection::remoteObjectProxy() {
  return std::make_shared<RemoteApp>(listener_.bus_, uniqueName_, launcherIdentifier_, listener_.pacing_);
}

// The flag is set before the handler runs, so a handler that leads back here returns at once.
// Moving the handler out also releases what it captured as soon as it has run.
void BusConnection::invalidate() {
  if (std::exchange(invalidated_, true)) return;
  if (auto handler = std::move(invalidationHandler_)) handler();
}

// Each path must use up the invocation exactly once: an error return consumes it, the one-way
// members unref it, and the others give it to a Reply.
void BusConnection::serve(GDBusMethodInvocation* invocation, const char* member, GVariant* parameters) {
  if (!resumed_ || !exportedObject_) {
    g_dbus_method_invocation_return_dbus_error(invocation, kAccessDenied, "The connection is not open.");
    return;
  }
  const std::string_view name(member);
  if (name == bus::kQuit || name == bus::kKillTask) {
    // One-way: whatever the caller's flags say, no answer is sent.
    g_object_unref(invocation);
    if (name == bus::kQuit)
      exportedObject_->quit();
    else
      exportedObject_->killTask();
    return;
  }
  if (name != bus::kGetVersion && name != bus::kExecuteIrlFile && name != bus::kExecuteIrlFileWithAuthData) {
    // The interface description lets nothing else through.
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", member);
    return;
  }
  // Shared because the callback holding it may be copied and may run after this call has returned.
  // If the last copy goes away unused, the invocation is released without an answer.
  auto reply = std::make_shared<Reply>(invocation);
  if (name == bus::kGetVersion) {
    exportedObject_->getVersion([reply](std::string version) { reply->send(g_variant_new("(s)", version.c_str())); });
    return;
  }
  auto sendStatus = [reply](std::int32_t status) { reply->send(g_variant_new("(i)", status)); };
  const char *path = nullptr, *homeDir = nullptr, *user = nullptr;
  if (name == bus::kExecuteIrlFile) {
    // The & formats borrow the strings from the parameters: nothing is freed here, and the
    // pointers last only as long as the parameters do.
    g_variant_get(parameters, "(&s&s&s)", &path, &homeDir, &user);
    exportedObject_->executeIrlFile(path, homeDir, user, sendStatus);
    return;
  }
  g_autoptr(GVariant) data = nullptr;
  g_variant_get(parameters, "(&s&s&s@ay)", &path, &homeDir, &user, &data);
  std::optional<std::vector<std::uint8_t>> authData;
  gsize size = 0;
  const auto* bytes = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(data, &size, 1));
  // Copies the bytes, since the array belongs to the variant released at the end of this function.
  // An empty array is passed on as no value at all: 32 bytes give a vector of 32, 0 bytes give
  // nullopt.
  if (size > 0) authData.emplace(bytes, bytes + size);
  exportedObject_->executeIrlFile(path, homeDir, user, std::move(authData), sendStatus);
}

// ---- BusListener

BusListener::BusListener(std::string serviceName)
    : serviceName_(std::move(serviceName)),
      cancellable_(g_cancellable_new()),
      pacing_(std::make_shared<SendPacing>()) {}

// The order matters: invalidate() still needs the bus, the cancelled call must not reach a dead
// listener, and the subscriptions must go before the bus reference. Connections still in the map
// are released without running their invalidation handlers.
BusListener::~BusListener() {
  invalidate();
  g_cancellable_cancel(cancellable_);
  g_object_unref(cancellable_);
  {
    std::lock_guard guard(pacing_->lock);
    // The timeout holds a plain pointer to the pacing state, so it must not outlive the reference
    // held here.
    if (pacing_->timeout) g_source_remove(std::exchange(pacing_->timeout, 0));
  }
  for (auto& [name, sender] : senders_) {
    if (sender.watch && bus_) g_dbus_connection_signal_unsubscribe(bus_, sender.watch);
  }
  senders_.clear();
  if (exeMonitor_) g_object_unref(exeMonitor_);
  if (bus_) g_object_unref(bus_);
}

void BusListener::onMethodCall(GDBusConnection*, const char* sender, const char*, const char*, const char* member,
                               GVariant* parameters, GDBusMethodInvocation* invocation, void* self) {
  static_cast<BusListener*>(self)->handleCall(sender, member, parameters, invocation);
}

void BusListener::handleCall(const char* sender, const char* member, GVariant* parameters,
                             GDBusMethodInvocation* invocation) {
  if (!sender) {
    g_dbus_method_invocation_return_dbus_error(invocation, kAccessDenied, "The sender is unknown.");
    return;
  }
  auto it = senders_.find(std::string_view(sender));
  if (it == senders_.end()) {
    auto connection = std::make_shared<BusConnection>(*this, sender);
    // Without a delegate every new sender is refused. The delegate is asked before the sender is
    // in the map, so the connection is not yet registered while it decides.
    const bool accepted = delegate_ && delegate_->shouldAcceptNewConnection(*this, connection);
    it = senders_.emplace(sender, Sender{accepted ? connection : nullptr, 0}).first;
    // Refused senders are watched too, so that they are forgotten once gone.
    it->second.watch = watchName(sender);
  }
  if (!it->second.connection) {
    g_dbus_method_invocation_return_dbus_error(invocation, kAccessDenied, "The connection was refused.");
    return;
  }
  auto connection = it->second.connection;  // serving may invalidate it
  CurrentConnectionScope scope(connection);
  connection->serve(invocation, member, parameters);
}

unsigned BusListener::watchName(const std::string& name) {
  auto onOwnerChanged = [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                           gpointer data) {
    auto* watch = static_cast<NameWatch*>(data);
    const char *changed = nullptr, *oldOwner = nullptr, *newOwner = nullptr;
    g_variant_get(parameters, "(&s&s&s)", &changed, &oldOwner, &newOwner);
    // The signal carries the name, its old owner and its new owner. For a client that leaves,
    // these are for example ":1.42", ":1.42" and "": the empty new owner marks the disappearance.
    if (newOwner[0] == '\0' && watch->name == changed) watch->listener->forget(watch->name);
  };
  const unsigned id = g_dbus_connection_signal_subscribe(
      bus_, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus", name.c_str(),
      G_DBUS_SIGNAL_FLAGS_NONE, onOwnerChanged, new NameWatch{this, name},
      [](gpointer data) { delete static_cast<NameWatch*>(data); });

  // The match and this call are handled by the bus in order: if the name still has an
  // owner now, its disappearance will be signalled; if not, no signal will ever come.
  auto onHasOwner = [](GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<NameWatch> watch(static_cast<NameWatch*>(data));
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    gboolean hasOwner = FALSE;
    if (reply) g_variant_get(reply, "(b)", &hasOwner);
    // The destructor cancels this call, and the callback may then run after the listener is gone,
    // so this test must come before any use of the listener. Any other error counts as no owner,
    // and the sender is forgotten.
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
    if (!hasOwner) watch->listener->forget(watch->name);
  };
  g_dbus_connection_call(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                         g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1,
                         cancellable_, onHasOwner, new NameWatch{this, name});
  return id;
}

// Both the signal and the NameHasOwner answer can report the same name; the second finds no entry
// and returns. The entry leaves the map before the invalidation handler runs, so the handler sees
// the sender as already gone. The name may belong to the subscription's data, so it is not read
// after the unsubscribe.
void BusListener::forget(const std::string& name) {
  auto it = senders_.find(name);
  if (it == senders_.end()) return;
  Sender sender = std::move(it->second);
  senders_.erase(it);
  if (sender.watch) g_dbus_connection_signal_unsubscribe(bus_, sender.watch);
  if (sender.connection) sender.connection->invalidate();
}

// Returns true once the name has been requested, not once it is owned: a refusal arrives later
// through the name-lost callback. After a false return the members set so far stay in place, and
// the destructor releases them.
bool BusListener::resume() {
  g_autoptr(GError) error = nullptr;
  bus_ = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  if (!bus_) {
    syslog(LOG_ERR, "Cannot connect to the system bus: %s", error->message);
    return false;
  }
  // A closed bus connection must end the helper, not the process from under it.
  g_dbus_connection_set_exit_on_close(bus_, FALSE);
  g_signal_connect(bus_, "closed", G_CALLBACK(+[](GDBusConnection*, gboolean, GError*, gpointer self) {
                     static_cast<BusListener*>(self)->end();
                   }),
                   this);

  const std::string xml = bus::helperIntrospectionXml(serviceName_);
  g_autoptr(GDBusNodeInfo) info = g_dbus_node_info_new_for_xml(xml.c_str(), &error);
  if (!info) {
    syslog(LOG_ERR, "Cannot describe the helper interface: %s", error->message);
    return false;
  }
  static const GDBusInterfaceVTable vtable = {onMethodCall, nullptr, nullptr, {}};
  // Exported before the name is owned: the bus hands over the activating call at once.
  registration_ = g_dbus_connection_register_object(bus_, bus::helperObjectPath(serviceName_).c_str(),
                                                    info->interfaces[0], &vtable, this, nullptr, &error);
  if (!registration_) {
    syslog(LOG_ERR, "Cannot export the helper object: %s", error->message);
    return false;
  }
  // With DO_NOT_QUEUE, a name that another process holds is reported as lost at once instead of
  // leaving this process waiting in line for it.
  ownerId_ = g_bus_own_name_on_connection(
      bus_, bus::helperBusName(serviceName_).c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, nullptr,
      +[](GDBusConnection*, const char* name, gpointer self) {
        syslog(LOG_NOTICE, "The bus name %s is not ours; ending", name);
        static_cast<BusListener*>(self)->end();
      },
      this, nullptr);
  watchOwnExecutable();
  return true;
}

// Remembers device and inode of the running file, which /proc/self/exe reaches even after the path
// has been given to another file. If any step fails, the helper runs on without this watch.
void BusListener::watchOwnExecutable() {
  struct stat own {};
  if (::stat("/proc/self/exe", &own) != 0) return;
  g_autofree char* path = g_file_read_link("/proc/self/exe", nullptr);
  if (!path) return;
  g_autoptr(GFile) file = g_file_new_for_path(path);
  exeMonitor_ = g_file_monitor_file(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
  if (!exeMonitor_) return;
  struct Identity {
    BusListener* listener;
    std::string path;
    dev_t device;
    ino_t inode;
  };
  auto onChanged = +[](GFileMonitor*, GFile*, GFile*, GFileMonitorEvent, gpointer data) {
    auto* identity = static_cast<Identity*>(data);
    struct stat now {};
    // Events that leave the same inode at the path, such as a change of mode or a rewrite in
    // place, are ignored. A rename over the path or a removal ends the helper.
    if (::stat(identity->path.c_str(), &now) == 0 && now.st_dev == identity->device && now.st_ino == identity->inode)
      return;
    syslog(LOG_NOTICE, "The helper executable %s was replaced; ending", identity->path.c_str());
    identity->listener->end();
  };
  g_signal_connect_data(
      exeMonitor_, "changed", G_CALLBACK(onChanged), new Identity{this, path, own.st_dev, own.st_ino},
      +[](gpointer data, GClosure*) { delete static_cast<Identity*>(data); }, GConnectFlags(0));
}

// Several events can lead here, but the handler runs only for the first. Nothing is torn down at
// this point; that is left to invalidate() and the destructor.
void BusListener::end() {
  if (std::exchange(ended_, true)) return;
  if (endHandler_) endHandler_();
}

void BusListener::releaseName() {
  if (ownerId_) g_bus_unown_name(std::exchange(ownerId_, 0));
}

void BusListener::invalidate() {
  if (!bus_) return;
  // The name goes first so that new callers are no longer sent here, and the object stays exported
  // while the queued calls are served. The limit of 1000 iterations keeps a steady stream of
  // events from holding up the shutdown.
  releaseName();
  // Calls the bus routed to us before the release are queued here: serve them.
  for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); ++i) {}
  if (registration_) g_dbus_connection_unregister_object(bus_, std::exchange(registration_, 0));
  if (exeMonitor_) g_file_monitor_cancel(exeMonitor_);
  // Replies and relayed text already queued go out, within a bound.
  bool flushed = false;
  g_dbus_connection_flush(
      bus_, nullptr, +[](GObject*, GAsyncResult*, gpointer done) { *static_cast<bool*>(done) = true; }, &flushed);
  runRunLoopUntil(flushed, std::chrono::steady_clock::now() + std::chrono::seconds(2));
}

void BusListener::paceSends(std::function<void()> next) {
  std::unique_lock guard(pacing_->lock);
  if (pacing_->queued < SendPacing::kSoftBound || pacing_->stalled || !bus_) {
    // The callback may send text, and RemoteApp::send takes this same mutex, which is not
    // recursive: calling it under the lock would deadlock.
    guard.unlock();
    next();
    return;
  }
  // From 4,194,304 queued bytes on, the callback waits; at 4,194,303 it would have run at once.
  // Waiting callbacks later resume in the order they came, and those that arrive during a flush
  // join it.
  pacing_->waiting.push_back(std::move(next));
  if (pacing_->flushing) return;
  pacing_->flushing = true;
  // Keeps the pacing state alive until the flush callback has run, even if the listener is
  // destroyed before that.
  auto* keep = new std::shared_ptr<SendPacing>(pacing_);
  g_dbus_connection_flush(
      bus_, nullptr,
      +[](GObject*, GAsyncResult*, gpointer data) {
        std::unique_ptr<std::shared_ptr<SendPacing>> pacing(static_cast<std::shared_ptr<SendPacing>*>(data));
        std::vector<std::function<void()>> resume;
        {
          std::lock_guard guard((*pacing)->lock);
          (*pacing)->queued = 0;
          (*pacing)->flushing = false;
          (*pacing)->stalled = false;
          if ((*pacing)->timeout) g_source_remove(std::exchange((*pacing)->timeout, 0));
          resume = (*pacing)->takeWaiting();
        }
        for (auto& next : resume) next();
      },
      keep);
  pacing_->timeout = g_timeout_add_full(
      G_PRIORITY_DEFAULT, SendPacing::kMaxWaitMs,
      +[](gpointer data) -> gboolean {
        auto* pacing = static_cast<SendPacing*>(data);
        std::vector<std::function<void()>> resume;
        {
          std::lock_guard guard(pacing->lock);
          pacing->timeout = 0;
          // Lets later callers pass without waiting until the slow flush completes. Meanwhile only
          // the hard bound in RemoteApp::send limits what is queued.
          pacing->stalled = true;
          resume = pacing->takeWaiting();
        }
        for (auto& next : resume) next();
        return G_SOURCE_REMOVE;
      },
      pacing_.get(), nullptr);
}

std::shared_ptr<BusConnection> BusListener::currentConnection() { return tCurrentConnection; }

// The work must be callable, while done may be empty. GTask runs its callback in the context that
// was the thread default when the task was created, so this has to be called where done should
// run. The job is freed together with the task.
void runOffMainLoop(std::function<void()> work, std::function<void()> done) {
  struct Job {
    std::function<void()> work;
    std::function<void()> done;
  };
  GTask* task = g_task_new(
      nullptr, nullptr,
      +[](GObject*, GAsyncResult* result, gpointer) {
        auto* job = static_cast<Job*>(g_task_get_task_data(G_TASK(result)));
        takeOver(job);
        if (job->done) job->done();
      },
      nullptr);
  auto* job = new Job{std::move(work), std::move(done)};
  g_task_set_task_data(
      task, job, +[](gpointer data) { delete static_cast<Job*>(data); });
  handOff(job);
  g_task_run_in_thread(
      task, +[](GTask* self, gpointer, gpointer data, GCancellable*) {
        takeOver(data);
        static_cast<Job*>(data)->work();
        // Must come before the task returns its result, because from then on the callback may use
        // the job on the other thread.
        handOff(data);
        g_task_return_boolean(self, TRUE);
      });
  // Drops only the creator's reference; GLib holds its own until the callback has run.
  g_object_unref(task);
}

// Iterations block until an event arrives, so done has to be set by a callback of this same
// context; a change from elsewhere is noticed only at the next event. If done is already true or
// the deadline has passed, nothing is dispatched.
void runRunLoopUntil(const bool& done, std::chrono::steady_clock::time_point deadline) {
  // Rounds up so that the wait does not end early: 1.2 ms left gives a 2 ms timer, and anything
  // above zero gives at least 1 ms.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (done || left.count() <= 0) return;
  bool fired = false;
  const guint timer = g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(left.count()),
      +[](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &fired, nullptr);
  while (!fired && !done) g_main_context_iteration(nullptr, TRUE);
  // The timer points at a local flag, so it must be removed before returning. One that has fired
  // has already removed itself.
  if (!fired) g_source_remove(timer);
}

void runRunLoop(std::chrono::steady_clock::time_point deadline) {
  const bool never = false;
  runRunLoopUntil(never, deadline);
}

}  // namespace dorvex::platform
