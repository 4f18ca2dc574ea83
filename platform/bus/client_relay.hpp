// What the helper relays to one client, at the pace the client reads it.
//
// Text goes to the client as one-way calls of its app interface. At most kWindow bytes
// wait for a client on the bus; past that the relay holds back until the client has
// caught up (the script then waits on its pipe), so nothing is dropped and a slow client
// never fills the bus's queue for it. Every client's relay shares the helper's one bus
// connection, whose own send queue is paced too (SendPacing).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/main_loop.hpp"
#include "shared/protocol/helper_protocol.hpp"

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GDBusMessage GDBusMessage;

namespace dorvex::platform {

// Relayed text queued on the helper's one bus connection. Past the soft bound the relay
// waits for the queue to drain. A flush that outlasts kMaxWait lets the relay go on:
// each client's own window still bounds what is queued for it.
struct SendPacing {
  static constexpr std::size_t kSoftBound = 4u << 20;
  static constexpr std::chrono::milliseconds kMaxWait{2000};

  std::mutex lock;
  std::size_t queued = 0;
  bool flushing = false;
  bool stalled = false;  // the last flush outlasted kMaxWait
  LoopSource timeout;
  std::vector<std::function<void()>> waiting;
};

class ClientRelay : public std::enable_shared_from_this<ClientRelay> {
 public:
  static constexpr std::uint64_t kProbeEvery = 1u << 20;
  static constexpr std::uint64_t kWindow = 4u << 20;
  static constexpr std::chrono::milliseconds kRetry{50};

  ClientRelay(GDBusConnection* bus, std::string destination, std::shared_ptr<SendPacing> pacing);
  ~ClientRelay();
  ClientRelay(const ClientRelay&) = delete;
  ClientRelay& operator=(const ClientRelay&) = delete;

  // The client's app interface, named by the launcher identifier.
  void setInterface(const std::string& launcherIdentifier);
  // One text as a call of `member`; dropped once the client has gone.
  void send(std::string_view member, std::string text);
  // Calls next once the client owes less than the window, or at once when it has gone.
  void pace(std::function<void()> next);
  // The client has gone: nothing more is sent, and whoever waits goes on.
  void close();

 private:
  bool needsProbeLocked();
  void queued(std::size_t bytes);
  void sendProbe();
  void probeAnswered(GDBusMessage* reply);

  GDBusConnection* bus_;
  const std::string destination_;
  const std::shared_ptr<SendPacing> pacing_;
  std::mutex lock_;
  std::string path_;
  std::string interface_;
  std::uint64_t sent_ = 0;     // bytes relayed so far
  std::uint64_t taken_ = 0;    // of those, the bytes the client has read
  std::uint64_t probeAt_ = 0;  // sent_ when the probe in flight left, 0 when none is
  bool closed_ = false;
  bool unpaced_ = false;
  std::vector<std::function<void()>> waiting_;
  LoopSource retry_;  // the next probe, after the bus refused one
};

// The client's app interface as the helper calls it: each text goes through the relay.
std::shared_ptr<AppProtocol> remoteAppThrough(std::shared_ptr<ClientRelay> relay);

}  // namespace dorvex::platform
