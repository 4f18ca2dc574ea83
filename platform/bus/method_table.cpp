#include "platform/bus/method_table.hpp"

#include <gio/gio.h>
#include <syslog.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bus/bus_interface.hpp"

namespace dorvex::platform {
namespace {

// A pending reply, sent at most once; dropped without an answer if never used.
class Reply {
 public:
  explicit Reply(GDBusMethodInvocation* invocation) : invocation_(invocation) {}
  ~Reply() {
    if (GDBusMethodInvocation* left = invocation_.exchange(nullptr)) g_object_unref(left);
  }
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;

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

HelperProtocol::StatusCompletion statusReply(GDBusMethodInvocation* invocation) {
  return
      [reply = std::make_shared<Reply>(invocation)](std::int32_t status) { reply->send(g_variant_new("(i)", status)); };
}

void getVersion(HelperProtocol& object, GDBusMethodInvocation* invocation, GVariant*) {
  object.getVersion([reply = std::make_shared<Reply>(invocation)](std::string version) {
    reply->send(g_variant_new("(s)", version.c_str()));
  });
}

void executeIrlFile(HelperProtocol& object, GDBusMethodInvocation* invocation, GVariant* parameters) {
  const char *path = nullptr, *homeDir = nullptr, *user = nullptr;
  g_variant_get(parameters, "(&s&s&s)", &path, &homeDir, &user);
  object.executeIrlFile(path, homeDir, user, statusReply(invocation));
}

void executeIrlFileWithAuthData(HelperProtocol& object, GDBusMethodInvocation* invocation, GVariant* parameters) {
  const char *path = nullptr, *homeDir = nullptr, *user = nullptr;
  g_autoptr(GVariant) data = nullptr;
  g_variant_get(parameters, "(&s&s&s@ay)", &path, &homeDir, &user, &data);
  // Absent data travels as an empty array.
  std::optional<std::vector<std::uint8_t>> authData;
  gsize size = 0;
  const auto* bytes = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(data, &size, 1));
  if (size > 0) authData.emplace(bytes, bytes + size);
  object.executeIrlFile(path, homeDir, user, std::move(authData), statusReply(invocation));
}

// One-way: whatever the caller's flags say, no answer is sent.
void quit(HelperProtocol& object, GDBusMethodInvocation* invocation, GVariant*) {
  g_object_unref(invocation);
  object.quit();
}

void killTask(HelperProtocol& object, GDBusMethodInvocation* invocation, GVariant*) {
  g_object_unref(invocation);
  object.killTask();
}

struct Method {
  std::string_view member;
  void (*serve)(HelperProtocol& object, GDBusMethodInvocation* invocation, GVariant* parameters);
};

constexpr Method kMethods[] = {
    {bus::kGetVersion, getVersion},
    {bus::kExecuteIrlFile, executeIrlFile},
    {bus::kExecuteIrlFileWithAuthData, executeIrlFileWithAuthData},
    {bus::kQuit, quit},
    {bus::kKillTask, killTask},
};

void dispatch(AcceptedConnection& connection, GDBusMethodInvocation* invocation, const char* member,
              GVariant* parameters) {
  HelperProtocol* object = connection.servingObject();
  if (!object) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.AccessDenied",
                                               "The connection is not open.");
    return;
  }
  for (const Method& method : kMethods) {
    if (method.member == member) return method.serve(*object, invocation, parameters);
  }
  // The interface description lets nothing else through.
  g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", member);
}

}  // namespace

void serveCall(const std::shared_ptr<AcceptedConnection>& connection, GDBusMethodInvocation* invocation,
               const char* member, GVariant* parameters) {
  try {
    AcceptedConnection::ServingScope scope(connection);
    dispatch(*connection, invocation, member, parameters);
  } catch (const std::exception& error) {
    syslog(LOG_ERR, "A call from %s failed: %s", connection->uniqueName().c_str(), error.what());
  } catch (...) {
    syslog(LOG_ERR, "A call from %s failed with an unknown error", connection->uniqueName().c_str());
  }
}

}  // namespace dorvex::platform
