// The admission of senders on a private bus: calls wait for their sender's check and
// are then served in order, the bounds on waiting calls and on checks of one user and in
// all, the check's time-out (a stalled check keeps its place until it ends), a sender
// that goes while it is checked or once it is accepted, and a gate that goes first.
#include "platform/bus/admission.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "listener_fixture.hpp"

namespace dorvex::platform::test_listener {
namespace {

using namespace std::chrono_literals;

// A check that holds every connection until the test opens it, counting how many it
// holds at once. Shared by the checks' threads and the test.
struct HeldChecks {
  std::mutex lock;
  std::condition_variable changed;
  int started = 0;
  int running = 0;
  int most = 0;
  bool open = false;
  bool verdict = true;

  void reset() {
    std::lock_guard guard(lock);
    started = running = most = 0;
    open = false;
    verdict = true;
  }
};
HeldChecks gChecks;

bool heldCheck(const std::shared_ptr<AcceptedConnection>&) {
  std::unique_lock guard(gChecks.lock);
  ++gChecks.started;
  gChecks.most = std::max(gChecks.most, ++gChecks.running);
  gChecks.changed.notify_all();
  gChecks.changed.wait(guard, [] { return gChecks.open; });
  --gChecks.running;
  gChecks.changed.notify_all();
  return gChecks.verdict;
}

int started() {
  std::lock_guard guard(gChecks.lock);
  return gChecks.started;
}

// Waits until no check runs any more.
bool checksEnded() {
  std::unique_lock guard(gChecks.lock);
  return gChecks.changed.wait_for(guard, 10s, [] { return gChecks.running == 0; });
}

void openChecks(bool verdict = true) {
  std::lock_guard guard(gChecks.lock);
  gChecks.open = true;
  gChecks.verdict = verdict;
  gChecks.changed.notify_all();
}

class AdmissionTest : public ListenerTest {
 protected:
  AdmissionTest() { gChecks.reset(); }
  ~AdmissionTest() override {
    // No check outlives the test that started it.
    openChecks(gChecks.verdict);
    checksEnded();
  }
};

bool contains(const std::vector<std::string>& outcomes, const std::string& text) {
  return std::any_of(outcomes.begin(), outcomes.end(),
                     [&](const std::string& outcome) { return outcome.find(text) != std::string::npos; });
}

TEST_F(AdmissionTest, CallsWaitForTheirSendersCheckAndAreServedInOrder) {
  start({}, heldCheck);
  Client client;
  ASSERT_TRUE(client);
  client.getVersion();
  client.helper()->executeIrlFile("/a", "/home/a", "a",
                                  [&](std::int32_t status) { client.add("status " + std::to_string(status)); });
  client.getVersion();
  ASSERT_TRUE(serveUntil([] { return started() == 1; }));
  serveFor(100ms);
  EXPECT_EQ(client.answered(), 0u) << "served before the check ended";
  EXPECT_TRUE(listener_->hasPendingChecks());

  openChecks();
  ASSERT_TRUE(serveUntil([&] { return client.answered() == 3; }));
  EXPECT_EQ(client.outcomes(), (std::vector<std::string>{"version 1.2.3", "status 7", "version 1.2.3"}));
  EXPECT_EQ(delegate_.asked, 1);
  EXPECT_FALSE(listener_->hasPendingChecks());
}

TEST_F(AdmissionTest, RefusedSendersGetAnAccessDeniedForEveryCall) {
  struct Case {
    const char* name;
    bool checkPasses, delegateAccepts;
  };
  for (const Case& c : {Case{"check fails", false, true}, Case{"delegate refuses", true, false}}) {
    SCOPED_TRACE(c.name);
    listener_.reset();
    gChecks.reset();
    openChecks(c.checkPasses);
    delegate_.accept = c.delegateAccepts;
    start({}, heldCheck);
    Client client;
    client.getVersion();
    ASSERT_TRUE(serveUntil([&] { return client.answered() == 1; }));
    client.getVersion();
    ASSERT_TRUE(serveUntil([&] { return client.answered() == 2; }));
    for (const std::string& outcome : client.outcomes())
      EXPECT_TRUE(contains({outcome}, "AccessDenied: The connection was refused.")) << outcome;
    EXPECT_EQ(started(), 1) << "a refused sender is not checked again";
    EXPECT_TRUE(helper_.calls().empty());
  }
}

TEST_F(AdmissionTest, AtMostSoManyCallsOfSoManyBytesWaitForTheCheck) {
  AdmissionLimits limits;
  limits.maxWaitingCalls = 3;
  limits.maxWaitingBytes = 256;
  start(limits, heldCheck);
  Client client;
  for (int i = 0; i < 4; ++i) client.getVersion();
  ASSERT_TRUE(serveUntil([&] { return client.answered() == 1; }));
  EXPECT_TRUE(contains(client.outcomes(), "Too many calls are waiting for the connection to be checked."));
  // One call larger than all that may wait is refused as such.
  client.helper()->executeIrlFile(std::string(300, 'p'), "/", "u", [](std::int32_t) {});
  ASSERT_TRUE(serveUntil([&] { return client.answered() == 2; }));
  EXPECT_TRUE(contains(client.outcomes(), "The call is too large to wait for the connection to be checked."));

  openChecks();
  ASSERT_TRUE(serveUntil([&] { return client.answered() == 5; }));
  const std::vector<std::string> outcomes = client.outcomes();
  EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), "version 1.2.3"), 3) << ::testing::PrintToString(outcomes);
}

TEST_F(AdmissionTest, OneUsersChecksRunAFewAtATimeAndTheRestWaitTheirTurn) {
  start({}, heldCheck);
  const AdmissionLimits limits;
  std::vector<std::unique_ptr<Client>> clients;
  for (std::size_t i = 0; i < limits.maxChecksPerUser + 2; ++i) {
    clients.push_back(std::make_unique<Client>());
    clients.back()->getVersion();
  }
  ASSERT_TRUE(serveUntil([&] { return started() == static_cast<int>(limits.maxChecksPerUser); }));
  serveFor(200ms);
  EXPECT_EQ(started(), static_cast<int>(limits.maxChecksPerUser)) << "more checks of one user ran at once";

  openChecks();
  ASSERT_TRUE(serveUntil([&] {
    return std::all_of(clients.begin(), clients.end(), [](const auto& client) { return client->answered() == 1; });
  }));
  for (const auto& client : clients) EXPECT_EQ(client->outcomes(), std::vector<std::string>{"version 1.2.3"});
  std::lock_guard guard(gChecks.lock);
  EXPECT_EQ(gChecks.most, static_cast<int>(limits.maxChecksPerUser));
}

TEST_F(AdmissionTest, ChecksPastTheBoundsAreRefused) {
  struct Case {
    const char* name;
    std::size_t maxChecks, maxChecksInFlightPerUser;
    // Refused for want of room in all, a sender is not remembered: its next call is
    // checked afresh. Refused by its user's bound, it stays refused.
    const char* nextCall;
  };
  for (const Case& c : {Case{"in all", 1, 64, "version 1.2.3"}, Case{"of one user", 256, 1, "was refused"}}) {
    SCOPED_TRACE(c.name);
    listener_.reset();
    gChecks.reset();
    AdmissionLimits limits;
    limits.maxChecks = c.maxChecks;
    limits.maxChecksInFlightPerUser = c.maxChecksInFlightPerUser;
    start(limits, heldCheck);
    Client first, second;
    first.getVersion();
    ASSERT_TRUE(serveUntil([] { return started() == 1; }));
    second.getVersion();
    ASSERT_TRUE(serveUntil([&] { return second.answered() == 1; }));
    EXPECT_TRUE(contains(second.outcomes(), "The connection was refused.")) << second.outcomes()[0];
    openChecks();
    ASSERT_TRUE(serveUntil([&] { return first.answered() == 1; }));
    EXPECT_EQ(first.outcomes(), std::vector<std::string>{"version 1.2.3"});
    second.getVersion();
    ASSERT_TRUE(serveUntil([&] { return second.answered() == 2; }));
    EXPECT_TRUE(contains({second.outcomes()[1]}, c.nextCall)) << second.outcomes()[1];
  }
}

TEST_F(AdmissionTest, ACheckThatOutlastsItsTimeOutIsARefusal) {
  AdmissionLimits limits;
  limits.checkTimeout = 300ms;
  start(limits, heldCheck);
  Client client;
  client.getVersion();
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_TRUE(serveUntil([&] { return client.answered() == 1; }));
  EXPECT_GE(std::chrono::steady_clock::now() - sent, limits.checkTimeout);
  EXPECT_TRUE(contains(client.outcomes(), "The connection was refused.")) << client.outcomes()[0];
  EXPECT_FALSE(listener_->hasPendingChecks());
  // The check ending later changes nothing.
  openChecks();
  serveFor(100ms);
  client.getVersion();
  ASSERT_TRUE(serveUntil([&] { return client.answered() == 2; }));
  EXPECT_TRUE(contains({client.outcomes()[1]}, "The connection was refused."));
  EXPECT_EQ(delegate_.asked, 0);
}

TEST_F(AdmissionTest, ASenderThatGoesWhileItIsCheckedIsForgotten) {
  start({}, heldCheck);
  auto client = std::make_unique<Client>();
  client->getVersion();
  ASSERT_TRUE(serveUntil([] { return started() == 1; }));
  client->close();
  // The bus says the name has gone: its waiting call is dropped, nothing waits for it.
  ASSERT_TRUE(serveUntil([&] { return !listener_->hasPendingChecks(); }));
  openChecks();
  serveFor(200ms);
  EXPECT_EQ(delegate_.asked, 0);
  EXPECT_TRUE(helper_.calls().empty());
  // Another sender is served as usual.
  Client other;
  other.getVersion();
  ASSERT_TRUE(serveUntil([&] { return other.answered() == 1; }));
  EXPECT_EQ(other.outcomes(), std::vector<std::string>{"version 1.2.3"});
}

// A check past its time-out is a refusal at once, but its thread still runs: it keeps its
// user's place until it ends, so stalling checks cannot make more threads than the bound.
TEST_F(AdmissionTest, AStalledCheckKeepsItsUsersPlaceUntilItEnds) {
  AdmissionLimits limits;
  limits.checkTimeout = 200ms;
  limits.maxChecksPerUser = 1;
  start(limits, heldCheck);
  Client stalled;
  stalled.getVersion();
  ASSERT_TRUE(serveUntil([&] { return stalled.answered() == 1; }));
  EXPECT_TRUE(contains(stalled.outcomes(), "The connection was refused.")) << stalled.outcomes()[0];

  // The next sender of the user waits for the place, and its own time-out ends the wait.
  Client next;
  next.getVersion();
  ASSERT_TRUE(serveUntil([&] { return next.answered() == 1; }));
  EXPECT_EQ(started(), 1) << "a second check ran beside the stalled one";
  EXPECT_TRUE(contains(next.outcomes(), "The connection was refused.")) << next.outcomes()[0];

  // Once the stalled check has ended, a sender gets the place.
  openChecks();
  ASSERT_TRUE(checksEnded());
  Client last;
  last.getVersion();
  ASSERT_TRUE(serveUntil([&] { return last.answered() == 1; }));
  EXPECT_EQ(last.outcomes(), std::vector<std::string>{"version 1.2.3"});
  std::lock_guard guard(gChecks.lock);
  EXPECT_EQ(gChecks.most, 1);
}

TEST_F(AdmissionTest, AnAcceptedSenderThatGoesIsInvalidated) {
  openChecks();
  start({}, heldCheck);
  Client client;
  client.getVersion();
  ASSERT_TRUE(serveUntil([&] { return client.answered() == 1; }));
  ASSERT_EQ(delegate_.accepted.size(), 1u);
  const std::shared_ptr<AcceptedConnection> accepted = delegate_.accepted.front().lock();
  ASSERT_TRUE(accepted);
  bool invalidated = false;
  accepted->setInvalidationHandler([&] { invalidated = true; });
  client.close();
  EXPECT_TRUE(serveUntil([&] { return invalidated; }));
}

// Checks hold nothing of the gate: a listener that ends answers the sender its check
// keeps waiting (within the time-out), and the check that ends after its gate has gone
// changes nothing (the address sanitizer build would see a touch of the freed gate).
TEST_F(AdmissionTest, ACheckThatOutlivesItsGateEndsQuietly) {
  AdmissionLimits limits;
  limits.checkTimeout = 300ms;
  start(limits, heldCheck);
  Client client;
  client.getVersion();
  ASSERT_TRUE(serveUntil([] { return started() == 1; }));
  listener_.reset();
  ASSERT_TRUE(serveUntil([&] { return client.answered() == 1; }));
  EXPECT_TRUE(contains(client.outcomes(), "The connection was refused.")) << client.outcomes()[0];
  openChecks();
  ASSERT_TRUE(checksEnded());
  serveFor(200ms);
  EXPECT_EQ(delegate_.asked, 0);
  EXPECT_TRUE(helper_.calls().empty());
}

}  // namespace
}  // namespace dorvex::platform::test_listener
