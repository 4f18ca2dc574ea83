// The admission of the listener's senders: who is served, who waits, who is refused.
//
// The first call from a name not seen before starts the accept decision, and the name's
// calls wait until it is made. The decision's check (it reads the peer's executable)
// runs on a thread of its own within a time-out, so a slow or hostile peer never holds
// up the main loop; then the delegate is asked on the main thread. A refused name gets
// an access-denied error for every call; a name that vanishes while it is checked is
// forgotten with its waiting calls, and an accepted one is invalidated when it vanishes.
//
// Bounds, per gate: a check that has not ended within checkTimeout is a refusal. While
// a name is checked, at most maxWaitingCalls calls of maxWaitingBytes of arguments wait
// for it; further calls are refused, and so is a single call larger than that. At most
// maxChecksPerUser checks of one user run at once (stalled ones count until they end);
// that user's further checks wait for one of them to end, within their time-out, so
// that many clients of one user that come together are all served in turn. At most
// maxChecksInFlightPerUser of one user's checks run or wait, and maxChecks in all; past
// those a name is refused (past maxChecks it is not remembered: its next call is checked
// afresh).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/bus/accepted_connection.hpp"
#include "platform/system/main_loop.hpp"

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GDBusMethodInvocation GDBusMethodInvocation;
typedef struct _GVariant GVariant;

namespace dorvex::platform {

struct AdmissionLimits {
  std::chrono::milliseconds checkTimeout{5000};
  std::size_t maxWaitingCalls = 16;
  std::size_t maxWaitingBytes = 1u << 20;
  std::size_t maxChecks = 256;
  std::size_t maxChecksPerUser = 4;
  std::size_t maxChecksInFlightPerUser = 64;
};

class AdmissionGate {
 public:
  // Step 1 of every accept decision, on a thread of its own. It may block, so it must
  // touch nothing but the connection it is given (a stalled check may outlive the gate).
  using Check = bool (*)(const std::shared_ptr<AcceptedConnection>& connection);
  // Step 2, on the main thread: whether the connection is taken.
  using Accept = std::function<bool(const std::shared_ptr<AcceptedConnection>& connection)>;
  // Whether new senders are taken, looked at for each new sender and at each decision.
  enum class NewSenders { Taken, RefusedEnding, RefusedReplaced };
  using NewSendersState = std::function<NewSenders()>;

  // Without a check, the accept step alone decides.
  AdmissionGate(GDBusConnection* bus, AdmissionLimits limits, Check check, Accept accept, NewSendersState newSenders);
  ~AdmissionGate();
  AdmissionGate(const AdmissionGate&) = delete;
  AdmissionGate& operator=(const AdmissionGate&) = delete;

  // A call of `sender`: served at once once it is accepted, held while it is checked,
  // refused otherwise. Takes over the invocation.
  void admit(const char* sender, GDBusMethodInvocation* invocation, const char* member, GVariant* parameters);
  // The sender's name has gone from the bus.
  void forget(const std::string& name);
  // Whether a sender's accept decision is still being made (its calls wait for it).
  bool hasPendingChecks() const;

  const std::shared_ptr<SendPacing>& pacing() const { return pacing_; }

 private:
  // A call that waits for its sender's accept decision; dropped unanswered unless served
  // or refused.
  class WaitingCall {
   public:
    WaitingCall(GDBusMethodInvocation* invocation, const char* member, GVariant* parameters);
    ~WaitingCall();
    WaitingCall(WaitingCall&& other) noexcept;
    WaitingCall& operator=(WaitingCall&&) = delete;
    WaitingCall(const WaitingCall&) = delete;
    WaitingCall& operator=(const WaitingCall&) = delete;

    void refuse(const char* why);
    void serve(const std::shared_ptr<AcceptedConnection>& connection);

   private:
    GDBusMethodInvocation* invocation_;
    std::string member_;
    GVariant* parameters_;
  };
  // Every sender seen: checked and accepted ones hold their connection, refused ones none.
  struct Sender {
    enum class State { Checking, Accepted, Refused };
    State state = State::Checking;
    std::shared_ptr<AcceptedConnection> connection;
    LoopSource timeout;  // while the check runs
    std::vector<WaitingCall> waiting;
    std::size_t waitingBytes = 0;
  };
  struct CheckShares;
  struct CheckRun;

  void wait(Sender& sender, GDBusMethodInvocation* invocation, const char* member, GVariant* parameters);
  void startCheck(const std::string& name, Sender& sender);
  static bool runCheck(const CheckRun& run);
  void decide(const std::string& name, const std::shared_ptr<AcceptedConnection>& connection, bool passed);
  void checkTimedOut(const std::string& name, const std::shared_ptr<AcceptedConnection>& connection);
  void refuse(Sender& sender);
  // The sender `name` if its check is the one of `connection` and still runs.
  Sender* checking(const std::string& name, const std::shared_ptr<AcceptedConnection>& connection);

  GDBusConnection* bus_;
  const AdmissionLimits limits_;
  const Check check_;
  const Accept accept_;
  const NewSendersState newSenders_;
  const std::shared_ptr<SendPacing> pacing_;
  // Held by the checks' threads too, which may outlive the gate.
  const std::shared_ptr<CheckShares> shares_;
  std::map<std::string, Sender, std::less<>> senders_;
  // Expires with the gate: results of checks that end later are dropped.
  std::shared_ptr<char> alive_ = std::make_shared<char>();
};

}  // namespace dorvex::platform
