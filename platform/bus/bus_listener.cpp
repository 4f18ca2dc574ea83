#include "platform/bus/bus_listener.hpp"

#include <gio/gio.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/bus/bus_interface.hpp"
#include "platform/system/main_loop.hpp"
#include "platform/system/thread_handoff.hpp"
#include "platform/system/utf8.hpp"

namespace dorvex::platform {

// Relayed text queued on the helper's one bus connection. Past the soft bound the
// relay waits for the queue to drain. A flush that outlasts kMaxWaitMs lets the relay
// go on: each client's own window (ClientRelay) still bounds what is queued for it.
struct SendPacing {
  static constexpr std::size_t kSoftBound = 4u << 20;
  static constexpr unsigned kMaxWaitMs = 2000;

  std::mutex lock;
  std::size_t queued = 0;
  bool flushing = false;
  bool stalled = false;  // the last flush outlasted kMaxWaitMs
  guint timeout = 0;
  std::vector<std::function<void()>> waiting;

  std::vector<std::function<void()>> takeWaiting() {
    std::vector<std::function<void()>> out;
    out.swap(waiting);
    return out;
  }
};

namespace {

constexpr const char* kAccessDenied = "org.freedesktop.DBus.Error.AccessDenied";
constexpr const char* kReplacedRefusal = "The helper has been replaced: the next call starts the new one.";

// Every name that loses its owner, unique names among them: one match rule whoever
// calls, where one per sender would run into the bus's cap of rules per connection.
constexpr const char* kNamesGoneRule =
    "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',member='NameOwnerChanged',"
    "path='/org/freedesktop/DBus',arg2=''";

// "(s)" over text already checked as UTF-8, without another check. The copy is GLib's
// own, as is its release: the GDBus worker may drop the last reference.
GVariant* checkedStringTuple(const std::string& text) {
  // The serialised form of a string ends in its NUL, which c_str() provides.
  GBytes* bytes = g_bytes_new(text.c_str(), text.size() + 1);
  GVariant* value = g_variant_new_from_bytes(G_VARIANT_TYPE_STRING, bytes, TRUE);
  g_bytes_unref(bytes);
  return g_variant_new_tuple(&value, 1);
}
// How long after the start the helper's own executable is watched.
constexpr guint kOwnExecutableWatchDelayMs = 20;

// A pending reply, sent at most once; dropped without an answer if never used.
class Reply {
 public:
  explicit Reply(GDBusMethodInvocation* invocation) : invocation_(invocation) {}
  ~Reply() {
    if (GDBusMethodInvocation* left = invocation_.exchange(nullptr)) g_object_unref(left);
  }
  void send(GVariant* value) {
    if (GDBusMethodInvocation* invocation = invocation_.exchange(nullptr)) {
      g_dbus_method_invocation_return_value(invocation, value);
    } else {
      g_variant_unref(g_variant_ref_sink(value));
    }
  }

 private:
  std::atomic<GDBusMethodInvocation*> invocation_;
};

// A member that the client's interface does not have. A client's bus library answers
// it with UnknownMethod as soon as it has read every message sent before it, so its
// answer tells how much of the relayed text has left the bus for the client.
constexpr const char* kRelayProbeMember = "RelayProbe";

// Pacing of a slow bus: the helper's own send queue drains before more is read.
void paceOnBus(const std::shared_ptr<SendPacing>& pacing, GDBusConnection* bus, std::function<void()> next);

}  // namespace

// What is relayed to one client and how much of it the client has taken. At most
// kWindow bytes wait for a client on the bus; past that the relay holds back until the
// client has caught up (the script then waits on its pipe), so nothing is dropped and
// a slow client never fills the bus's queue for it.
struct ClientRelay : std::enable_shared_from_this<ClientRelay> {
  static constexpr std::uint64_t kProbeEvery = 1u << 20;
  static constexpr std::uint64_t kWindow = 4u << 20;
  static constexpr guint kRetryMs = 50;

  ClientRelay(GDBusConnection* bus, std::string destination, std::shared_ptr<SendPacing> pacing)
      : bus_(bus ? G_DBUS_CONNECTION(g_object_ref(bus)) : nullptr),
        destination_(std::move(destination)),
        pacing_(std::move(pacing)) {}
  ~ClientRelay() {
    if (bus_) g_object_unref(bus_);
  }
  ClientRelay(const ClientRelay&) = delete;
  ClientRelay& operator=(const ClientRelay&) = delete;

  void setInterface(const std::string& launcherIdentifier) {
    std::lock_guard guard(lock_);
    path_ = bus::appObjectPath(launcherIdentifier);
    interface_ = bus::appInterfaceName(launcherIdentifier);
  }

  void send(std::string_view member, std::string text) {
    // A bus string must be UTF-8: anything else would cost the helper its connection. The
    // bytes that are not are dropped, and what is left, if anything, goes on.
    if (!isValidUtf8(text)) {
      text = withoutInvalidUtf8(text);
      if (text.empty()) return;
    }
    std::string path, interface;
    bool probe = false;
    {
      std::lock_guard guard(lock_);
      if (closed_ || !bus_ || interface_.empty() || !g_dbus_is_interface_name(interface_.c_str())) return;
      path = path_;
      interface = interface_;
      sent_ += text.size();
      probe = needsProbe();
    }
    const std::string name(member);
    g_autoptr(GDBusMessage) message =
        g_dbus_message_new_method_call(destination_.c_str(), path.c_str(), interface.c_str(), name.c_str());
    g_dbus_message_set_body(message, checkedStringTuple(text));
    g_dbus_message_set_flags(
        message, GDBusMessageFlags(G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED | G_DBUS_MESSAGE_FLAGS_NO_AUTO_START));
    queued(text.size());
    g_dbus_connection_send_message(bus_, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    if (probe) sendProbe();
  }

  // Calls next once the client owes less than the window, or at once when it has gone.
  void pace(std::function<void()> next) {
    {
      std::lock_guard guard(lock_);
      if (!closed_ && !unpaced_ && sent_ - taken_ >= kWindow) {
        waiting_.push_back(std::move(next));
        return;
      }
    }
    paceOnBus(pacing_, bus_, std::move(next));
  }

  // The client has gone: nothing more is sent, and whoever waits goes on.
  void close() {
    std::vector<std::function<void()>> resume;
    {
      std::lock_guard guard(lock_);
      closed_ = true;
      resume.swap(waiting_);
    }
    for (auto& next : resume) next();
  }

 private:
  // Called with the lock held: one probe in flight, sent once a probe's worth is owed.
  bool needsProbe() {
    if (probeAt_ != 0 || unpaced_ || closed_ || sent_ - taken_ < kProbeEvery) return false;
    probeAt_ = sent_;
    return true;
  }

  void queued(std::size_t bytes) {
    std::lock_guard guard(pacing_->lock);
    pacing_->queued += bytes;
  }

  void sendProbe() {
    std::string path, interface;
    {
      std::lock_guard guard(lock_);
      path = path_;
      interface = interface_;
    }
    g_autoptr(GDBusMessage) message =
        g_dbus_message_new_method_call(destination_.c_str(), path.c_str(), interface.c_str(), kRelayProbeMember);
    g_dbus_message_set_flags(message, G_DBUS_MESSAGE_FLAGS_NO_AUTO_START);
    // No time-out: a client that never answers only holds back its own script.
    g_dbus_connection_send_message_with_reply(
        bus_, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, G_MAXINT, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::shared_ptr<ClientRelay>> self(static_cast<std::shared_ptr<ClientRelay>*>(data));
          g_autoptr(GError) error = nullptr;
          g_autoptr(GDBusMessage) reply =
              g_dbus_connection_send_message_with_reply_finish(G_DBUS_CONNECTION(source), result, &error);
          (*self)->probeAnswered(reply);
        },
        new std::shared_ptr<ClientRelay>(shared_from_this()));
  }

  void probeAnswered(GDBusMessage* reply) {
    const char* sender = reply ? g_dbus_message_get_sender(reply) : nullptr;
    const char* errorName = reply ? g_dbus_message_get_error_name(reply) : nullptr;
    const bool fromClient = sender && destination_ == sender;
    // The bus's own refusal of a full queue: the client is behind, ask again shortly.
    const bool busy =
        !fromClient && errorName && std::string_view(errorName) == "org.freedesktop.DBus.Error.LimitsExceeded";
    if (busy) {
      g_timeout_add_full(
          G_PRIORITY_DEFAULT, kRetryMs,
          +[](gpointer data) -> gboolean {
            (*static_cast<std::shared_ptr<ClientRelay>*>(data))->sendProbe();
            return G_SOURCE_REMOVE;
          },
          new std::shared_ptr<ClientRelay>(shared_from_this()),
          +[](gpointer data) { delete static_cast<std::shared_ptr<ClientRelay>*>(data); });
      return;
    }
    std::vector<std::function<void()>> resume;
    bool again = false;
    {
      std::lock_guard guard(lock_);
      if (fromClient) {
        taken_ = probeAt_;
      } else if (!closed_ && !unpaced_) {
        // No answer the client gave (refused by the bus policy, or the client is gone):
        // the window cannot be measured, so it no longer holds anything back.
        unpaced_ = true;
        const std::string_view why = errorName ? errorName : "no answer";
        if (why != "org.freedesktop.DBus.Error.NoReply" && why != "org.freedesktop.DBus.Error.ServiceUnknown")
          syslog(LOG_NOTICE, "Output to %s is no longer paced: %s", destination_.c_str(),
                 errorName ? errorName : "no answer");
      }
      probeAt_ = 0;
      again = needsProbe();
      if (closed_ || unpaced_ || sent_ - taken_ < kWindow) resume.swap(waiting_);
    }
    if (again) sendProbe();
    for (auto& next : resume) paceOnBus(pacing_, bus_, std::move(next));
  }

  GDBusConnection* bus_;
  const std::string destination_;
  const std::shared_ptr<SendPacing> pacing_;
  std::mutex lock_;
  std::string path_;
  std::string interface_;
  std::uint64_t sent_ = 0;     // bytes relayed so far
  std::uint64_t taken_ = 0;    // of those, the bytes the client has read
  std::uint64_t probeAt_ = 0;  // sent_ when the probe in flight left, 0 when none is
  bool closed_ = false;
  bool unpaced_ = false;
  std::vector<std::function<void()>> waiting_;
};

namespace {

class RemoteApp final : public AppProtocol {
 public:
  explicit RemoteApp(std::shared_ptr<ClientRelay> relay) : relay_(std::move(relay)) {}

  void logWithStdOut(std::string text) override { relay_->send(bus::kLogWithStdOut, std::move(text)); }
  void logWithStdErr(std::string text) override { relay_->send(bus::kLogWithStdErr, std::move(text)); }

 private:
  std::shared_ptr<ClientRelay> relay_;
};

thread_local std::shared_ptr<BusConnection> tCurrentConnection;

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
    : listener_(listener),
      bus_(listener.bus_ ? G_DBUS_CONNECTION(g_object_ref(listener.bus_)) : nullptr),
      uniqueName_(std::move(uniqueName)),
      relay_(std::make_shared<ClientRelay>(listener.bus_, uniqueName_, listener.pacing_)) {}

BusConnection::~BusConnection() {
  if (bus_) g_object_unref(bus_);
}

std::optional<AuditToken> BusConnection::auditToken() {
  std::lock_guard guard(tokenLock_);
  if (!auditToken_ && !invalidated_ && bus_) {
    bool gone = false;
    auditToken_ = auditTokenForSender(bus_, uniqueName_, &gone);
    if (gone) senderGone_ = true;
  }
  return auditToken_;
}

void BusConnection::resume() { resumed_ = true; }

void BusConnection::setRemoteObjectInterface(std::string launcherIdentifier) {
  relay_->setInterface(launcherIdentifier);
  launcherIdentifier_ = std::move(launcherIdentifier);
}

std::shared_ptr<AppProtocol> BusConnection::remoteObjectProxy() { return std::make_shared<RemoteApp>(relay_); }

void BusConnection::paceSends(std::function<void()> next) { relay_->pace(std::move(next)); }

void BusConnection::invalidate() {
  if (invalidated_.exchange(true)) return;
  relay_->close();
  if (auto handler = std::move(invalidationHandler_)) handler();
}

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
  auto reply = std::make_shared<Reply>(invocation);
  if (name == bus::kGetVersion) {
    exportedObject_->getVersion([reply](std::string version) { reply->send(g_variant_new("(s)", version.c_str())); });
    return;
  }
  auto sendStatus = [reply](std::int32_t status) { reply->send(g_variant_new("(i)", status)); };
  const char *path = nullptr, *homeDir = nullptr, *user = nullptr;
  if (name == bus::kExecuteIrlFile) {
    g_variant_get(parameters, "(&s&s&s)", &path, &homeDir, &user);
    exportedObject_->executeIrlFile(path, homeDir, user, sendStatus);
    return;
  }
  g_autoptr(GVariant) data = nullptr;
  g_variant_get(parameters, "(&s&s&s@ay)", &path, &homeDir, &user, &data);
  std::optional<std::vector<std::uint8_t>> authData;
  gsize size = 0;
  const auto* bytes = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(data, &size, 1));
  if (size > 0) authData.emplace(bytes, bytes + size);
  exportedObject_->executeIrlFile(path, homeDir, user, std::move(authData), sendStatus);
}

// ---- BusListener

BusListener::BusListener(std::string serviceName)
    : serviceName_(std::move(serviceName)),
      cancellable_(g_cancellable_new()),
      pacing_(std::make_shared<SendPacing>()) {}

BusListener::~BusListener() {
  invalidate();
  g_cancellable_cancel(cancellable_);
  g_object_unref(cancellable_);
  {
    std::lock_guard guard(pacing_->lock);
    if (pacing_->timeout) g_source_remove(std::exchange(pacing_->timeout, 0));
  }
  for (auto& [name, sender] : senders_) {
    if (sender.timeout) g_source_remove(sender.timeout);
    dropWaitingCalls(sender);
  }
  senders_.clear();
  if (namesGone_ && bus_) g_dbus_connection_signal_unsubscribe(bus_, namesGone_);
  if (exeMonitor_) g_object_unref(exeMonitor_);
  if (bus_) g_object_unref(bus_);
}

void BusListener::onMethodCall(GDBusConnection*, const char* sender, const char*, const char*, const char* member,
                               GVariant* parameters, GDBusMethodInvocation* invocation, void* self) {
  // Nothing may unwind into the bus library: a failure costs this call, never the helper.
  try {
    static_cast<BusListener*>(self)->handleCall(sender, member, parameters, invocation);
  } catch (const std::exception& error) {
    syslog(LOG_ERR, "A call from %s failed: %s", sender ? sender : "an unknown sender", error.what());
  } catch (...) {
    syslog(LOG_ERR, "A call from %s failed with an unknown error", sender ? sender : "an unknown sender");
  }
}

void BusListener::handleCall(const char* sender, const char* member, GVariant* parameters,
                             GDBusMethodInvocation* invocation) {
  if (!sender) {
    g_dbus_method_invocation_return_dbus_error(invocation, kAccessDenied, "The sender is unknown.");
    return;
  }
  auto it = senders_.find(std::string_view(sender));
  const bool isNew = it == senders_.end();
  if (isNew) {
    // Nothing of it is kept: its next call is refused the same way.
    if (refusesNewSenders()) {
      g_dbus_method_invocation_return_dbus_error(invocation, kAccessDenied,
                                                 replaced_ ? kReplacedRefusal : "The helper is ending.");
      return;
    }
    it = senders_.emplace(sender, Sender{}).first;
    it->second.connection = std::make_shared<BusConnection>(*this, sender);
  }
  Sender& entry = it->second;
  switch (entry.state) {
    case Sender::State::Refused:
      g_dbus_method_invocation_return_dbus_error(invocation, kAccessDenied, "The connection was refused.");
      return;
    case Sender::State::Checking: {
      const std::size_t bytes = g_variant_get_size(parameters);
      if (bytes > kMaxWaitingBytes) {
        g_dbus_method_invocation_return_dbus_error(invocation, kAccessDenied,
                                                   "The call is too large to wait for the connection to be checked.");
      } else if (entry.waiting.size() >= kMaxWaitingCalls || bytes > kMaxWaitingBytes - entry.waitingBytes) {
        g_dbus_method_invocation_return_dbus_error(invocation, kAccessDenied,
                                                   "Too many calls are waiting for the connection to be checked.");
      } else {
        entry.waiting.push_back(WaitingCall{invocation, member, g_variant_ref(parameters)});
        entry.waitingBytes += bytes;
      }
      if (isNew) startCheck(sender, entry);
      return;
    }
    case Sender::State::Accepted:
      break;
  }
  const auto connection = entry.connection;  // serving may invalidate it
  serveCall(connection, invocation, member, parameters);
}

void BusListener::serveCall(const std::shared_ptr<BusConnection>& connection, GDBusMethodInvocation* invocation,
                            const char* member, GVariant* parameters) {
  try {
    CurrentConnectionScope scope(connection);
    connection->serve(invocation, member, parameters);
  } catch (const std::exception& error) {
    syslog(LOG_ERR, "A call from %s failed: %s", connection->uniqueName().c_str(), error.what());
  } catch (...) {
    syslog(LOG_ERR, "A call from %s failed with an unknown error", connection->uniqueName().c_str());
  }
}

// ---- The accept decision

namespace {

// Checks that run on workers, in all and by user. A check that stalls (an executable on
// a file system that never answers) keeps its place until it ends, so that one user's
// stalled checks cannot take every worker. Never destroyed: workers may outlive main.
struct CheckLimits {
  std::mutex lock;
  std::condition_variable ended;  // a user's running check ended
  std::size_t running = 0;        // workers in all, waiting ones included
  struct User {
    std::size_t running = 0;
    std::size_t inFlight = 0;  // running or waiting for a place
  };
  std::map<uid_t, User> byUser;
};

CheckLimits& checkLimits() {
  static CheckLimits* const limits = new CheckLimits;
  return *limits;
}

// What a worker hands back to the main thread.
struct CheckResult {
  std::weak_ptr<char> alive;
  BusListener* listener;
  std::string name;
  std::shared_ptr<BusConnection> connection;
  std::chrono::steady_clock::time_point deadline;
  bool passed = false;
};

// Takes one of the user's places, waiting for one until the deadline; false (logged)
// when none could be had.
bool takeUserPlace(CheckLimits& limits, uid_t uid, const CheckResult& result) {
  std::unique_lock guard(limits.lock);
  CheckLimits::User& user = limits.byUser[uid];
  if (user.inFlight >= BusListener::kMaxChecksInFlightPerUser) {
    guard.unlock();
    syslog(LOG_ERR, "Connection from %s refused: uid %u has %zu connections being checked already", result.name.c_str(),
           static_cast<unsigned>(uid), BusListener::kMaxChecksInFlightPerUser);
    return false;
  }
  ++user.inFlight;
  const bool placed =
      limits.ended.wait_until(guard, result.deadline, [&] { return user.running < BusListener::kMaxChecksPerUser; });
  if (!placed) {
    if (--user.inFlight == 0 && user.running == 0) limits.byUser.erase(uid);
    guard.unlock();
    syslog(LOG_ERR, "Connection from %s refused: uid %u has %zu connections being checked and none ended in time",
           result.name.c_str(), static_cast<unsigned>(uid), BusListener::kMaxChecksPerUser);
    return false;
  }
  ++user.running;
  return true;
}

void releaseUserPlace(CheckLimits& limits, uid_t uid) {
  {
    std::lock_guard guard(limits.lock);
    const auto it = limits.byUser.find(uid);
    if (it == limits.byUser.end()) return;
    --it->second.running;
    if (--it->second.inFlight == 0) limits.byUser.erase(it);
  }
  limits.ended.notify_all();
}

// The worker's half: the credentials call, the per-user bound and the check itself.
// Touches nothing of the listener; whatever the check throws becomes a refusal.
void runCheck(BusListener::ConnectionCheck check, CheckResult& result) {
  CheckLimits& limits = checkLimits();
  std::optional<uid_t> placed;
  try {
    const std::optional<AuditToken> token = result.connection->auditToken();
    if (!token || takeUserPlace(limits, token->uid, result)) {
      if (token) placed = token->uid;
      result.passed = check(result.connection);
    }
  } catch (const std::exception& error) {
    syslog(LOG_ERR, "Code signing check failed with error: %s", error.what());
  } catch (...) {
    syslog(LOG_ERR, "Code signing check failed with an unknown error");
  }
  if (placed) releaseUserPlace(limits, *placed);
  std::lock_guard guard(limits.lock);
  --limits.running;
}

}  // namespace

void BusListener::startCheck(const std::string& name, Sender& sender) {
  if (!connectionCheck_) return decide(name, sender.connection, true);
  CheckLimits& limits = checkLimits();
  bool full = false;
  {
    std::lock_guard guard(limits.lock);
    full = limits.running >= kMaxChecks;
    if (!full) ++limits.running;
  }
  if (full) {
    syslog(LOG_ERR, "Connection from %s refused: %zu connections are being checked already", name.c_str(), kMaxChecks);
    // Refused for want of room, not for what it is: nothing of it is kept, and a later
    // call of it is checked afresh.
    refuseWaitingCalls(sender);
    return forget(name);
  }

  struct Timeout {
    std::weak_ptr<char> alive;
    BusListener* listener;
    std::string name;
    std::weak_ptr<BusConnection> connection;
  };
  sender.timeout = g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(kCheckTimeout.count()),
      +[](gpointer data) -> gboolean {
        const auto* timeout = static_cast<const Timeout*>(data);
        const auto connection = timeout->connection.lock();
        if (!timeout->alive.expired() && connection) timeout->listener->checkTimedOut(timeout->name, connection);
        return G_SOURCE_REMOVE;
      },
      new Timeout{alive_, this, name, sender.connection}, +[](gpointer data) { delete static_cast<Timeout*>(data); });

  auto* result =
      new CheckResult{alive_, this, name, sender.connection, std::chrono::steady_clock::now() + kCheckTimeout, false};
  auto work = [check = connectionCheck_, result] {
    takeOver(result);
    runCheck(check, *result);
    handOff(result);
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer data) -> gboolean {
          auto* done = static_cast<CheckResult*>(data);
          takeOver(done);
          if (!done->alive.expired()) done->listener->decide(done->name, done->connection, done->passed);
          return G_SOURCE_REMOVE;
        },
        result, +[](gpointer data) { delete static_cast<CheckResult*>(data); });
  };
  handOff(result);
  try {
    // A thread of its own, not a shared pool: a check that stalls holds up no one else.
    std::thread(work).detach();
  } catch (const std::exception& error) {
    delete result;
    {
      std::lock_guard guard(limits.lock);
      --limits.running;
    }
    syslog(LOG_ERR, "Connection from %s refused: its check cannot start: %s", name.c_str(), error.what());
    decide(name, sender.connection, false);
  }
}

void BusListener::checkTimedOut(const std::string& name, const std::shared_ptr<BusConnection>& connection) {
  const auto it = senders_.find(name);
  if (it == senders_.end() || it->second.state != Sender::State::Checking || it->second.connection != connection)
    return;
  Sender& sender = it->second;
  sender.timeout = 0;  // this source ends now
  syslog(LOG_ERR, "Connection from %s refused: its check did not end within %lld ms", name.c_str(),
         static_cast<long long>(kCheckTimeout.count()));
  sender.state = Sender::State::Refused;
  sender.connection.reset();
  refuseWaitingCalls(sender);
}

void BusListener::decide(const std::string& name, const std::shared_ptr<BusConnection>& connection, bool passed) {
  const auto it = senders_.find(name);
  // The sender has gone, or was refused at its time-out: the result comes too late.
  if (it == senders_.end() || it->second.state != Sender::State::Checking || it->second.connection != connection)
    return;
  // The bus no longer knew the sender when its token was looked up. The watch of names
  // that go is in place before any call can reach us, so the bus has said so or will;
  // a bus that hands over a call of a sender already gone would not, so nothing is kept.
  if (connection->senderGone()) return forget(name);
  Sender& sender = it->second;
  if (sender.timeout) g_source_remove(std::exchange(sender.timeout, 0));
  // The file may have been replaced during the check, and its watch not have told yet.
  if (passed && refusesNewSenders()) {
    syslog(LOG_NOTICE, "Connection from %s refused: %s", name.c_str(),
           replaced_ ? "the helper executable was replaced" : "the helper is ending");
    passed = false;
  }
  bool accepted = false;
  if (passed && delegate_) {
    try {
      accepted = delegate_->shouldAcceptNewConnection(*this, connection);
    } catch (const std::exception& error) {
      syslog(LOG_ERR, "Connection from %s refused: %s", name.c_str(), error.what());
    } catch (...) {
      syslog(LOG_ERR, "Connection from %s refused: unknown error", name.c_str());
    }
  }
  if (!accepted) {
    sender.state = Sender::State::Refused;
    sender.connection.reset();  // with it the process handles its check held
    refuseWaitingCalls(sender);
    return;
  }
  sender.state = Sender::State::Accepted;
  std::vector<WaitingCall> waiting;
  waiting.swap(sender.waiting);
  sender.waitingBytes = 0;
  // In the order they came.
  for (WaitingCall& call : waiting) {
    serveCall(connection, call.invocation, call.member.c_str(), call.parameters);
    g_variant_unref(call.parameters);
  }
}

bool BusListener::hasPendingChecks() const {
  return std::any_of(senders_.begin(), senders_.end(),
                     [](const auto& entry) { return entry.second.state == Sender::State::Checking; });
}

void BusListener::refuseWaitingCalls(Sender& sender) {
  std::vector<WaitingCall> waiting;
  waiting.swap(sender.waiting);
  sender.waitingBytes = 0;
  for (WaitingCall& call : waiting) {
    g_dbus_method_invocation_return_dbus_error(call.invocation, kAccessDenied, "The connection was refused.");
    g_variant_unref(call.parameters);
  }
}

void BusListener::dropWaitingCalls(Sender& sender) {
  std::vector<WaitingCall> waiting;
  waiting.swap(sender.waiting);
  sender.waitingBytes = 0;
  for (WaitingCall& call : waiting) {
    g_object_unref(call.invocation);
    g_variant_unref(call.parameters);
  }
}

void BusListener::watchNamesGone() {
  auto onOwnerChanged = [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                           gpointer self) {
    const char *changed = nullptr, *oldOwner = nullptr, *newOwner = nullptr;
    g_variant_get(parameters, "(&s&s&s)", &changed, &oldOwner, &newOwner);
    if (newOwner[0] == '\0') static_cast<BusListener*>(self)->forget(changed);
  };
  // The rule is added by hand: GDBus's own would take every name that changes hands.
  // The bus handles our calls in order, so the rule holds before the name is requested,
  // and the going of every sender whose call can reach us is signalled after that call.
  namesGone_ = g_dbus_connection_signal_subscribe(bus_, "org.freedesktop.DBus", "org.freedesktop.DBus",
                                                  "NameOwnerChanged", "/org/freedesktop/DBus", nullptr,
                                                  G_DBUS_SIGNAL_FLAGS_NO_MATCH_RULE, onOwnerChanged, this, nullptr);
  struct Added {
    std::weak_ptr<char> alive;
    BusListener* listener;
  };
  // Without it no client would ever be seen to go, and the helper would never end.
  g_dbus_connection_call(
      bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "AddMatch",
      g_variant_new("(s)", kNamesGoneRule), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, cancellable_,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        const std::unique_ptr<Added> added(static_cast<Added*>(data));
        g_autoptr(GError) error = nullptr;
        g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (reply || added->alive.expired() || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
        syslog(LOG_ERR, "Cannot watch for clients that go: %s; ending", error->message);
        added->listener->end();
      },
      new Added{alive_, this});
}

void BusListener::forget(const std::string& name) {
  auto it = senders_.find(name);
  if (it == senders_.end()) return;
  Sender sender = std::move(it->second);
  senders_.erase(it);
  if (sender.timeout) g_source_remove(sender.timeout);
  // A sender gone while it was checked: its calls have no one to answer them.
  dropWaitingCalls(sender);
  if (sender.connection) sender.connection->invalidate();
}

bool BusListener::ExecutableIdentity::current() const {
  struct stat now {};
  return ::stat(path.c_str(), &now) == 0 && now.st_dev == device && now.st_ino == inode;
}

bool BusListener::resume() {
  g_autoptr(GError) error = nullptr;
  // A connection of its own, not the process's shared one that polkit is asked over: the
  // bus caps each connection's pending replies, and what one user's prompts hold open
  // there must not cost the clients served here.
  g_autofree char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  if (address)
    bus_ = g_dbus_connection_new_for_address_sync(address,
                                                  GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                       G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                  nullptr, nullptr, &error);
  if (!bus_) {
    syslog(LOG_ERR, "Cannot connect to the system bus: %s", error->message);
    return false;
  }
  // A closed bus connection ends the helper.
  g_signal_connect(bus_, "closed", G_CALLBACK(+[](GDBusConnection*, gboolean, GError*, gpointer self) {
                     static_cast<BusListener*>(self)->end();
                   }),
                   this);

  // Before the name is owned, so that every sender whose call reaches us is seen to go.
  watchNamesGone();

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
  ownerId_ = g_bus_own_name_on_connection(
      bus_, bus::helperBusName(serviceName_).c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, nullptr,
      +[](GDBusConnection*, const char* name, gpointer self) {
        syslog(LOG_NOTICE, "The bus name %s is not ours; ending", name);
        static_cast<BusListener*>(self)->end();
      },
      this, nullptr);
  // Taken now: the file that runs is this one, whatever becomes of its path meanwhile.
  struct stat own {};
  g_autofree char* path = ::stat("/proc/self/exe", &own) == 0 ? g_file_read_link("/proc/self/exe", nullptr) : nullptr;
  if (path) {
    own_ = ExecutableIdentity{path, own.st_dev, own.st_ino};
    // Watched a moment later, once the calls the bus hands over at the start have been
    // served: setting up the watch (GIO's modules, inotify) would hold them up. Until
    // then, and whenever the watch is late, each new sender's arrival looks at the file.
    struct Later {
      std::weak_ptr<char> alive;
      BusListener* listener;
    };
    g_timeout_add_full(
        G_PRIORITY_LOW, kOwnExecutableWatchDelayMs,
        +[](gpointer data) -> gboolean {
          const auto* later = static_cast<const Later*>(data);
          if (!later->alive.expired() && later->listener->registration_ && !later->listener->ended_)
            later->listener->watchOwnExecutable();
          return G_SOURCE_REMOVE;
        },
        new Later{alive_, this}, +[](gpointer data) { delete static_cast<Later*>(data); });
  }
  return true;
}

void BusListener::watchOwnExecutable() {
  if (replaced_) return;
  g_autoptr(GFile) file = g_file_new_for_path(own_->path.c_str());
  exeMonitor_ = g_file_monitor_file(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
  if (exeMonitor_) {
    g_signal_connect(exeMonitor_, "changed",
                     G_CALLBACK(+[](GFileMonitor*, GFile*, GFile*, GFileMonitorEvent, gpointer self) {
                       static_cast<BusListener*>(self)->refusesNewSenders();
                     }),
                     this);
  }
  // A replacement before the watch began.
  refusesNewSenders();
}

bool BusListener::refusesNewSenders() {
  if (!replaced_ && own_ && !own_->current()) retire();
  return replaced_ || closing_;
}

// The clients accepted so far are served to their end; the next caller starts the new
// helper that was installed.
void BusListener::retire() {
  replaced_ = true;
  syslog(LOG_NOTICE, "The helper executable %s was replaced; giving up the name, serving the clients connected",
         own_->path.c_str());
  if (exeMonitor_) g_file_monitor_cancel(exeMonitor_);
  releaseName();
  if (replacedHandler_) replacedHandler_();
}

void BusListener::end() {
  if (std::exchange(ended_, true)) return;
  if (endHandler_) endHandler_();
}

void BusListener::releaseName() {
  // GDBus asks the bus to release the name and waits for its answer.
  if (ownerId_) g_bus_unown_name(std::exchange(ownerId_, 0));
}

void BusListener::serveQueuedCalls() { runMainLoopPending(); }

void BusListener::invalidate() {
  if (!bus_) return;
  // The helper ends: a sender that comes now, by our unique name, is refused at once.
  closing_ = true;
  releaseName();
  // Calls the bus routed to us before the release are queued here: serve them.
  serveQueuedCalls();
  // A caller whose check is under way gets its answer too; each check's time-out fires
  // by kCheckTimeout, so this wait is bounded.
  runMainLoopUntil(std::chrono::steady_clock::now() + kCheckTimeout, [this] { return !hasPendingChecks(); });
  if (registration_) g_dbus_connection_unregister_object(bus_, std::exchange(registration_, 0));
  if (exeMonitor_) g_file_monitor_cancel(exeMonitor_);
  // Replies and relayed text already queued go out, within a bound.
  bool flushed = false;
  g_dbus_connection_flush(
      bus_, nullptr, +[](GObject*, GAsyncResult*, gpointer done) { *static_cast<bool*>(done) = true; }, &flushed);
  runMainLoopUntil(std::chrono::steady_clock::now() + std::chrono::seconds(2), [&flushed] { return flushed; });
}

namespace {

void paceOnBus(const std::shared_ptr<SendPacing>& pacing_, GDBusConnection* bus_, std::function<void()> next) {
  std::unique_lock guard(pacing_->lock);
  if (pacing_->queued < SendPacing::kSoftBound || pacing_->stalled || !bus_) {
    guard.unlock();
    next();
    return;
  }
  pacing_->waiting.push_back(std::move(next));
  if (pacing_->flushing) return;
  pacing_->flushing = true;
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
        SendPacing* pacing = static_cast<std::shared_ptr<SendPacing>*>(data)->get();
        std::vector<std::function<void()>> resume;
        {
          std::lock_guard guard(pacing->lock);
          pacing->timeout = 0;
          pacing->stalled = true;
          resume = pacing->takeWaiting();
        }
        for (auto& next : resume) next();
        return G_SOURCE_REMOVE;
      },
      new std::shared_ptr<SendPacing>(pacing_),
      +[](gpointer data) { delete static_cast<std::shared_ptr<SendPacing>*>(data); });
}

}  // namespace

std::shared_ptr<BusConnection> BusListener::currentConnection() { return tCurrentConnection; }

}  // namespace dorvex::platform
