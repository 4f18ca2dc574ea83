// The launcher's end of the connection on a private bus, against a stand-in helper that
// hands its name on while it still answers: who may write into the launcher's log.
#include "platform/bus/helper_connection.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "platform/bus/bus_interface.hpp"
#include "platform/system/build_settings.hpp"
#include "private_bus.hpp"
#include "tests/support/scoped_environment.hpp"

namespace dorvex::platform {
namespace {

using namespace std::chrono_literals;

const std::string kHelperId(settings::kHelperIdentifier);
const std::string kLauncherId(settings::kLauncherIdentifier);

GDBusConnection* connectTo(const std::string& address) {
  return g_dbus_connection_new_for_address_sync(address.c_str(),
                                                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                nullptr, nullptr, nullptr);
}

bool callBus(GDBusConnection* connection, const char* method, const std::string& name) {
  GVariant* arguments = std::string_view(method) == "RequestName" ? g_variant_new("(su)", name.c_str(), 4u)
                                                                  : g_variant_new("(s)", name.c_str());
  GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", method, arguments, G_VARIANT_TYPE("(u)"),
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (!reply) return false;
  guint32 result = 0;
  g_variant_get(reply, "(u)", &result);
  g_variant_unref(reply);
  return result == 1;  // primary owner / released
}

// A log piece sent from `from` to the launcher at `to`; the D-Bus error name, empty if taken.
std::string sendLog(GDBusConnection* from, const std::string& to, const std::string& text) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      from, to.c_str(), bus::appObjectPath(kLauncherId).c_str(), bus::appInterfaceName(kLauncherId).c_str(),
      std::string(bus::kLogWithStdErr).c_str(), g_variant_new("(s)", text.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE,
      5000, nullptr, &error);
  if (reply) {
    g_variant_unref(reply);
    return {};
  }
  gchar* remote = g_dbus_error_get_remote_error(error);
  std::string name = remote ? remote : error->message;
  g_free(remote);
  g_error_free(error);
  return name;
}

// Owns the helper's name and answers ExecuteIrlFile like a helper on its way out: one
// piece of output, then the name goes to a successor, then the last piece and the reply.
class HandingOnHelper {
 public:
  explicit HandingOnHelper(const std::string& address) : address_(address) {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    std::promise<void> ready;
    thread_ = std::thread([this, &ready] {
      g_main_context_push_thread_default(context_);
      connection_ = connectTo(address_);
      successor_ = connectTo(address_);
      stranger_ = connectTo(address_);
      if (connection_) {
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(bus::helperIntrospectionXml(kHelperId).c_str(), nullptr);
        static const GDBusInterfaceVTable vtable = {
            [](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*, GVariant*,
               GDBusMethodInvocation* invocation,
               gpointer self) { static_cast<HandingOnHelper*>(self)->serve(sender, invocation); },
            nullptr,
            nullptr,
            {}};
        g_dbus_connection_register_object(connection_, bus::helperObjectPath(kHelperId).c_str(), node->interfaces[0],
                                          &vtable, this, nullptr, nullptr);
        g_dbus_node_info_unref(node);
        owned = callBus(connection_, "RequestName", kHelperId);
      }
      ready.set_value();
      g_main_loop_run(loop_);
      for (GDBusConnection* c : {connection_, successor_, stranger_}) {
        if (!c) continue;
        g_dbus_connection_close_sync(c, nullptr, nullptr);
        g_object_unref(c);
      }
      g_main_context_pop_thread_default(context_);
    });
    ready.get_future().wait();
  }
  ~HandingOnHelper() {
    g_main_loop_quit(loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  bool owned = false;
  // The D-Bus errors the launcher answered, empty where it took the piece.
  struct Answers {
    std::string stranger, successor, ownerAfterHandingOn;
  };
  Answers answers() {
    std::lock_guard lock(mutex_);
    return answers_;
  }

 private:
  void serve(const char* sender, GDBusMethodInvocation* invocation) {
    const std::string client = sender;
    Answers answers;
    sendLog(connection_, client, "before");
    answers.stranger = sendLog(stranger_, client, "from a stranger");
    callBus(connection_, "ReleaseName", kHelperId);
    callBus(successor_, "RequestName", kHelperId);
    answers.successor = sendLog(successor_, client, "from the successor");
    answers.ownerAfterHandingOn = sendLog(connection_, client, "after");
    {
      std::lock_guard lock(mutex_);
      answers_ = answers;
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(i)", 0));
  }

  std::mutex mutex_;
  Answers answers_;

  std::string address_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  GDBusConnection* connection_ = nullptr;
  GDBusConnection* successor_ = nullptr;
  GDBusConnection* stranger_ = nullptr;
};

class Recorder final : public AppProtocol {
 public:
  void logWithStdOut(std::string text) override { add(std::move(text)); }
  void logWithStdErr(std::string text) override { add(std::move(text)); }
  std::vector<std::string> texts() {
    std::lock_guard lock(mutex_);
    return texts_;
  }

 private:
  void add(std::string text) {
    std::lock_guard lock(mutex_);
    texts_.push_back(std::move(text));
  }
  std::mutex mutex_;
  std::vector<std::string> texts_;
};

TEST(HelperConnection, LogCallsComeOnlyFromTheHelperTheRequestWentTo) {
  test::PrivateBusOptions options;
  options.withPolkit = false;
  test::PrivateBus bus(options);
  bus.exportEnvironment();
  HandingOnHelper helper(bus.address());
  ASSERT_TRUE(helper.owned);

  Recorder recorder;
  std::shared_ptr<HelperConnection> connection = HelperConnection::create(kHelperId, kLauncherId);
  ASSERT_TRUE(connection);
  connection->setExportedObject(&recorder);
  connection->resume();
  std::promise<std::int32_t> replied;
  connection
      ->remoteObjectProxyWithErrorHandler([&](const ErrorObject& error) {
        ADD_FAILURE() << error.description;
        replied.set_value(-1);
      })
      ->executeIrlFile("/script", "/home", "user", [&](std::int32_t status) { replied.set_value(status); });
  std::future<std::int32_t> reply = replied.get_future();
  ASSERT_EQ(reply.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(reply.get(), 0);

  // The helper keeps its right after it gave up the name; a stranger is refused. The
  // successor might have been the one the request reached: its piece is held until the
  // reply shows it was not, and then dropped.
  const HandingOnHelper::Answers answers = helper.answers();
  EXPECT_EQ(answers.ownerAfterHandingOn, "");
  EXPECT_EQ(answers.stranger, "org.freedesktop.DBus.Error.AccessDenied");
  EXPECT_EQ(answers.successor, "");
  EXPECT_EQ(recorder.texts(), (std::vector<std::string>{"before", "after"}));
  connection->invalidate();
}

// The names the bus has given out so far.
std::vector<std::string> uniqueNames(GDBusConnection* connection) {
  std::vector<std::string> names;
  GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "ListNames", nullptr, G_VARIANT_TYPE("(as)"),
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (!reply) return names;
  GVariantIter* iter = nullptr;
  const gchar* name = nullptr;
  g_variant_get(reply, "(as)", &iter);
  while (g_variant_iter_next(iter, "&s", &name)) {
    if (name[0] == ':') names.emplace_back(name);
  }
  g_variant_iter_free(iter);
  g_variant_unref(reply);
  return names;
}

TEST(HelperConnection, PreparedConnectionIsTheOneCreateHandsOut) {
  // Prepared while no bus answers: the attempt fails, and create tries again. The address
  // is the test's alone: the bus's export below restores it, this restores what was before.
  const test_support::ScopedEnvironment noBus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/dorvex-test-bus");
  HelperConnection::prepare(kHelperId, kLauncherId);
  test::PrivateBusOptions options;
  options.withPolkit = false;
  test::PrivateBus bus(options);
  bus.exportEnvironment();
  std::shared_ptr<HelperConnection> retried = HelperConnection::create(kHelperId, kLauncherId);
  ASSERT_TRUE(retried);
  EXPECT_FALSE(retried->uniqueName().empty());

  GDBusConnection* observer = connectTo(bus.address());
  ASSERT_TRUE(observer);
  const std::vector<std::string> before = uniqueNames(observer);
  HelperConnection::prepare(kHelperId, kLauncherId);
  std::string preparedName;
  for (int i = 0; i < 500 && preparedName.empty(); ++i) {
    for (const std::string& name : uniqueNames(observer)) {
      if (std::find(before.begin(), before.end(), name) == before.end()) preparedName = name;
    }
    if (preparedName.empty()) std::this_thread::sleep_for(10ms);
  }
  ASSERT_FALSE(preparedName.empty()) << "the prepared connection never reached the bus";
  // Other identifiers get a connection of their own; the prepared one waits for its create.
  std::shared_ptr<HelperConnection> other = HelperConnection::create(kHelperId + ".Other", kLauncherId);
  ASSERT_TRUE(other);
  EXPECT_NE(other->uniqueName(), preparedName);
  std::shared_ptr<HelperConnection> prepared = HelperConnection::create(kHelperId, kLauncherId);
  ASSERT_TRUE(prepared);
  EXPECT_EQ(prepared->uniqueName(), preparedName);
  std::shared_ptr<HelperConnection> fresh = HelperConnection::create(kHelperId, kLauncherId);
  ASSERT_TRUE(fresh);
  EXPECT_NE(fresh->uniqueName(), preparedName);
  g_object_unref(observer);
}

}  // namespace
}  // namespace dorvex::platform
