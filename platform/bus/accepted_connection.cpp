#include "platform/bus/accepted_connection.hpp"

#include <gio/gio.h>

#include <utility>

#include "platform/bus/client_relay.hpp"

namespace dorvex::platform {
namespace {

thread_local std::shared_ptr<AcceptedConnection> tCurrentConnection;

}  // namespace

std::shared_ptr<AcceptedConnection> AcceptedConnection::current() { return tCurrentConnection; }

AcceptedConnection::ServingScope::ServingScope(std::shared_ptr<AcceptedConnection> connection)
    : previous_(std::exchange(tCurrentConnection, std::move(connection))) {}

AcceptedConnection::ServingScope::~ServingScope() { tCurrentConnection = std::move(previous_); }

AcceptedConnection::AcceptedConnection(GDBusConnection* bus, std::string uniqueName, std::shared_ptr<SendPacing> pacing)
    : bus_(bus ? G_DBUS_CONNECTION(g_object_ref(bus)) : nullptr),
      uniqueName_(std::move(uniqueName)),
      relay_(std::make_shared<ClientRelay>(bus, uniqueName_, std::move(pacing))) {}

AcceptedConnection::~AcceptedConnection() {
  if (bus_) g_object_unref(bus_);
}

std::optional<AuditToken> AcceptedConnection::auditToken() {
  std::lock_guard guard(tokenLock_);
  if (!auditToken_ && !invalidated_ && bus_) {
    bool gone = false;
    auditToken_ = auditTokenForSender(bus_, uniqueName_, &gone);
    if (gone) senderGone_ = true;
  }
  return auditToken_;
}

void AcceptedConnection::setRemoteObjectInterface(const std::string& launcherIdentifier) {
  relay_->setInterface(launcherIdentifier);
}

std::shared_ptr<AppProtocol> AcceptedConnection::remoteObjectProxy() { return remoteAppThrough(relay_); }

void AcceptedConnection::paceSends(std::function<void()> next) { relay_->pace(std::move(next)); }

void AcceptedConnection::invalidate() {
  if (invalidated_.exchange(true)) return;
  relay_->close();
  if (auto handler = std::move(invalidationHandler_)) handler();
}

}  // namespace dorvex::platform
