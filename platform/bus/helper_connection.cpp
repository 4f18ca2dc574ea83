#include "platform/bus/helper_connection.hpp"

#include <gio/gio.h>

#include <cstdlib>
#include <future>
#include <mutex>
#include <utility>

#include "platform/bus/bus_interface.hpp"
#include "platform/system/callback_data.hpp"
#include "platform/system/main_loop.hpp"

namespace dorvex::platform {
namespace {

constexpr const char* kDefaultSystemBusAddress = "unix:path=/run/dbus/system_bus_socket";
constexpr const char* kErrorDomain = "com.dorvex.connection";
constexpr const char* kNoReply = "org.freedesktop.DBus.Error.NoReply";
constexpr const char* kDisconnected = "org.freedesktop.DBus.Error.Disconnected";
constexpr const char* kServiceUnknown = "org.freedesktop.DBus.Error.ServiceUnknown";

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

// A bus error message may name unique names or serials; one that happens to hold
// the interruption code must not read as an interruption.
std::string withoutInterruptionCode(std::string text) {
  return text.find("4097") == std::string::npos ? text : std::string();
}

ErrorObject errorObjectFor(const GError* error, bool closedByUs, std::string_view serviceName) {
  std::string remote;
  if (char* name = g_dbus_error_get_remote_error(error)) {
    remote = name;
    g_free(name);
  }
  // GDBus prefixes a remote message with "GDBus.Error:<name>: "; keep the plain text.
  ErrorPtr plain(g_error_copy(error));
  g_dbus_error_strip_remote_error(plain.get());
  const std::string message = plain->message ? plain->message : "";

  const bool peerVanished = remote == kNoReply || remote == kDisconnected ||
                            (remote.empty() && !closedByUs && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED));
  if (peerVanished) {
    return {kErrorDomain, kConnectionInterrupted,
            "the helper " + std::string(serviceName) + " went away before it answered (error 4097): " + message};
  }
  std::string cause = remote;
  const std::string detail = withoutInterruptionCode(message);
  if (!detail.empty()) cause += cause.empty() ? detail : ": " + detail;
  // What a first run always meets: nothing to ask yet, the installation comes next.
  const std::string what = remote == kServiceUnknown
                               ? "no helper is installed as " + std::string(serviceName) + " yet (error 4099)"
                               : "the helper " + std::string(serviceName) + " cannot be reached (error 4099)";
  return {kErrorDomain, kConnectionInvalid, what + (cause.empty() ? std::string() : ": " + cause)};
}

}  // namespace

std::string systemBusAddress() {
  const char* fromEnvironment = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  return fromEnvironment && *fromEnvironment ? fromEnvironment : kDefaultSystemBusAddress;
}

struct HelperConnection::State {
  std::string helperId;
  std::string busName;
  std::string helperPath;
  std::string helperInterface;
  std::string appPath;
  std::string appInterface;

  std::unique_ptr<LoopThread> queue;

  GDBusConnection* connection = nullptr;
  GDBusNodeInfo* appInfo = nullptr;
  guint registration = 0;
  guint ownerSubscription = 0;
  gulong closedHandler = 0;

  std::mutex mutex;
  AppProtocol* exported = nullptr;
  std::function<void()> invalidationHandler;
  bool resumed = false;
  bool closedByUs = false;
  bool ended = false;
  // Who may write into our log: the unique name that owned the helper's name when our
  // latest request was sent. It keeps that right after it gives the name up (a helper
  // on its way out still sends the end of a script's output), and no other name gets it.
  // Our view of the owner can be a moment old: a name that takes the helper's name over
  // while a request waits may be the one that got it. Its pieces are held until the
  // reply says who answered; they are logged, in order, if it was that name.
  std::string helperOwner;  // the owner as last seen; empty: none
  bool ownerKnown = false;  // helperOwner has been read from the bus
  std::string requestedFrom;
  bool awaitingOwner = false;  // a request went out while the name had no owner we knew
  std::size_t pendingRequests = 0;
  std::string successor;  // an owner that came while a request waited
  struct HeldPiece {
    bool standardOutput;
    std::string text;
  };
  std::vector<HeldPiece> held;
  std::size_t heldBytes = 0;
  // Only root may own the helper's name; the bound is against a runaway helper.
  static constexpr std::size_t kMaxHeldBytes = 4u << 20;

  // On the queue, under mutex.
  void requestSentLocked() {
    ++pendingRequests;
    if (ownerKnown && !helperOwner.empty()) {
      requestedFrom = helperOwner;
      awaitingOwner = false;
    } else {
      // The bus starts the helper for it, or the owner is still being asked for.
      requestedFrom.clear();
      awaitingOwner = true;
    }
  }
  void ownerSeenLocked(std::string owner) {
    helperOwner = std::move(owner);
    ownerKnown = true;
    if (helperOwner.empty()) return;
    if (awaitingOwner) {
      requestedFrom = helperOwner;
      awaitingOwner = false;
    } else if (pendingRequests > 0 && helperOwner != requestedFrom && successor.empty()) {
      successor = helperOwner;
    }
  }
  // The reply to a request came from `from` (the bus itself for its own errors). Answers
  // the pieces held for it, which then go to the log before the reply is handled.
  std::vector<HeldPiece> replyReceivedLocked(const std::string& from) {
    if (pendingRequests > 0) --pendingRequests;
    std::vector<HeldPiece> released;
    if (!successor.empty() && from == successor) {
      requestedFrom = successor;
      released.swap(held);
    }
    if (!successor.empty() && (from == requestedFrom || pendingRequests == 0)) {
      successor.clear();
      held.clear();
      heldBytes = 0;
    }
    return released;
  }
  void deliver(std::vector<HeldPiece> pieces) {
    AppProtocol* object = nullptr;
    {
      std::lock_guard lock(mutex);
      object = exported;
    }
    if (!object) return;
    for (HeldPiece& piece : pieces) {
      if (piece.standardOutput) {
        object->logWithStdOut(std::move(piece.text));
      } else {
        object->logWithStdErr(std::move(piece.text));
      }
    }
  }

  ~State();
  void end();
  void serveAppCall(const char* sender, const char* member, GVariant* parameters, GDBusMethodInvocation* invocation);
  ErrorObject errorObject(const GError* error) {
    std::lock_guard lock(mutex);
    return errorObjectFor(error, closedByUs, busName);
  }
};

HelperConnection::State::~State() {
  auto teardown = [this] {
    if (connection) {
      if (closedHandler) g_signal_handler_disconnect(connection, closedHandler);
      if (registration) g_dbus_connection_unregister_object(connection, registration);
      if (ownerSubscription) g_dbus_connection_signal_unsubscribe(connection, ownerSubscription);
      g_dbus_connection_close_sync(connection, nullptr, nullptr);
      g_object_unref(connection);
    }
  };
  if (queue) queue->postAndWait(teardown);
  if (appInfo) g_dbus_node_info_unref(appInfo);
}

void HelperConnection::State::end() {
  std::function<void()> handler;
  {
    std::lock_guard lock(mutex);
    if (ended) return;
    ended = true;
    handler = std::move(invalidationHandler);
    invalidationHandler = nullptr;
  }
  if (handler) handler();
}

void HelperConnection::State::serveAppCall(const char* sender, const char* member, GVariant* parameters,
                                           GDBusMethodInvocation* invocation) {
  const std::string from = sender ? sender : "";
  const gchar* text = nullptr;
  g_variant_get(parameters, "(&s)", &text);
  std::string piece = text ? text : "";
  const bool standardOutput = member == bus::kLogWithStdOut;
  AppProtocol* object = nullptr;
  bool ours = false;
  bool heldBack = false;
  {
    std::lock_guard lock(mutex);
    if (!requestedFrom.empty() && requestedFrom == from) {
      object = exported;
      ours = true;
    } else if (!successor.empty() && successor == from && pendingRequests > 0) {
      // Answered as taken either way; beyond the bound a piece is dropped.
      if (piece.size() <= kMaxHeldBytes - heldBytes) {
        heldBytes += piece.size();
        held.push_back({standardOutput, piece});  // rare: a copy keeps the paths below simple
      }
      heldBack = true;
    }
  }
  if (heldBack) {
    g_dbus_method_invocation_return_value(invocation, nullptr);
    return;
  }
  if (!ours) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.AccessDenied",
                                               "only the helper may call this object");
    return;
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (!object) return;
  if (standardOutput) {
    object->logWithStdOut(std::move(piece));
  } else {
    object->logWithStdErr(std::move(piece));
  }
}

namespace {

// One call in flight: what to do with its reply or its error.
struct PendingCall {
  std::shared_ptr<HelperConnection::State> state;
  std::function<void(GVariant*)> onReply;
  HelperConnection::ErrorHandler onError;
  const char* replyType;
};

void sendCall(const std::shared_ptr<HelperConnection::State>& state, std::string_view member, GVariant* arguments,
              const char* replyType, std::function<void(GVariant*)> onReply, HelperConnection::ErrorHandler onError) {
  GDBusMessage* message = g_dbus_message_new_method_call(state->busName.c_str(), state->helperPath.c_str(),
                                                         state->helperInterface.c_str(), std::string(member).c_str());
  g_dbus_message_set_body(message, arguments);
  void* pending = CallbackData<PendingCall>::hand({state, std::move(onReply), std::move(onError), replyType});
  // Issued on the queue, so that the reply comes back there; waited for, so that a
  // message sent after this one also leaves after it. Sent as a message, so that the
  // reply tells who answered.
  state->queue->postAndWait([&] {
    {
      std::lock_guard lock(state->mutex);
      state->requestSentLocked();
    }
    g_dbus_connection_send_message_with_reply(
        state->connection, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, G_MAXINT, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          const std::unique_ptr<PendingCall> call = CallbackData<PendingCall>::reclaim(data);
          GError* rawError = nullptr;
          GDBusMessage* reply =
              g_dbus_connection_send_message_with_reply_finish(G_DBUS_CONNECTION(source), result, &rawError);
          std::vector<HelperConnection::State::HeldPiece> released;
          {
            std::lock_guard lock(call->state->mutex);
            const gchar* from = reply ? g_dbus_message_get_sender(reply) : nullptr;
            released = call->state->replyReceivedLocked(from ? from : "");
          }
          call->state->deliver(std::move(released));

          GVariant* body = nullptr;
          if (reply && !g_dbus_message_to_gerror(reply, &rawError)) {
            body = g_dbus_message_get_body(reply);
            if (!body || !g_variant_is_of_type(body, G_VARIANT_TYPE(call->replyType))) {
              body = nullptr;
              g_set_error(&rawError, G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT, "the reply is not of type %s",
                          call->replyType);
            }
          }
          ErrorPtr error(rawError);
          if (body) {
            call->onReply(body);
          } else if (call->onError) {
            call->onError(call->state->errorObject(error.get()));
          }
          if (reply) g_object_unref(reply);
        },
        pending);
  });
  g_object_unref(message);
}

// One-way message: sent and flushed from the calling thread before returning, so that
// an exit right after it cannot lose it, and so that it never waits for a queue that
// is busy (an installation runs on one). An absent helper is not started just to be
// told something.
void sendOneWay(const std::shared_ptr<HelperConnection::State>& state, std::string_view member,
                const HelperConnection::ErrorHandler& onError) {
  GDBusMessage* message = g_dbus_message_new_method_call(state->busName.c_str(), state->helperPath.c_str(),
                                                         state->helperInterface.c_str(), std::string(member).c_str());
  g_dbus_message_set_flags(
      message, GDBusMessageFlags(G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED | G_DBUS_MESSAGE_FLAGS_NO_AUTO_START));
  GError* rawError = nullptr;
  const bool sent =
      g_dbus_connection_send_message(state->connection, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, &rawError) &&
      g_dbus_connection_flush_sync(state->connection, nullptr, &rawError);
  g_object_unref(message);
  ErrorPtr error(rawError);
  if (!sent && onError) onError(state->errorObject(error.get()));
}

class HelperProxy final : public HelperProtocol {
 public:
  HelperProxy(std::shared_ptr<HelperConnection::State> state, HelperConnection::ErrorHandler onError)
      : state_(std::move(state)), onError_(std::move(onError)) {}

  void getVersion(VersionCompletion completion) override {
    sendCall(
        state_, bus::kGetVersion, g_variant_new("()"), "(s)",
        [completion = std::move(completion)](GVariant* reply) {
          const gchar* version = nullptr;
          g_variant_get(reply, "(&s)", &version);
          completion(version ? version : "");
        },
        onError_);
  }

  void executeIrlFile(std::string path, std::string homeDir, std::string user, StatusCompletion completion) override {
    sendCall(state_, bus::kExecuteIrlFile, g_variant_new("(sss)", path.c_str(), homeDir.c_str(), user.c_str()), "(i)",
             statusReply(std::move(completion)), onError_);
  }

  void executeIrlFile(std::string path, std::string homeDir, std::string user,
                      std::optional<std::vector<std::uint8_t>> authData, StatusCompletion completion) override {
    const std::vector<std::uint8_t> bytes = authData.value_or(std::vector<std::uint8_t>{});
    GVariant* data = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1);
    sendCall(state_, bus::kExecuteIrlFileWithAuthData,
             g_variant_new("(sss@ay)", path.c_str(), homeDir.c_str(), user.c_str(), data), "(i)",
             statusReply(std::move(completion)), onError_);
  }

  void quit() override { sendOneWay(state_, bus::kQuit, onError_); }
  void killTask() override { sendOneWay(state_, bus::kKillTask, onError_); }

 private:
  static std::function<void(GVariant*)> statusReply(StatusCompletion completion) {
    return [completion = std::move(completion)](GVariant* reply) {
      gint32 status = 0;
      g_variant_get(reply, "(i)", &status);
      completion(status);
    };
  }

  std::shared_ptr<HelperConnection::State> state_;
  HelperConnection::ErrorHandler onError_;
};

constexpr GDBusInterfaceVTable kAppVTable = {
    [](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* member, GVariant* parameters,
       GDBusMethodInvocation* invocation, gpointer data) {
      static_cast<HelperConnection::State*>(data)->serveAppCall(sender, member, parameters, invocation);
    },
    nullptr,
    nullptr,
    {}};

}  // namespace

namespace {

// A connection being made on its queue: its state, and when the attempt has ended.
struct Connecting {
  std::shared_ptr<HelperConnection::State> state;
  std::shared_future<void> done;
};

Connecting startConnecting(std::string helperId, std::string launcherId, std::function<void()> attempted = {}) {
  auto state = std::make_shared<HelperConnection::State>();
  state->helperId = helperId;
  state->busName = bus::helperBusName(helperId);
  state->helperPath = bus::helperObjectPath(helperId);
  state->helperInterface = bus::helperInterfaceName(helperId);
  state->appPath = bus::appObjectPath(launcherId);
  state->appInterface = bus::appInterfaceName(launcherId);
  state->appInfo = g_dbus_node_info_new_for_xml(bus::appIntrospectionXml(launcherId).c_str(), nullptr);
  if (!state->appInfo) return {};

  state->queue = std::make_unique<LoopThread>();

  // Made on the queue, so that its signals and the exported object are served there.
  auto attempt = std::make_shared<std::promise<void>>();
  Connecting connecting{state, attempt->get_future().share()};
  HelperConnection::State* raw = state.get();
  state->queue->post([raw, attempt, attempted = std::move(attempted)] {
    GError* rawError = nullptr;
    raw->connection =
        g_dbus_connection_new_for_address_sync(systemBusAddress().c_str(),
                                               GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                               nullptr, nullptr, &rawError);
    ErrorPtr error(rawError);
    if (raw->connection) {
      g_dbus_connection_set_exit_on_close(raw->connection, FALSE);
      raw->closedHandler = g_signal_connect(raw->connection, "closed",
                                            G_CALLBACK(+[](GDBusConnection*, gboolean, GError*, gpointer data) {
                                              static_cast<HelperConnection::State*>(data)->end();
                                            }),
                                            raw);
    }
    attempt->set_value();
    if (attempted) attempted();
  });
  return connecting;
}

// The one connection prepare() started, until a create() takes it.
struct Prepared {
  std::mutex lock;
  std::string helperId;
  std::string launcherId;
  Connecting connecting;
};

Prepared& prepared() {
  // Never destroyed: its queue may still run when the process ends.
  static Prepared* const instance = new Prepared;
  return *instance;
}

}  // namespace

void HelperConnection::prepare(std::string helperId, std::string launcherId, std::function<void()> attempted) {
  Prepared& slot = prepared();
  std::lock_guard lock(slot.lock);
  if (slot.connecting.state) return;
  // `attempted` may call create(), which waits for this lock: the slot is filled by then.
  slot.connecting = startConnecting(helperId, launcherId, std::move(attempted));
  slot.helperId = std::move(helperId);
  slot.launcherId = std::move(launcherId);
}

std::shared_ptr<HelperConnection> HelperConnection::create(std::string helperId, std::string launcherId) {
  Connecting connecting;
  {
    Prepared& slot = prepared();
    std::lock_guard lock(slot.lock);
    if (slot.connecting.state && slot.helperId == helperId && slot.launcherId == launcherId)
      connecting = std::exchange(slot.connecting, Connecting{});
  }
  // A prepared attempt that failed is tried once more: the bus may have come up since.
  if (connecting.state) connecting.done.wait();
  if (!connecting.state || !connecting.state->connection) connecting = startConnecting(helperId, launcherId);
  if (!connecting.state) return nullptr;
  connecting.done.wait();
  if (!connecting.state->connection) return nullptr;
  return std::shared_ptr<HelperConnection>(new HelperConnection(std::move(connecting.state)));
}

HelperConnection::HelperConnection(std::shared_ptr<State> state) : state_(std::move(state)) {}

HelperConnection::~HelperConnection() = default;

void HelperConnection::setExportedObject(AppProtocol* object) {
  std::lock_guard lock(state_->mutex);
  state_->exported = object;
}

void HelperConnection::setInvalidationHandler(std::function<void()> handler) {
  std::lock_guard lock(state_->mutex);
  if (!state_->ended) state_->invalidationHandler = std::move(handler);
}

void HelperConnection::resume() {
  State* state = state_.get();
  std::shared_ptr<State> keepAlive = state_;
  {
    std::lock_guard lock(state->mutex);
    if (state->resumed) return;
    state->resumed = true;
  }
  state->queue->postAndWait([state, keepAlive] {
    // Subscribed before asking, so that no change of owner falls between the two.
    state->ownerSubscription = g_dbus_connection_signal_subscribe(
        state->connection, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus",
        state->busName.c_str(), G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
           gpointer data) {
          auto* s = static_cast<State*>(data);
          const gchar *name = nullptr, *oldOwner = nullptr, *newOwner = nullptr;
          g_variant_get(parameters, "(&s&s&s)", &name, &oldOwner, &newOwner);
          std::lock_guard lock(s->mutex);
          s->ownerSeenLocked(newOwner ? newOwner : "");
        },
        state, nullptr);
    g_dbus_connection_call(
        state->connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
        g_variant_new("(s)", state->busName.c_str()), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          const std::shared_ptr<State> s = *CallbackData<std::shared_ptr<State>>::reclaim(data);
          VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
          // The bus answers in order: this reply is newer than every change of owner
          // that arrived before it. An error means the name has no owner.
          const gchar* owner = nullptr;
          if (reply) g_variant_get(reply.get(), "(&s)", &owner);
          std::lock_guard lock(s->mutex);
          s->ownerSeenLocked(owner ? owner : "");
        },
        CallbackData<std::shared_ptr<State>>::hand(keepAlive));
    state->registration = g_dbus_connection_register_object(
        state->connection, state->appPath.c_str(), state->appInfo->interfaces[0], &kAppVTable, state, nullptr, nullptr);
  });
}

void HelperConnection::invalidate() {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->ended) return;
    state_->closedByUs = true;
  }
  // Closing emits "closed" on the queue, which runs the invalidation handler.
  g_dbus_connection_close(state_->connection, nullptr, nullptr, nullptr);
}

std::shared_ptr<HelperProtocol> HelperConnection::remoteObjectProxyWithErrorHandler(ErrorHandler onError) {
  return std::make_shared<HelperProxy>(state_, std::move(onError));
}

std::shared_ptr<HelperProtocol> HelperConnection::remoteObjectProxy() {
  return std::make_shared<HelperProxy>(state_, nullptr);
}

std::string HelperConnection::uniqueName() const {
  const gchar* name = g_dbus_connection_get_unique_name(state_->connection);
  return name ? name : "";
}

}  // namespace dorvex::platform
