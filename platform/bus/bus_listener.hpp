// The helper's end of the bus: the stand-in for a listener on a Mach service and the
// connections it accepts.
//
// The listener owns the helper identifier on the system bus and exports the helper
// object. A "connection" is one client's unique bus name: the first call from a name
// not seen before starts the accept decision, and the name's calls wait until it is
// made. The decision's check (it reads the peer's executable) runs on a worker thread
// within a time-out, so a slow or hostile peer never holds up the main loop; then the
// delegate is asked on the main thread. A refused name gets an access-denied error for
// every call. An accepted one is invalidated when its name vanishes from the bus; a
// name that vanishes while it is checked is forgotten with its waiting calls. One
// subscription to the bus's NameOwnerChanged serves every sender, whatever their number.
//
// Once the helper's own executable has been replaced (an installation put a new helper
// in its place) the listener gives up the name at once, so that the next caller starts
// the new helper, and takes no new sender; the senders it accepted before are served on.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "platform/bus/peer_identity.hpp"
#include "shared/protocol/helper_protocol.hpp"

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GDBusMethodInvocation GDBusMethodInvocation;
typedef struct _GCancellable GCancellable;
typedef struct _GFileMonitor GFileMonitor;
typedef struct _GVariant GVariant;

namespace dorvex::platform {

class BusListener;
struct SendPacing;
struct ClientRelay;

class BusConnection : public std::enable_shared_from_this<BusConnection> {
 public:
  const std::string& uniqueName() const { return uniqueName_; }

  // The connection's "auditToken": none when the sender or its process has gone.
  // The first token obtained stays with the connection. Safe from any thread.
  std::optional<AuditToken> auditToken();
  // The bus answered the token's lookup that it knows the sender no more.
  bool senderGone() const { return senderGone_; }

  // The client's interface is named by the launcher identifier.
  void setRemoteObjectInterface(std::string launcherIdentifier);
  void setExportedObject(HelperProtocol* object) { exportedObject_ = object; }
  // Called once, when the client's name has vanished from the bus.
  void setInvalidationHandler(std::function<void()> handler) { invalidationHandler_ = std::move(handler); }
  void resume();

  // One-way sends to the client; a send that fails is dropped, and so is everything
  // sent once the client has gone. The proxy may outlive the listener.
  std::shared_ptr<AppProtocol> remoteObjectProxy();
  // Calls `next` once the client has read enough of what was sent to it for more to
  // go: a client that reads slowly holds back only what is relayed to it, and nothing
  // is dropped. At once when the client has gone.
  void paceSends(std::function<void()> next);

  BusConnection(BusListener& listener, std::string uniqueName);
  ~BusConnection();
  BusConnection(const BusConnection&) = delete;
  BusConnection& operator=(const BusConnection&) = delete;

 private:
  friend class BusListener;
  void serve(GDBusMethodInvocation* invocation, const char* member, GVariant* parameters);
  void invalidate();

  BusListener& listener_;
  GDBusConnection* bus_;  // our own reference: checks on workers may outlive the listener
  std::string uniqueName_;
  std::string launcherIdentifier_;
  HelperProtocol* exportedObject_ = nullptr;
  std::function<void()> invalidationHandler_;
  std::mutex tokenLock_;
  std::optional<AuditToken> auditToken_;
  bool resumed_ = false;
  std::atomic<bool> invalidated_{false};
  std::atomic<bool> senderGone_{false};
  std::shared_ptr<ClientRelay> relay_;
};

class BusListenerDelegate {
 public:
  virtual ~BusListenerDelegate() = default;
  virtual bool shouldAcceptNewConnection(BusListener& listener, const std::shared_ptr<BusConnection>& connection) = 0;
};

class BusListener {
 public:
  // `serviceName` is the helper identifier: bus name, object path and interface.
  explicit BusListener(std::string serviceName);
  ~BusListener();
  BusListener(const BusListener&) = delete;
  BusListener& operator=(const BusListener&) = delete;

  void setDelegate(BusListenerDelegate* delegate) { delegate_ = delegate; }
  // Step 1 of every accept decision, before the delegate is asked. It runs on a worker
  // thread and may block, so it must touch nothing but the connection it is given (a
  // stalled check may outlive the listener). Without one, the delegate alone decides.
  using ConnectionCheck = bool (*)(const std::shared_ptr<BusConnection>& connection);
  void setConnectionCheck(ConnectionCheck check) { connectionCheck_ = check; }

  // Bounds of the accept decision. A check that has not ended within the time-out is a
  // refusal. While a name is checked, at most kMaxWaitingCalls calls of kMaxWaitingBytes
  // of arguments wait for it; further calls are refused. At most kMaxChecksPerUser checks
  // of one user run at once (stalled ones count until they end); that user's further
  // checks wait for one of them to end, within their time-out, so that many clients of
  // one user that come together are all served in turn. At most kMaxChecksInFlightPerUser
  // of one user's checks run or wait, and kMaxChecks in all; past those a name is refused
  // (past kMaxChecks it is not remembered: its next call is checked afresh). A single
  // call larger than kMaxWaitingBytes is refused as too large.
  static constexpr std::chrono::milliseconds kCheckTimeout{5000};
  static constexpr std::size_t kMaxWaitingCalls = 16;
  static constexpr std::size_t kMaxWaitingBytes = 1u << 20;
  static constexpr std::size_t kMaxChecks = 256;
  static constexpr std::size_t kMaxChecksPerUser = 4;
  static constexpr std::size_t kMaxChecksInFlightPerUser = 64;
  // Called when the listener can serve no longer: the name was lost or never
  // acquired, or the bus went away.
  void setEndHandler(std::function<void()> handler) { endHandler_ = std::move(handler); }
  // Called once, when the listener finds the helper's executable replaced: it has given
  // up the name and takes no new sender from then on.
  void setReplacedHandler(std::function<void()> handler) { replacedHandler_ = std::move(handler); }

  // Connects to the system bus, exports the object and asks for the name.
  // False (with the reason in the system log) when the bus cannot be reached.
  bool resume();
  // Gives up the well-known name, so that the next caller starts a fresh helper. When it
  // returns, every call the bus routed to us by that name has been received; what of it
  // is still queued is served by serveQueuedCalls.
  void releaseName();
  // Serves the calls already queued for us, without waiting for more.
  void serveQueuedCalls();
  // Takes no new sender from now on, releases the name, lets what is queued go out, and
  // stops serving.
  void invalidate();

  GDBusConnection* busConnection() const { return bus_; }
  // Whether a sender's accept decision is still being made (its calls wait for it).
  bool hasPendingChecks() const;

  // The accepted connection whose call is being served on this thread, if any.
  static std::shared_ptr<BusConnection> currentConnection();

 private:
  friend class BusConnection;
  static void onMethodCall(GDBusConnection*, const char* sender, const char* path, const char* interface,
                           const char* member, GVariant* parameters, GDBusMethodInvocation* invocation, void* self);
  void handleCall(const char* sender, const char* member, GVariant* parameters, GDBusMethodInvocation* invocation);
  struct Sender;
  void startCheck(const std::string& name, Sender& sender);
  void decide(const std::string& name, const std::shared_ptr<BusConnection>& connection, bool passed);
  void checkTimedOut(const std::string& name, const std::shared_ptr<BusConnection>& connection);
  static void refuseWaitingCalls(Sender& sender);
  static void dropWaitingCalls(Sender& sender);
  static void serveCall(const std::shared_ptr<BusConnection>& connection, GDBusMethodInvocation* invocation,
                        const char* member, GVariant* parameters);
  void watchNamesGone();
  void forget(const std::string& name);
  // The file the helper runs from, as it was at the start.
  struct ExecutableIdentity {
    std::string path;
    dev_t device;
    ino_t inode;
    // The path still names the file that runs.
    bool current() const;
  };
  void watchOwnExecutable();
  // Whether new senders are refused: the listener closes, or the helper's executable
  // was found replaced, just now or before.
  bool refusesNewSenders();
  void retire();
  void end();

  std::string serviceName_;
  BusListenerDelegate* delegate_ = nullptr;
  ConnectionCheck connectionCheck_ = nullptr;
  std::function<void()> endHandler_;
  std::function<void()> replacedHandler_;
  GDBusConnection* bus_ = nullptr;
  unsigned registration_ = 0;
  unsigned namesGone_ = 0;
  unsigned ownerId_ = 0;
  GCancellable* cancellable_ = nullptr;
  GFileMonitor* exeMonitor_ = nullptr;
  std::optional<ExecutableIdentity> own_;
  bool ended_ = false;
  bool replaced_ = false;
  bool closing_ = false;
  // A call that waits for its sender's accept decision.
  struct WaitingCall {
    GDBusMethodInvocation* invocation;
    std::string member;
    GVariant* parameters;
  };
  // Every sender seen: checked and accepted ones hold their connection, refused ones none.
  struct Sender {
    enum class State { Checking, Accepted, Refused };
    State state = State::Checking;
    std::shared_ptr<BusConnection> connection;
    unsigned timeout = 0;  // the check's time-out source while it runs
    std::vector<WaitingCall> waiting;
    std::size_t waitingBytes = 0;
  };
  std::map<std::string, Sender, std::less<>> senders_;
  std::shared_ptr<SendPacing> pacing_;
  // Expires with the listener: results of checks that end later are dropped.
  std::shared_ptr<char> alive_ = std::make_shared<char>();
};

}  // namespace dorvex::platform
