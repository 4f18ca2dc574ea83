// The helper's end of the bus: the stand-in for a listener on a Mach service.
//
// The listener owns the helper identifier on the system bus and exports the helper
// object. Every call it receives goes to the admission gate (admission.hpp), which
// decides who is served, and serves the accepted senders through the table of the
// protocol's methods (method_table.hpp); what goes back to a client goes through its
// relay (client_relay.hpp). One subscription to the bus's NameOwnerChanged tells the
// gate of every sender that goes, whatever their number.
//
// Once the helper's own executable has been replaced (an installation put a new helper
// in its place) the listener gives up the name at once, so that the next caller starts
// the new helper, and takes no new sender; the senders it accepted before are served on.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/bus/accepted_connection.hpp"
#include "platform/bus/admission.hpp"
#include "platform/bus/own_executable.hpp"

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GDBusMethodInvocation GDBusMethodInvocation;
typedef struct _GCancellable GCancellable;
typedef struct _GVariant GVariant;

namespace dorvex::platform {

class BusListener;

class BusListenerDelegate {
 public:
  virtual ~BusListenerDelegate() = default;
  virtual bool shouldAcceptNewConnection(BusListener& listener,
                                         const std::shared_ptr<AcceptedConnection>& connection) = 0;
};

class BusListener {
 public:
  // `serviceName` is the helper identifier: bus name, object path and interface.
  explicit BusListener(std::string serviceName, AdmissionLimits limits = {});
  ~BusListener();
  BusListener(const BusListener&) = delete;
  BusListener& operator=(const BusListener&) = delete;

  void setDelegate(BusListenerDelegate* delegate) { delegate_ = delegate; }
  // Step 1 of every accept decision, before the delegate is asked (see AdmissionGate).
  // Without one, the delegate alone decides.
  using ConnectionCheck = AdmissionGate::Check;
  void setConnectionCheck(ConnectionCheck check) { connectionCheck_ = check; }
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

  // Whether a sender's accept decision is still being made (its calls wait for it).
  bool hasPendingChecks() const { return gate_ && gate_->hasPendingChecks(); }

 private:
  static void onMethodCall(GDBusConnection*, const char* sender, const char* path, const char* interface,
                           const char* member, GVariant* parameters, GDBusMethodInvocation* invocation, void* self);
  bool connect();
  void watchNamesGone();
  bool exportObject();
  AdmissionGate::NewSenders newSenders();
  void retire();
  void end();

  const std::string serviceName_;
  const AdmissionLimits limits_;
  BusListenerDelegate* delegate_ = nullptr;
  ConnectionCheck connectionCheck_ = nullptr;
  std::function<void()> endHandler_;
  std::function<void()> replacedHandler_;
  GDBusConnection* bus_ = nullptr;
  unsigned long closedHandler_ = 0;
  unsigned registration_ = 0;
  unsigned namesGone_ = 0;
  unsigned ownerId_ = 0;
  GCancellable* cancellable_ = nullptr;
  std::unique_ptr<AdmissionGate> gate_;
  std::unique_ptr<OwnExecutable> own_;
  bool ended_ = false;
  bool replaced_ = false;
  bool closing_ = false;
  // Expires with the listener: answers of the bus that come later are dropped.
  std::shared_ptr<char> alive_ = std::make_shared<char>();
};

}  // namespace dorvex::platform
