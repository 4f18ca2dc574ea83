#include "platform/bus/admission.hpp"

#include <gio/gio.h>
#include <syslog.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "platform/bus/client_relay.hpp"
#include "platform/bus/method_table.hpp"

namespace dorvex::platform {
namespace {

constexpr const char* kAccessDenied = "org.freedesktop.DBus.Error.AccessDenied";
constexpr const char* kReplacedRefusal = "The helper has been replaced: the next call starts the new one.";
constexpr const char* kRefused = "The connection was refused.";

void refuseCall(GDBusMethodInvocation* invocation, const char* why) {
  g_dbus_method_invocation_return_dbus_error(invocation, kAccessDenied, why);
}

}  // namespace

// Checks that run on their threads, in all and by user. A check that stalls (an
// executable on a file system that never answers) keeps its place until it ends, so
// that one user's stalled checks cannot take every place.
struct AdmissionGate::CheckShares {
  std::mutex lock;
  std::condition_variable ended;  // a user's running check ended
  std::size_t running = 0;        // checks in all, waiting ones included
  struct User {
    std::size_t running = 0;
    std::size_t inFlight = 0;  // running or waiting for a place
  };
  std::map<uid_t, User> byUser;
};

// What a check's thread holds: nothing of the gate but its shares.
struct AdmissionGate::CheckRun {
  std::shared_ptr<CheckShares> shares;
  AdmissionLimits limits;
  Check check;
  std::string name;
  std::shared_ptr<AcceptedConnection> connection;
  std::chrono::steady_clock::time_point deadline;
};

// ---- Waiting calls

AdmissionGate::WaitingCall::WaitingCall(GDBusMethodInvocation* invocation, const char* member, GVariant* parameters)
    : invocation_(invocation), member_(member), parameters_(g_variant_ref(parameters)) {}

AdmissionGate::WaitingCall::WaitingCall(WaitingCall&& other) noexcept
    : invocation_(std::exchange(other.invocation_, nullptr)),
      member_(std::move(other.member_)),
      parameters_(std::exchange(other.parameters_, nullptr)) {}

AdmissionGate::WaitingCall::~WaitingCall() {
  if (invocation_) g_object_unref(invocation_);
  if (parameters_) g_variant_unref(parameters_);
}

void AdmissionGate::WaitingCall::refuse(const char* why) { refuseCall(std::exchange(invocation_, nullptr), why); }

void AdmissionGate::WaitingCall::serve(const std::shared_ptr<AcceptedConnection>& connection) {
  serveCall(connection, std::exchange(invocation_, nullptr), member_.c_str(), parameters_);
}

// ---- The gate

AdmissionGate::AdmissionGate(GDBusConnection* bus, AdmissionLimits limits, Check check, Accept accept,
                             NewSendersState newSenders)
    : bus_(bus),
      limits_(limits),
      check_(check),
      accept_(std::move(accept)),
      newSenders_(std::move(newSenders)),
      pacing_(std::make_shared<SendPacing>()),
      shares_(std::make_shared<CheckShares>()) {}

AdmissionGate::~AdmissionGate() {
  std::lock_guard guard(pacing_->lock);
  pacing_->timeout.cancel();
}

void AdmissionGate::admit(const char* sender, GDBusMethodInvocation* invocation, const char* member,
                          GVariant* parameters) {
  if (!sender) return refuseCall(invocation, "The sender is unknown.");
  auto it = senders_.find(std::string_view(sender));
  const bool isNew = it == senders_.end();
  if (isNew) {
    // Nothing of it is kept: its next call is refused the same way.
    const NewSenders taken = newSenders_ ? newSenders_() : NewSenders::Taken;
    if (taken != NewSenders::Taken)
      return refuseCall(invocation, taken == NewSenders::RefusedReplaced ? kReplacedRefusal : "The helper is ending.");
    it = senders_.emplace(sender, Sender{}).first;
    it->second.connection = std::make_shared<AcceptedConnection>(bus_, sender, pacing_);
  }
  Sender& entry = it->second;
  switch (entry.state) {
    case Sender::State::Refused:
      return refuseCall(invocation, kRefused);
    case Sender::State::Checking:
      wait(entry, invocation, member, parameters);
      if (isNew) startCheck(sender, entry);
      return;
    case Sender::State::Accepted:
      break;
  }
  const auto connection = entry.connection;  // serving may invalidate it
  serveCall(connection, invocation, member, parameters);
}

void AdmissionGate::wait(Sender& sender, GDBusMethodInvocation* invocation, const char* member, GVariant* parameters) {
  const std::size_t bytes = g_variant_get_size(parameters);
  if (bytes > limits_.maxWaitingBytes)
    return refuseCall(invocation, "The call is too large to wait for the connection to be checked.");
  if (sender.waiting.size() >= limits_.maxWaitingCalls || bytes > limits_.maxWaitingBytes - sender.waitingBytes)
    return refuseCall(invocation, "Too many calls are waiting for the connection to be checked.");
  sender.waiting.emplace_back(invocation, member, parameters);
  sender.waitingBytes += bytes;
}

void AdmissionGate::forget(const std::string& name) {
  const auto it = senders_.find(name);
  if (it == senders_.end()) return;
  Sender sender = std::move(it->second);
  senders_.erase(it);
  // A sender gone while it was checked: its calls have no one to answer them.
  sender.timeout.cancel();
  sender.waiting.clear();
  if (sender.connection) sender.connection->invalidate();
}

bool AdmissionGate::hasPendingChecks() const {
  return std::any_of(senders_.begin(), senders_.end(),
                     [](const auto& entry) { return entry.second.state == Sender::State::Checking; });
}

void AdmissionGate::refuse(Sender& sender) {
  sender.state = Sender::State::Refused;
  sender.connection.reset();  // with it the process handles its check held
  sender.timeout.cancel();
  std::vector<WaitingCall> waiting;
  waiting.swap(sender.waiting);
  sender.waitingBytes = 0;
  for (WaitingCall& call : waiting) call.refuse(kRefused);
}

AdmissionGate::Sender* AdmissionGate::checking(const std::string& name,
                                               const std::shared_ptr<AcceptedConnection>& connection) {
  const auto it = senders_.find(name);
  if (it == senders_.end() || it->second.state != Sender::State::Checking || it->second.connection != connection)
    return nullptr;
  return &it->second;
}

// ---- The accept decision

void AdmissionGate::startCheck(const std::string& name, Sender& sender) {
  if (!check_) return decide(name, sender.connection, true);
  bool full = false;
  {
    std::lock_guard guard(shares_->lock);
    full = shares_->running >= limits_.maxChecks;
    if (!full) ++shares_->running;
  }
  if (full) {
    syslog(LOG_ERR, "Connection from %s refused: %zu connections are being checked already", name.c_str(),
           limits_.maxChecks);
    // Refused for want of room, not for what it is: nothing of it is kept, and a later
    // call of it is checked afresh.
    for (WaitingCall& call : sender.waiting) call.refuse(kRefused);
    sender.waiting.clear();
    return forget(name);
  }
  sender.timeout = runAfter(limits_.checkTimeout, [this, name, weak = std::weak_ptr(sender.connection)] {
    if (const auto connection = weak.lock()) checkTimedOut(name, connection);
  });
  CheckRun run{shares_, limits_,           check_,
               name,    sender.connection, std::chrono::steady_clock::now() + limits_.checkTimeout};
  try {
    // A thread of its own, not a shared pool: a check that stalls holds up no one else.
    std::thread([this, alive = std::weak_ptr(alive_), run = std::move(run)]() mutable {
      const bool passed = runCheck(run);
      postToMainThread([this, alive, name = std::move(run.name), connection = std::move(run.connection), passed] {
        if (!alive.expired()) decide(name, connection, passed);
      });
    }).detach();
  } catch (const std::exception& error) {
    {
      std::lock_guard guard(shares_->lock);
      --shares_->running;
    }
    syslog(LOG_ERR, "Connection from %s refused: its check cannot start: %s", name.c_str(), error.what());
    decide(name, sender.connection, false);
  }
}

// The thread's half: the credentials call, the user's share and the check itself. It
// reads nothing of the gate but what the run carries; whatever the check throws
// becomes a refusal.
bool AdmissionGate::runCheck(const CheckRun& run) {
  CheckShares& shares = *run.shares;
  const AdmissionLimits& limits = run.limits;
  std::optional<uid_t> placed;
  bool passed = false;
  try {
    const std::optional<AuditToken> token = run.connection->auditToken();
    std::unique_lock guard(shares.lock);
    bool mayRun = true;
    if (token) {
      CheckShares::User& user = shares.byUser[token->uid];
      const auto uid = static_cast<unsigned>(token->uid);
      if (user.inFlight >= limits.maxChecksInFlightPerUser) {
        guard.unlock();
        syslog(LOG_ERR, "Connection from %s refused: uid %u has %zu connections being checked already",
               run.name.c_str(), uid, limits.maxChecksInFlightPerUser);
        mayRun = false;
      } else {
        ++user.inFlight;
        if (shares.ended.wait_until(guard, run.deadline, [&] { return user.running < limits.maxChecksPerUser; })) {
          ++user.running;
          placed = token->uid;
        } else {
          if (--user.inFlight == 0 && user.running == 0) shares.byUser.erase(token->uid);
          guard.unlock();
          syslog(LOG_ERR, "Connection from %s refused: uid %u has %zu connections being checked and none ended in time",
                 run.name.c_str(), uid, limits.maxChecksPerUser);
          mayRun = false;
        }
      }
    }
    if (guard.owns_lock()) guard.unlock();
    if (mayRun) passed = run.check(run.connection);
  } catch (const std::exception& error) {
    syslog(LOG_ERR, "Code signing check failed with error: %s", error.what());
  } catch (...) {
    syslog(LOG_ERR, "Code signing check failed with an unknown error");
  }
  {
    std::lock_guard guard(shares.lock);
    if (placed) {
      const auto it = shares.byUser.find(*placed);
      if (it != shares.byUser.end()) {
        --it->second.running;
        if (--it->second.inFlight == 0) shares.byUser.erase(it);
      }
    }
    --shares.running;
  }
  if (placed) shares.ended.notify_all();
  return passed;
}

void AdmissionGate::checkTimedOut(const std::string& name, const std::shared_ptr<AcceptedConnection>& connection) {
  Sender* sender = checking(name, connection);
  if (!sender) return;
  syslog(LOG_ERR, "Connection from %s refused: its check did not end within %lld ms", name.c_str(),
         static_cast<long long>(limits_.checkTimeout.count()));
  refuse(*sender);
}

void AdmissionGate::decide(const std::string& name, const std::shared_ptr<AcceptedConnection>& connection,
                           bool passed) {
  // The sender has gone, or was refused at its time-out: the result comes too late.
  Sender* sender = checking(name, connection);
  if (!sender) return;
  // The bus no longer knew the sender when its token was looked up. The watch of names
  // that go is in place before any call can reach us, so the bus has said so or will;
  // a bus that hands over a call of a sender already gone would not, so nothing is kept.
  if (connection->senderGone()) return forget(name);
  sender->timeout.cancel();
  // The file may have been replaced during the check, and its watch not have told yet.
  const NewSenders taken = passed && newSenders_ ? newSenders_() : NewSenders::Taken;
  if (taken != NewSenders::Taken) {
    syslog(LOG_NOTICE, "Connection from %s refused: %s", name.c_str(),
           taken == NewSenders::RefusedReplaced ? "the helper executable was replaced" : "the helper is ending");
    passed = false;
  }
  bool accepted = false;
  if (passed && accept_) {
    try {
      accepted = accept_(connection);
    } catch (const std::exception& error) {
      syslog(LOG_ERR, "Connection from %s refused: %s", name.c_str(), error.what());
    } catch (...) {
      syslog(LOG_ERR, "Connection from %s refused: unknown error", name.c_str());
    }
  }
  if (!accepted) return refuse(*sender);
  sender->state = Sender::State::Accepted;
  std::vector<WaitingCall> waiting;
  waiting.swap(sender->waiting);
  sender->waitingBytes = 0;
  // In the order they came.
  for (WaitingCall& call : waiting) call.serve(connection);
}

}  // namespace dorvex::platform
