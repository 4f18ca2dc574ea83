// The launcher's end of the helper connection (stand-in for NSXPCConnection with the
// privileged option).
//
// Every HelperConnection is its own connection to the system bus, so it carries its own
// unique name and the helper sees it come and go. The connection keeps a private
// queue: a thread with its own main context on which replies, error handlers, the
// exported object's methods and the invalidation handler run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/error_object.hpp"
#include "shared/protocol/helper_protocol.hpp"

namespace dorvex::platform {

// The address of the system bus: DBUS_SYSTEM_BUS_ADDRESS, else the default socket.
std::string systemBusAddress();

class HelperConnection : public std::enable_shared_from_this<HelperConnection> {
 public:
  using ErrorHandler = std::function<void(const ErrorObject&)>;

  // A connection to the helper's service on the system bus, not yet resumed;
  // null when the bus cannot be reached.
  static std::shared_ptr<HelperConnection> create(std::string helperId, std::string launcherId);
  // Starts connecting to the system bus in the background, so that the next create()
  // with the same identifiers finds its bus connection made (or made sooner). Nothing
  // is sent to the helper. `attempted`, if given, runs on the connection's queue once the
  // attempt has ended, made or not: a create() there returns at once.
  static void prepare(std::string helperId, std::string launcherId, std::function<void()> attempted = {});
  ~HelperConnection();

  HelperConnection(const HelperConnection&) = delete;
  HelperConnection& operator=(const HelperConnection&) = delete;

  // The object that serves the app interface; it must outlive the connection.
  void setExportedObject(AppProtocol* object);
  // Called once, on the connection's queue, when the connection ends.
  void setInvalidationHandler(std::function<void()> handler);

  void resume();
  void invalidate();

  // Proxy for the helper interface; `onError` is called at most once per failed
  // message, on the connection's queue.
  std::shared_ptr<HelperProtocol> remoteObjectProxyWithErrorHandler(ErrorHandler onError);
  // Proxy whose failures are dropped.
  std::shared_ptr<HelperProtocol> remoteObjectProxy();

  // The unique name this connection has on the bus.
  std::string uniqueName() const;

  struct State;

 private:
  explicit HelperConnection(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace dorvex::platform
