// The helper's end of the bus: the stand-in for a listener on a Mach service and the
// connections it accepts.
//
// The listener owns the helper identifier on the system bus and exports the helper
// object. A "connection" is one client's unique bus name: the first call from a name
// not seen before asks the delegate, before that call is served, whether to accept
// it. A refused name gets an access-denied error for every call. An accepted one is
// invalidated when its name vanishes from the bus.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "helper/helper_protocol.hpp"
#include "platform/peer_identity.hpp"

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
  // The first token obtained stays with the connection.
  std::optional<AuditToken> auditToken();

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
  std::string uniqueName_;
  std::string launcherIdentifier_;
  HelperProtocol* exportedObject_ = nullptr;
  std::function<void()> invalidationHandler_;
  std::optional<AuditToken> auditToken_;
  bool resumed_ = false;
  bool invalidated_ = false;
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
  // Called when the listener can serve no longer: the name was lost or never
  // acquired, the bus went away, or the helper's executable was replaced.
  void setEndHandler(std::function<void()> handler) { endHandler_ = std::move(handler); }

  // Connects to the system bus, exports the object and asks for the name.
  // False (with the reason in the system log) when the bus cannot be reached.
  bool resume();
  // Gives up the well-known name, so that the next caller starts a fresh helper.
  void releaseName();
  // Releases the name, lets what is queued go out, and stops serving.
  void invalidate();

  GDBusConnection* busConnection() const { return bus_; }

  // The accepted connection whose call is being served on this thread, if any.
  static std::shared_ptr<BusConnection> currentConnection();

 private:
  friend class BusConnection;
  static void onMethodCall(GDBusConnection*, const char* sender, const char* path, const char* interface,
                           const char* member, GVariant* parameters, GDBusMethodInvocation* invocation, void* self);
  void handleCall(const char* sender, const char* member, GVariant* parameters, GDBusMethodInvocation* invocation);
  unsigned watchName(const std::string& name);
  void forget(const std::string& name);
  void watchOwnExecutable();
  void end();

  std::string serviceName_;
  BusListenerDelegate* delegate_ = nullptr;
  std::function<void()> endHandler_;
  GDBusConnection* bus_ = nullptr;
  unsigned registration_ = 0;
  unsigned ownerId_ = 0;
  GCancellable* cancellable_ = nullptr;
  GFileMonitor* exeMonitor_ = nullptr;
  bool ended_ = false;
  // Every sender seen: accepted ones hold their connection, refused ones hold none.
  struct Sender {
    std::shared_ptr<BusConnection> connection;
    unsigned watch = 0;
  };
  std::map<std::string, Sender, std::less<>> senders_;
  std::shared_ptr<SendPacing> pacing_;
};

// Runs `work` on a worker thread, then `done` on the main thread's context.
void runOffMainLoop(std::function<void()> work, std::function<void()> done);

// Runs the main thread's context until `deadline`, or until `done` turns true.
void runRunLoop(std::chrono::steady_clock::time_point deadline);
void runRunLoopUntil(const bool& done, std::chrono::steady_clock::time_point deadline);

}  // namespace dorvex::platform
