#include "platform/bus/bus_listener.hpp"

#include <gio/gio.h>
#include <syslog.h>

#include <chrono>
#include <exception>
#include <utility>

#include "platform/bus/bus_interface.hpp"
#include "platform/system/callback_data.hpp"
#include "platform/system/main_loop.hpp"

namespace dorvex::platform {
namespace {

// Every name that loses its owner, unique names among them: one match rule whoever
// calls, where one per sender would run into the bus's cap of rules per connection.
constexpr const char* kNamesGoneRule =
    "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',member='NameOwnerChanged',"
    "path='/org/freedesktop/DBus',arg2=''";

// How long after the start the helper's own executable is watched.
constexpr std::chrono::milliseconds kOwnExecutableWatchDelay{20};

// How long what is queued may take to go out when the listener closes.
constexpr std::chrono::seconds kFlushBound{2};

}  // namespace

BusListener::BusListener(std::string serviceName, AdmissionLimits limits)
    : serviceName_(std::move(serviceName)), limits_(limits), cancellable_(g_cancellable_new()) {}

BusListener::~BusListener() {
  invalidate();
  g_cancellable_cancel(cancellable_);
  g_object_unref(cancellable_);
  gate_.reset();
  own_.reset();
  if (bus_) {
    if (namesGone_) g_dbus_connection_signal_unsubscribe(bus_, namesGone_);
    if (closedHandler_) g_signal_handler_disconnect(bus_, closedHandler_);
    g_object_unref(bus_);
  }
}

void BusListener::onMethodCall(GDBusConnection*, const char* sender, const char*, const char*, const char* member,
                               GVariant* parameters, GDBusMethodInvocation* invocation, void* self) {
  // Nothing may unwind into the bus library: a failure costs this call, never the helper.
  try {
    static_cast<BusListener*>(self)->gate_->admit(sender, invocation, member, parameters);
  } catch (const std::exception& error) {
    syslog(LOG_ERR, "A call from %s failed: %s", sender ? sender : "an unknown sender", error.what());
  } catch (...) {
    syslog(LOG_ERR, "A call from %s failed with an unknown error", sender ? sender : "an unknown sender");
  }
}

bool BusListener::resume() {
  if (!connect()) return false;
  gate_ = std::make_unique<AdmissionGate>(
      bus_, limits_, connectionCheck_,
      [this](const std::shared_ptr<AcceptedConnection>& connection) {
        return delegate_ && delegate_->shouldAcceptNewConnection(*this, connection);
      },
      [this] { return newSenders(); });
  // Before the name is owned, so that every sender whose call reaches us is seen to go.
  watchNamesGone();
  if (!exportObject()) return false;
  ownerId_ = g_bus_own_name_on_connection(
      bus_, bus::helperBusName(serviceName_).c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, nullptr,
      +[](GDBusConnection*, const char* name, gpointer self) {
        syslog(LOG_NOTICE, "The bus name %s is not ours; ending", name);
        static_cast<BusListener*>(self)->end();
      },
      this, nullptr);
  // Watched a moment later, once the calls the bus hands over at the start have been
  // served. Until then, and whenever the watch is late, each new sender's arrival looks
  // at the file.
  own_ = std::make_unique<OwnExecutable>([this] { retire(); });
  own_->watchAfter(kOwnExecutableWatchDelay);
  return true;
}

bool BusListener::connect() {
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
  closedHandler_ = g_signal_connect(bus_, "closed", G_CALLBACK(+[](GDBusConnection*, gboolean, GError*, gpointer self) {
                                      static_cast<BusListener*>(self)->end();
                                    }),
                                    this);
  return true;
}

void BusListener::watchNamesGone() {
  auto onOwnerChanged = [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                           gpointer self) {
    const char *changed = nullptr, *oldOwner = nullptr, *newOwner = nullptr;
    g_variant_get(parameters, "(&s&s&s)", &changed, &oldOwner, &newOwner);
    if (newOwner[0] == '\0') static_cast<BusListener*>(self)->gate_->forget(changed);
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
        const std::unique_ptr<Added> added = CallbackData<Added>::reclaim(data);
        g_autoptr(GError) error = nullptr;
        g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (reply || added->alive.expired() || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
        syslog(LOG_ERR, "Cannot watch for clients that go: %s; ending", error->message);
        added->listener->end();
      },
      CallbackData<Added>::hand({alive_, this}));
}

bool BusListener::exportObject() {
  g_autoptr(GError) error = nullptr;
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
  return true;
}

AdmissionGate::NewSenders BusListener::newSenders() {
  // The file may have been replaced before its watch began, or before the watch told.
  if (!replaced_ && own_) own_->replaced();
  if (replaced_) return AdmissionGate::NewSenders::RefusedReplaced;
  return closing_ ? AdmissionGate::NewSenders::RefusedEnding : AdmissionGate::NewSenders::Taken;
}

// The clients accepted so far are served to their end; the next caller starts the new
// helper that was installed.
void BusListener::retire() {
  replaced_ = true;
  syslog(LOG_NOTICE, "The helper executable %s was replaced; giving up the name, serving the clients connected",
         own_->path().c_str());
  releaseName();
  if (replacedHandler_) replacedHandler_();
}

void BusListener::end() {
  if (std::exchange(ended_, true)) return;
  if (own_) own_->stopWatching();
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
  // by then, so this wait is bounded.
  runMainLoopUntil(std::chrono::steady_clock::now() + limits_.checkTimeout, [this] { return !hasPendingChecks(); });
  if (registration_) g_dbus_connection_unregister_object(bus_, std::exchange(registration_, 0));
  if (own_) own_->stopWatching();
  // Replies and relayed text already queued go out, within a bound. The flag is shared
  // with the flush, which may end after the wait.
  using Flag = std::shared_ptr<bool>;
  const auto flushed = std::make_shared<bool>(false);
  g_dbus_connection_flush(
      bus_, nullptr, +[](GObject*, GAsyncResult*, gpointer data) { **CallbackData<Flag>::reclaim(data) = true; },
      CallbackData<Flag>::hand(flushed));
  runMainLoopUntil(std::chrono::steady_clock::now() + kFlushBound, [&flushed] { return *flushed; });
}

}  // namespace dorvex::platform
