#include "platform/bus/client_relay.hpp"

#include <gio/gio.h>
#include <syslog.h>

#include <utility>

#include "platform/bus/bus_interface.hpp"
#include "platform/system/callback_data.hpp"
#include "platform/system/utf8.hpp"

namespace dorvex::platform {
namespace {

// A member that the client's interface does not have. A client's bus library answers
// it with UnknownMethod as soon as it has read every message sent before it, so its
// answer tells how much of the relayed text has left the bus for the client.
constexpr const char* kRelayProbeMember = "RelayProbe";

using Resume = std::vector<std::function<void()>>;

// "(s)" over text already checked as UTF-8, without another check. The copy is GLib's
// own, as is its release: the GDBus worker may drop the last reference.
GVariant* checkedStringTuple(const std::string& text) {
  // The serialised form of a string ends in its NUL, which c_str() provides.
  GBytes* bytes = g_bytes_new(text.c_str(), text.size() + 1);
  GVariant* value = g_variant_new_from_bytes(G_VARIANT_TYPE_STRING, bytes, TRUE);
  g_bytes_unref(bytes);
  return g_variant_new_tuple(&value, 1);
}

// Called with the pacing's lock held: whoever waits goes on once the lock is released.
Resume flushEndedLocked(SendPacing& pacing) {
  Resume resume;
  resume.swap(pacing.waiting);
  pacing.timeout.cancel();
  return resume;
}

// The helper's own send queue drains before more is read: `next` is called at once
// below the soft bound, else once the queue has been flushed or the flush outlasted its
// bound.
void paceOnBus(const std::shared_ptr<SendPacing>& pacing, GDBusConnection* bus, std::function<void()> next) {
  std::unique_lock guard(pacing->lock);
  if (pacing->queued < SendPacing::kSoftBound || pacing->stalled || !bus) {
    guard.unlock();
    next();
    return;
  }
  pacing->waiting.push_back(std::move(next));
  if (std::exchange(pacing->flushing, true)) return;
  using Pacing = std::shared_ptr<SendPacing>;
  g_dbus_connection_flush(
      bus, nullptr,
      +[](GObject*, GAsyncResult*, gpointer data) {
        const Pacing pacing = *CallbackData<Pacing>::reclaim(data);
        Resume resume;
        {
          std::lock_guard guard(pacing->lock);
          pacing->queued = 0;
          pacing->flushing = false;
          pacing->stalled = false;
          resume = flushEndedLocked(*pacing);
        }
        for (auto& waiting : resume) waiting();
      },
      CallbackData<Pacing>::hand(pacing));
  pacing->timeout = runAfter(SendPacing::kMaxWait, [pacing] {
    Resume resume;
    {
      std::lock_guard guard(pacing->lock);
      pacing->stalled = true;
      resume = flushEndedLocked(*pacing);
    }
    for (auto& waiting : resume) waiting();
  });
}

class RemoteApp final : public AppProtocol {
 public:
  explicit RemoteApp(std::shared_ptr<ClientRelay> relay) : relay_(std::move(relay)) {}

  void logWithStdOut(std::string text) override { relay_->send(bus::kLogWithStdOut, std::move(text)); }
  void logWithStdErr(std::string text) override { relay_->send(bus::kLogWithStdErr, std::move(text)); }

 private:
  std::shared_ptr<ClientRelay> relay_;
};

}  // namespace

ClientRelay::ClientRelay(GDBusConnection* bus, std::string destination, std::shared_ptr<SendPacing> pacing)
    : bus_(bus ? G_DBUS_CONNECTION(g_object_ref(bus)) : nullptr),
      destination_(std::move(destination)),
      pacing_(std::move(pacing)) {}

ClientRelay::~ClientRelay() {
  if (bus_) g_object_unref(bus_);
}

void ClientRelay::setInterface(const std::string& launcherIdentifier) {
  std::lock_guard guard(lock_);
  path_ = bus::appObjectPath(launcherIdentifier);
  interface_ = bus::appInterfaceName(launcherIdentifier);
}

void ClientRelay::send(std::string_view member, std::string text) {
  // A bus string must be UTF-8: anything else would cost the helper its connection. The
  // bytes that are not are dropped, and what is left, if anything, goes on.
  if (!isValidUtf8(text)) {
    text = withoutInvalidUtf8(text);
    if (text.empty()) return;
  }
  std::string path, interface;
  bool probe = false;
  {
    std::lock_guard guard(lock_);
    if (closed_ || !bus_ || interface_.empty() || !g_dbus_is_interface_name(interface_.c_str())) return;
    path = path_;
    interface = interface_;
    sent_ += text.size();
    probe = needsProbeLocked();
  }
  const std::string name(member);
  g_autoptr(GDBusMessage) message =
      g_dbus_message_new_method_call(destination_.c_str(), path.c_str(), interface.c_str(), name.c_str());
  g_dbus_message_set_body(message, checkedStringTuple(text));
  g_dbus_message_set_flags(
      message, GDBusMessageFlags(G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED | G_DBUS_MESSAGE_FLAGS_NO_AUTO_START));
  queued(text.size());
  g_dbus_connection_send_message(bus_, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
  if (probe) sendProbe();
}

void ClientRelay::pace(std::function<void()> next) {
  {
    std::lock_guard guard(lock_);
    if (!closed_ && !unpaced_ && sent_ - taken_ >= kWindow) {
      waiting_.push_back(std::move(next));
      return;
    }
  }
  paceOnBus(pacing_, bus_, std::move(next));
}

void ClientRelay::close() {
  Resume resume;
  {
    std::lock_guard guard(lock_);
    closed_ = true;
    resume.swap(waiting_);
  }
  for (auto& next : resume) next();
}

// One probe in flight, sent once a probe's worth is owed.
bool ClientRelay::needsProbeLocked() {
  if (probeAt_ != 0 || unpaced_ || closed_ || sent_ - taken_ < kProbeEvery) return false;
  probeAt_ = sent_;
  return true;
}

void ClientRelay::queued(std::size_t bytes) {
  std::lock_guard guard(pacing_->lock);
  pacing_->queued += bytes;
}

void ClientRelay::sendProbe() {
  std::string path, interface;
  {
    std::lock_guard guard(lock_);
    path = path_;
    interface = interface_;
  }
  g_autoptr(GDBusMessage) message =
      g_dbus_message_new_method_call(destination_.c_str(), path.c_str(), interface.c_str(), kRelayProbeMember);
  g_dbus_message_set_flags(message, G_DBUS_MESSAGE_FLAGS_NO_AUTO_START);
  using Self = std::shared_ptr<ClientRelay>;
  // No time-out: a client that never answers only holds back its own script.
  g_dbus_connection_send_message_with_reply(
      bus_, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, G_MAXINT, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        const Self self = *CallbackData<Self>::reclaim(data);
        g_autoptr(GError) error = nullptr;
        g_autoptr(GDBusMessage) reply =
            g_dbus_connection_send_message_with_reply_finish(G_DBUS_CONNECTION(source), result, &error);
        self->probeAnswered(reply);
      },
      CallbackData<Self>::hand(shared_from_this()));
}

void ClientRelay::probeAnswered(GDBusMessage* reply) {
  const char* sender = reply ? g_dbus_message_get_sender(reply) : nullptr;
  const char* errorName = reply ? g_dbus_message_get_error_name(reply) : nullptr;
  const bool fromClient = sender && destination_ == sender;
  // The bus's own refusal of a full queue: the client is behind, ask again shortly.
  const bool busy =
      !fromClient && errorName && std::string_view(errorName) == "org.freedesktop.DBus.Error.LimitsExceeded";
  if (busy) {
    retry_ = runAfter(kRetry, [self = shared_from_this()] { self->sendProbe(); });
    return;
  }
  Resume resume;
  bool again = false;
  {
    std::lock_guard guard(lock_);
    if (fromClient) {
      taken_ = probeAt_;
    } else if (!closed_ && !unpaced_) {
      // No answer the client gave (refused by the bus policy, or the client is gone):
      // the window cannot be measured, so it no longer holds anything back.
      unpaced_ = true;
      const std::string_view why = errorName ? errorName : "no answer";
      if (why != "org.freedesktop.DBus.Error.NoReply" && why != "org.freedesktop.DBus.Error.ServiceUnknown")
        syslog(LOG_NOTICE, "Output to %s is no longer paced: %s", destination_.c_str(),
               errorName ? errorName : "no answer");
    }
    probeAt_ = 0;
    again = needsProbeLocked();
    if (closed_ || unpaced_ || sent_ - taken_ < kWindow) resume.swap(waiting_);
  }
  if (again) sendProbe();
  for (auto& next : resume) paceOnBus(pacing_, bus_, std::move(next));
}

std::shared_ptr<AppProtocol> remoteAppThrough(std::shared_ptr<ClientRelay> relay) {
  return std::make_shared<RemoteApp>(std::move(relay));
}

}  // namespace dorvex::platform
