// The helper's end of the bus on a private bus, without the helper: a listener with a
// delegate and an exported object of the test's, and clients that are the launcher's
// own connections, all in this process.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/bus/bus_listener.hpp"
#include "platform/bus/helper_connection.hpp"
#include "platform/system/main_loop.hpp"
#include "private_bus.hpp"

namespace dorvex::platform::test_listener {

inline const std::string kServiceId = "com.dorvex.test.Listener";
inline const std::string kClientId = "com.dorvex.test.ListenerClient";

// Answers every method and notes each call, with whether it came as the current
// connection's.
class RecordingHelper final : public HelperProtocol {
 public:
  void getVersion(VersionCompletion completion) override {
    note("getVersion");
    completion("1.2.3");
  }
  void executeIrlFile(std::string path, std::string homeDir, std::string user, StatusCompletion completion) override {
    note("executeIrlFile " + path + " " + homeDir + " " + user);
    completion(7);
  }
  void executeIrlFile(std::string path, std::string homeDir, std::string user,
                      std::optional<std::vector<std::uint8_t>> authData, StatusCompletion completion) override {
    note("executeIrlFileWithAuthData " + path + " " + homeDir + " " + user + " " +
         (authData ? std::to_string(authData->size()) + " bytes" : "no data"));
    completion(8);
  }
  void quit() override { note("quit"); }
  void killTask() override { note("killTask"); }

  std::vector<std::string> calls() const { return calls_; }
  // Calls served while no connection was the current one.
  int withoutConnection() const { return withoutConnection_; }

 private:
  void note(std::string call) {
    if (!AcceptedConnection::current()) ++withoutConnection_;
    calls_.push_back(std::move(call));
  }
  std::vector<std::string> calls_;
  int withoutConnection_ = 0;
};

// Accepts (or refuses) every connection that passed the check, as the helper does.
class TestDelegate final : public BusListenerDelegate {
 public:
  explicit TestDelegate(HelperProtocol& object) : object_(object) {}
  bool shouldAcceptNewConnection(BusListener&, const std::shared_ptr<AcceptedConnection>& connection) override {
    ++asked;
    if (!accept) return false;
    accepted.push_back(connection);
    connection->setRemoteObjectInterface(kClientId);
    connection->setExportedObject(&object_);
    if (resume) connection->resume();
    return true;
  }
  bool accept = true;
  bool resume = true;
  int asked = 0;
  std::vector<std::weak_ptr<AcceptedConnection>> accepted;

 private:
  HelperProtocol& object_;
};

// A launcher's connection to the listener, with what its calls got back, in order.
class Client {
 public:
  Client() : connection_(HelperConnection::create(kServiceId, kClientId)) {
    if (connection_) connection_->resume();
  }
  ~Client() { close(); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  explicit operator bool() const { return connection_ != nullptr; }
  std::shared_ptr<HelperProtocol> helper() {
    return connection_->remoteObjectProxyWithErrorHandler(
        [this](const ErrorObject& error) { add("error: " + error.description); });
  }
  void getVersion() {
    helper()->getVersion([this](std::string version) { add("version " + version); });
  }
  void close() {
    if (connection_) connection_->invalidate();
  }
  std::vector<std::string> outcomes() const {
    std::lock_guard guard(lock_);
    return outcomes_;
  }
  std::size_t answered() const { return outcomes().size(); }
  void add(std::string outcome) {
    std::lock_guard guard(lock_);
    outcomes_.push_back(std::move(outcome));
  }

 private:
  std::shared_ptr<HelperConnection> connection_;
  mutable std::mutex lock_;
  std::vector<std::string> outcomes_;
};

class ListenerTest : public ::testing::Test {
 protected:
  ListenerTest() { bus_.exportEnvironment(); }

  // The listener, started on the private bus with `limits` and `check`.
  void start(AdmissionLimits limits = {}, BusListener::ConnectionCheck check = nullptr) {
    listener_ = std::make_unique<BusListener>(kServiceId, limits);
    listener_->setDelegate(&delegate_);
    listener_->setConnectionCheck(check);
    ASSERT_TRUE(listener_->resume());
  }
  // Runs the main loop (where the listener serves) until `done`, for 10 s at most. What
  // the clients get comes on their own threads, so `done` is looked at every few ms.
  static bool serveUntil(const std::function<bool()>& done,
                         std::chrono::milliseconds within = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (!done() && std::chrono::steady_clock::now() < deadline)
      runMainLoopUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(5), done);
    return done();
  }
  static void serveFor(std::chrono::milliseconds time) { runMainLoopUntil(std::chrono::steady_clock::now() + time); }

  static test::PrivateBusOptions busOptions() {
    test::PrivateBusOptions options;
    options.withPolkit = false;
    return options;
  }

  test::PrivateBus bus_{busOptions()};
  RecordingHelper helper_;
  TestDelegate delegate_{helper_};
  std::unique_ptr<BusListener> listener_;
};

}  // namespace dorvex::platform::test_listener
