// One client of the helper, as the listener accepted it: the stand-in for a connection
// the listener hands to its delegate.
//
// A connection is one client's unique bus name. Its audit token is looked up once, on
// the worker that checks it; what the helper sends it goes through its relay, at the
// pace the client reads. It is invalidated when its name vanishes from the bus.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/bus/peer_identity.hpp"
#include "shared/protocol/helper_protocol.hpp"

typedef struct _GDBusConnection GDBusConnection;

namespace dorvex::platform {

class ClientRelay;
struct SendPacing;

class AcceptedConnection {
 public:
  AcceptedConnection(GDBusConnection* bus, std::string uniqueName, std::shared_ptr<SendPacing> pacing);
  ~AcceptedConnection();
  AcceptedConnection(const AcceptedConnection&) = delete;
  AcceptedConnection& operator=(const AcceptedConnection&) = delete;

  // The accepted connection whose call is being served on this thread, if any.
  static std::shared_ptr<AcceptedConnection> current();
  // While it lives, current() on this thread is the connection it was given.
  class ServingScope {
   public:
    explicit ServingScope(std::shared_ptr<AcceptedConnection> connection);
    ~ServingScope();
    ServingScope(const ServingScope&) = delete;
    ServingScope& operator=(const ServingScope&) = delete;

   private:
    std::shared_ptr<AcceptedConnection> previous_;
  };

  const std::string& uniqueName() const { return uniqueName_; }

  // The connection's "auditToken": none when the sender or its process has gone.
  // The first token obtained stays with the connection. Safe from any thread.
  std::optional<AuditToken> auditToken();
  // The bus answered the token's lookup that it knows the sender no more.
  bool senderGone() const { return senderGone_; }

  // The client's interface is named by the launcher identifier.
  void setRemoteObjectInterface(const std::string& launcherIdentifier);
  void setExportedObject(HelperProtocol* object) { exportedObject_ = object; }
  // Called once, when the client's name has vanished from the bus.
  void setInvalidationHandler(std::function<void()> handler) { invalidationHandler_ = std::move(handler); }
  void resume() { resumed_ = true; }

  // One-way sends to the client; a send that fails is dropped, and so is everything
  // sent once the client has gone. The proxy may outlive the listener.
  std::shared_ptr<AppProtocol> remoteObjectProxy();
  // Calls `next` once the client has read enough of what was sent to it for more to
  // go: a client that reads slowly holds back only what is relayed to it, and nothing
  // is dropped. At once when the client has gone.
  void paceSends(std::function<void()> next);

  // The object that serves the client's calls: none until the connection is resumed.
  HelperProtocol* servingObject() const { return resumed_ ? exportedObject_ : nullptr; }
  // The client's name has gone: its relay closes and the invalidation handler runs.
  void invalidate();

 private:
  GDBusConnection* bus_;  // our own reference: checks on workers may outlive the listener
  const std::string uniqueName_;
  HelperProtocol* exportedObject_ = nullptr;
  std::function<void()> invalidationHandler_;
  std::mutex tokenLock_;
  std::optional<AuditToken> auditToken_;
  bool resumed_ = false;
  std::atomic<bool> invalidated_{false};
  std::atomic<bool> senderGone_{false};
  const std::shared_ptr<ClientRelay> relay_;
};

}  // namespace dorvex::platform
