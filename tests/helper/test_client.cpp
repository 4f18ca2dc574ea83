// dorvex_test_client: a client of the helper on its own bus connection, printing what
// arrives. Built unsigned; its signature fixtures are the clients the tests run.
//
//   dorvex_test_client [options] version
//   dorvex_test_client [options] run PATH HOME USER
//   dorvex_test_client [options] run-auth PATH HOME USER (self|none|N)
//       self: the external form of a reference for this process; N: N zero bytes
//   dorvex_test_client [options] quit|kill          one-way, no reply awaited
// Options:
//   --linger MS        stay connected MS milliseconds before exiting
//   --count            count the bytes of standard error instead of printing them; prints
//                      the bytes, the seconds from the call to the end, and the seconds
//                      from the first piece to the end-of-stream piece (the relay alone)
//   --exit-after-send  send the call and exit at once
//   --then-quit        send quit after the reply
//   --delay MS         wait MS milliseconds after connecting, before the call
//   --await-reply      quit|kill: wait up to 500 ms for a reply, print "no reply" if none
//   --kill-when FILE   run: send killTask on this connection once FILE exists
//   --quit-when FILE   run: send quit on this connection once FILE exists
//   --start-when FILE  after connecting, wait until FILE exists before the call
//   --also N           run|run-auth: send N more of the same call at once on this
//                      connection; each of their replies prints "also status: N"
//   --helper ID        call the helper of another build, named ID (default: the test helper)
//   --connections N    version: ask on N connections one after the other, all kept open
//                      until the end; run|run-auth: N-1 more connections, each sending
//                      1 + the --also calls, answered as "also status: N"
//   --end-when FILE    version with --connections: print "asked" once all have been
//                      answered, then wait until FILE exists before closing them
//   --path-bytes N     run|run-auth: the path is padded with '/' to N bytes
// Prints "version: V", "status: N", "stderr: TEXT" (newlines as \n) and "stderr-end" for
// the empty end-of-stream piece, "bytes: N", "seconds: S" and "relay-seconds: S" with
// --count, "error: NAME: MESSAGE".
#include <gio/gio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/bus/bus_interface.hpp"
#include "platform/polkit/authorization.hpp"
#include "platform/system/build_settings.hpp"

namespace bus = dorvex::platform::bus;

namespace {

struct Client {
  GDBusConnection* connection = nullptr;
  GMainLoop* loop = nullptr;
  bool count = false;
  unsigned long long bytes = 0;
  // --count: when the first piece with text and the end-of-stream piece arrived.
  std::chrono::steady_clock::time_point firstPiece, endPiece;
  bool sawEnd = false;
  bool replied = false;
  int status = 0;
  std::string signalFile;  // --kill-when / --quit-when
  const char* signalMember = nullptr;
  std::string helper{dorvex::settings::kHelperIdentifier};  // --helper
};

Client client;

std::string escaped(const char* text) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    if (*p == '\n')
      out += "\\n";
    else if (*p == '\\')
      out += "\\\\";
    else
      out += *p;
  }
  return out;
}

void onAppCall(GDBusConnection*, const char*, const char*, const char*, const char* member, GVariant* parameters,
               GDBusMethodInvocation* invocation, gpointer) {
  const char* text = nullptr;
  g_variant_get(parameters, "(&s)", &text);
  if (client.count) {
    const auto now = std::chrono::steady_clock::now();
    if (client.bytes == 0 && text[0] != '\0') client.firstPiece = now;
    if (text[0] == '\0') client.endPiece = now;
    client.bytes += std::strlen(text);
  } else if (text[0] == '\0') {
    std::printf("stderr-end\n");
  } else {
    std::printf("%s: %s\n", std::strcmp(member, "LogWithStdOut") == 0 ? "stdout" : "stderr", escaped(text).c_str());
  }
  if (text[0] == '\0') client.sawEnd = true;
  std::fflush(stdout);
  g_object_unref(invocation);  // one-way
  if (client.replied && client.sawEnd) g_main_loop_quit(client.loop);
}

GDBusConnection* connect(const char* address, GError** error) {
  // Its own connection, so that it has its own unique name.
  return g_dbus_connection_new_for_address_sync(address,
                                                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                nullptr, nullptr, error);
}

// --connections with version: each connection asks once; all stay open until endFile exists.
int versionOnConnections(const char* address, int count, const std::string& endFile) {
  const std::string& helper = client.helper;
  std::vector<GDBusConnection*> connections;
  for (int n = 0; n < count; ++n) {
    g_autoptr(GError) error = nullptr;
    GDBusConnection* connection = connect(address, &error);
    g_autoptr(GVariant) reply =
        connection ? g_dbus_connection_call_sync(connection, bus::helperBusName(helper).c_str(),
                                                 bus::helperObjectPath(helper).c_str(),
                                                 bus::helperInterfaceName(helper).c_str(), "GetVersion", nullptr,
                                                 G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 20000, nullptr, &error)
                   : nullptr;
    if (reply) {
      const char* version = nullptr;
      g_variant_get(reply, "(&s)", &version);
      std::printf("version: %s\n", version);
    } else {
      g_autofree char* remote = g_dbus_error_get_remote_error(error);
      std::printf("error: %s: %s\n", remote ? remote : "connect", error->message);
    }
    if (connection) connections.push_back(connection);
  }
  std::printf("asked\n");
  std::fflush(stdout);
  for (int waited = 0; !endFile.empty() && access(endFile.c_str(), F_OK) != 0 && waited < 6000; ++waited)
    g_usleep(10000);
  for (GDBusConnection* connection : connections) {
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
  }
  return 0;
}

int fail(const char* what, GError* error) {
  g_autofree char* remote = g_dbus_error_get_remote_error(error);
  std::printf("error: %s: %s\n", remote ? remote : what, error->message);
  std::fflush(stdout);
  g_error_free(error);
  return 2;
}

// Sends a call to the helper without waiting for any answer; one-way when noReply.
void send(const char* member, GVariant* arguments, bool noReply) {
  const std::string& helper = client.helper;
  g_autoptr(GDBusMessage) message =
      g_dbus_message_new_method_call(bus::helperBusName(helper).c_str(), bus::helperObjectPath(helper).c_str(),
                                     bus::helperInterfaceName(helper).c_str(), member);
  if (arguments) g_dbus_message_set_body(message, arguments);
  if (noReply) g_dbus_message_set_flags(message, G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
  g_dbus_connection_send_message(client.connection, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
  g_dbus_connection_flush_sync(client.connection, nullptr, nullptr);
}

void sendOneWay(const char* member) { send(member, nullptr, true); }

void runLoopFor(int ms) {
  bool fired = false;
  const guint timer = g_timeout_add(
      ms,
      +[](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        g_main_loop_quit(client.loop);
        return G_SOURCE_REMOVE;
      },
      &fired);
  g_main_loop_run(client.loop);
  if (!fired) g_source_remove(timer);
}

}  // namespace

int main(int argc, char** argv) {
  int linger = 0;
  bool exitAfterSend = false, thenQuit = false, awaitReply = false;
  int delay = 0, also = 0, connections = 1, pathBytes = 0;
  std::string startFile, endFile;
  int i = 1;
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
    if (!std::strcmp(argv[i], "--linger") && i + 1 < argc)
      linger = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--count"))
      client.count = true;
    else if (!std::strcmp(argv[i], "--exit-after-send"))
      exitAfterSend = true;
    else if (!std::strcmp(argv[i], "--then-quit"))
      thenQuit = true;
    else if (!std::strcmp(argv[i], "--await-reply"))
      awaitReply = true;
    else if (!std::strcmp(argv[i], "--delay") && i + 1 < argc)
      delay = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--start-when") && i + 1 < argc)
      startFile = argv[++i];
    else if (!std::strcmp(argv[i], "--end-when") && i + 1 < argc)
      endFile = argv[++i];
    else if (!std::strcmp(argv[i], "--also") && i + 1 < argc)
      also = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--helper") && i + 1 < argc)
      client.helper = argv[++i];
    else if (!std::strcmp(argv[i], "--connections") && i + 1 < argc)
      connections = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--path-bytes") && i + 1 < argc)
      pathBytes = std::atoi(argv[++i]);
    else if ((!std::strcmp(argv[i], "--kill-when") || !std::strcmp(argv[i], "--quit-when")) && i + 1 < argc) {
      client.signalMember = argv[i][2] == 'k' ? "KillTask" : "Quit";
      client.signalFile = argv[++i];
    }
  }
  if (i >= argc) {
    std::fprintf(stderr, "usage: see the source\n");
    return 64;
  }
  const std::string command = argv[i++];

  GError* error = nullptr;
  g_autofree char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  if (!address) return fail("address", error);
  if (command == "version" && connections > 1) return versionOnConnections(address, connections, endFile);
  client.connection = connect(address, &error);
  if (!client.connection) return fail("connect", error);
  // The other connections of --connections, each its own sender.
  std::vector<GDBusConnection*> others;
  for (int n = 1; n < connections; ++n) {
    GDBusConnection* other = connect(address, &error);
    if (!other) return fail("connect", error);
    others.push_back(other);
  }
  client.loop = g_main_loop_new(nullptr, FALSE);

  const std::string launcher(dorvex::settings::kLauncherIdentifier);
  const std::string xml = bus::appIntrospectionXml(launcher);
  g_autoptr(GDBusNodeInfo) info = g_dbus_node_info_new_for_xml(xml.c_str(), nullptr);
  static const GDBusInterfaceVTable vtable = {onAppCall, nullptr, nullptr, {}};
  g_dbus_connection_register_object(client.connection, bus::appObjectPath(launcher).c_str(), info->interfaces[0],
                                    &vtable, nullptr, nullptr, nullptr);

  if (delay) g_usleep(static_cast<gulong>(delay) * 1000);
  std::printf("connected: %s\n", g_dbus_connection_get_unique_name(client.connection));
  std::fflush(stdout);
  for (int waited = 0; !startFile.empty() && access(startFile.c_str(), F_OK) != 0 && waited < 3000; ++waited)
    g_usleep(10000);

  if (command == "quit" || command == "kill") {
    const char* oneWay = command == "quit" ? "Quit" : "KillTask";
    if (awaitReply) {
      const std::string& helper = client.helper;
      g_autoptr(GVariant) reply =
          g_dbus_connection_call_sync(client.connection, bus::helperBusName(helper).c_str(),
                                      bus::helperObjectPath(helper).c_str(), bus::helperInterfaceName(helper).c_str(),
                                      oneWay, nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 500, nullptr, &error);
      // A timeout, or the helper gone with the call pending: either way no answer came.
      if (reply)
        std::printf("reply\n");
      else
        std::printf("no reply: %s\n", error->message);
      g_clear_error(&error);
      return 0;
    }
    sendOneWay(oneWay);
    if (linger) runLoopFor(linger);
    return 0;
  }

  const char* member = nullptr;
  GVariant* arguments = nullptr;
  std::string path = i < argc ? argv[i] : "";
  if (path.size() < static_cast<std::size_t>(pathBytes))
    path.insert(0, static_cast<std::size_t>(pathBytes) - path.size(), '/');
  const char* replyType = "(i)";
  if (command == "version") {
    member = "GetVersion";
    replyType = "(s)";
  } else if (command == "run" && i + 2 < argc) {
    member = "ExecuteIrlFile";
    arguments = g_variant_new("(sss)", path.c_str(), argv[i + 1], argv[i + 2]);
  } else if (command == "run-auth" && i + 3 < argc) {
    member = "ExecuteIrlFileWithAuthData";
    std::vector<std::uint8_t> data;
    const std::string kind = argv[i + 3];
    if (kind == "self") {
      std::unique_ptr<dorvex::platform::AuthorizationRef> ref;
      std::array<std::uint8_t, dorvex::platform::kAuthorizationExternalFormLength> form{};
      if (dorvex::platform::AuthorizationRef::create({}, 0, &ref) != 0 || ref->makeExternalForm(&form) != 0) {
        std::printf("error: cannot make an authorization reference\n");
        return 2;
      }
      data.assign(form.begin(), form.end());
    } else if (kind != "none") {
      data.assign(static_cast<std::size_t>(std::atoi(kind.c_str())), 0);
    }
    arguments = g_variant_new("(sss@ay)", path.c_str(), argv[i + 1], argv[i + 2],
                              g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, data.data(), data.size(), 1));
  } else {
    std::fprintf(stderr, "bad command\n");
    return 64;
  }

  if (exitAfterSend) {
    send(member, arguments, false);
    // Straight to the kernel: a sanitizer's _exit finishes its own work first, and the
    // helper must find this client already gone.
    ::syscall(SYS_exit_group, 0);
  }

  const std::string& helper = client.helper;
  const auto started = std::chrono::steady_clock::now();
  // One reference for all the calls made with them.
  if (arguments) g_variant_ref_sink(arguments);
  struct Outcome {
    GVariant* reply = nullptr;
    GError* error = nullptr;
  } outcome;
  g_dbus_connection_call(
      client.connection, bus::helperBusName(helper).c_str(), bus::helperObjectPath(helper).c_str(),
      bus::helperInterfaceName(helper).c_str(), member, arguments, G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE,
      G_MAXINT, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<Outcome*>(data);
        out->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &out->error);
        client.replied = true;
        g_main_loop_quit(client.loop);
      },
      &outcome);
  // Every call but the first: the --also calls on this connection, and 1 + --also on each other one.
  std::vector<GDBusConnection*> targets(static_cast<std::size_t>(also), client.connection);
  for (GDBusConnection* other : others) targets.insert(targets.end(), static_cast<std::size_t>(also) + 1, other);
  static int alsoLeft = 0;
  alsoLeft = static_cast<int>(targets.size());
  for (GDBusConnection* target : targets) {
    g_dbus_connection_call(
        target, bus::helperBusName(helper).c_str(), bus::helperObjectPath(helper).c_str(),
        bus::helperInterfaceName(helper).c_str(), member, arguments, G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE,
        G_MAXINT, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer) {
          g_autoptr(GError) error = nullptr;
          g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
          int status = -1;
          if (reply) g_variant_get(reply, "(i)", &status);
          std::printf("also status: %d\n", status);
          std::fflush(stdout);
          --alsoLeft;
        },
        nullptr);
  }
  if (client.signalMember) {
    g_timeout_add(
        10,
        +[](gpointer) -> gboolean {
          if (access(client.signalFile.c_str(), F_OK) != 0) return G_SOURCE_CONTINUE;
          sendOneWay(client.signalMember);
          return G_SOURCE_REMOVE;
        },
        nullptr);
  }
  g_main_loop_run(client.loop);
  if (!outcome.reply) {
    if (arguments) g_variant_unref(arguments);
    return fail(member, outcome.error);
  }

  if (command == "version") {
    const char* version = nullptr;
    g_variant_get(outcome.reply, "(&s)", &version);
    std::printf("version: %s\n", version);
  } else {
    g_variant_get(outcome.reply, "(i)", &client.status);
    // The last pieces of output may come after the reply.
    if (client.status != 503340 && !client.sawEnd) runLoopFor(5000);
    if (client.count) {
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      const double relaySeconds = std::chrono::duration<double>(client.endPiece - client.firstPiece).count();
      std::printf("bytes: %llu\nseconds: %.3f\nrelay-seconds: %.6f\n", client.bytes, seconds,
                  client.bytes > 0 && client.sawEnd ? relaySeconds : 0.0);
    }
    std::printf("status: %d\n", client.status);
  }
  std::fflush(stdout);
  g_variant_unref(outcome.reply);
  for (int waited = 0; alsoLeft > 0 && waited < 200; ++waited) runLoopFor(100);
  if (arguments) g_variant_unref(arguments);
  if (thenQuit) sendOneWay("Quit");
  if (linger) runLoopFor(linger);
  return 0;
}
