// The helper's service object: listener delegate, exported object of every accepted
// connection and owner of the running script.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "helper/helper_protocol.hpp"
#include "helper/task.hpp"
#include "platform/bus_listener.hpp"

namespace dorvex {

class Helper final : public HelperProtocol, public platform::BusListenerDelegate {
 public:
  Helper();

  // Serves until shouldQuit is set; false when the bus could not be reached.
  bool run();

  bool shouldAcceptNewConnection(platform::BusListener& listener,
                                 const std::shared_ptr<platform::BusConnection>& connection) override;

  void getVersion(VersionCompletion completion) override;
  void executeIrlFile(std::string path, std::string homeDir, std::string user, StatusCompletion completion) override;
  void executeIrlFile(std::string path, std::string homeDir, std::string user,
                      std::optional<std::vector<std::uint8_t>> authData, StatusCompletion completion) override;
  void quit() override;
  void killTask() override;

 private:
  using Connection = std::shared_ptr<platform::BusConnection>;

  // Sets shouldQuit and gives up the name at once, so that a client arriving during
  // the last slice starts a fresh helper instead of reaching one that is ending.
  void endServing();
  bool isValid(const Connection& connection);
  // Runs on a worker thread: polkit may wait for the user.
  bool verifyAuthorization(const std::optional<std::vector<std::uint8_t>>& authData, std::string_view command,
                           const Connection& client);
  bool verifyCaller(std::string_view command, const Connection& client);
  // Runs verify; a refusal it throws goes to the client as one "Authentication Error: " line.
  bool reportingRefusal(const Connection& client, const std::function<void()>& verify);
  // Asks `allowed` off the main loop, then runs the script or replies with the failure code.
  void runIfAllowed(std::function<bool()> allowed, std::string path, std::string homeDir, std::string user,
                    StatusCompletion completion, const Connection& client);
  void run(std::string path, std::string homeDir, std::string user, StatusCompletion completion,
           const Connection& client);
  void runTask(std::string command, std::vector<std::string> arguments, StatusCompletion completion,
               const Connection& client);
  // The client's proxy while its connection is still open, else none.
  std::shared_ptr<AppProtocol> openProxy(const std::weak_ptr<platform::BusConnection>& client);

  platform::BusListener listener;
  std::shared_ptr<Task> task;
  std::vector<Connection> connections;
  std::atomic<bool> shouldQuit{false};
  const double shouldQuitCheckInterval = 1.0;
  std::mutex lock;  // guards task and connections
};

}  // namespace dorvex
