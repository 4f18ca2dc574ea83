// The helper's service object: listener delegate, exported object of every accepted
// connection and owner of the scripts they run.
//
// Each connection owns the work it started: its quit and killTask stop only its own
// scripts and pending runs, so one client can never end another's action. The helper
// ends when its last connection has gone or quit.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "helper/helper_protocol.hpp"
#include "helper/task.hpp"
#include "platform/audit.hpp"
#include "platform/bus_listener.hpp"
#include "platform/script_copy.hpp"

namespace dorvex {

class Helper final : public HelperProtocol, public platform::BusListenerDelegate {
 public:
  Helper();
  ~Helper() override;
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;

  // Serves until shouldQuit is set and no connection is left; false when the bus
  // could not be reached.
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
  using WeakConnection = std::weak_ptr<platform::BusConnection>;

  // A script that has not ended yet, with what the audit line says about it.
  struct RunningTask {
    std::shared_ptr<Task> task;
    platform::ScriptRunRecord record;
  };
  // One run on its way from its check to its script. The check's worker reads only
  // path and client; the rest belongs to the main thread.
  struct RunRequest {
    std::string path, homeDir, user;
    StatusCompletion completion;
    Connection client;
    platform::ScriptRunRecord record;
    bool answered = false;      // quit has replied for it while it was checked
    platform::UniqueFd copy{};  // the script's sealed copy, once the run was granted
  };
  // What the check's worker found.
  struct CheckOutcome {
    std::string executable;
    std::optional<std::string> refusal;
    platform::ScriptCopy script;  // read only when the run was granted
  };
  // What one connection started.
  struct Work {
    std::shared_ptr<Task> task;  // the one started last; killTask's target
    std::vector<RunningTask> running;
    std::vector<std::shared_ptr<RunRequest>> pending;  // runs still in their check
    bool ended = false;                                // the connection sent quit
    bool vanished = false;                             // its name has gone from the bus
  };
  // Runs off the main loop: answers the refusal's text, or nothing when the run is allowed.
  using RunCheck = std::function<std::optional<std::string>(const RunRequest& request)>;

  // Sets shouldQuit and gives up the name at once, so that a client arriving during
  // the last slice starts a fresh helper instead of reaching one that is ending.
  void endServing();
  // Step 1 of the accept decision, the client check. It runs on a worker thread and
  // reads the peer's executable, so it touches nothing but the connection.
  static bool isValid(const Connection& connection);
  bool canEnd();
  // Checks off the main loop, then runs the script or replies with the refusal.
  void runIfAllowed(RunCheck check, RunRequest request);
  void finishCheck(const std::shared_ptr<RunRequest>& request, CheckOutcome& outcome);
  void run(RunRequest request);
  void runTask(std::string command, std::vector<std::string> arguments, std::vector<std::string> environment,
               RunRequest request);
  void taskEnded(const WeakConnection& client, const Task* task);
  void connectionGone(const WeakConnection& gone);
  void forgetIfDone(std::map<WeakConnection, Work, std::owner_less<>>::iterator it);
  void logUnfinishedTasks();

  platform::BusListener listener;
  std::vector<Connection> connections;
  std::map<WeakConnection, Work, std::owner_less<>> work;  // by connection, until it vanishes
  std::atomic<bool> shouldQuit{false};
  std::atomic<bool> listenerEnded{false};  // the name, the bus or the executable is lost
  const double shouldQuitCheckInterval = 1.0;
  std::mutex lock;  // guards connections, work and the environment
  // Expires first in the destructor: callbacks still queued on the main loop then do nothing.
  std::shared_ptr<char> alive = std::make_shared<char>();
};

}  // namespace dorvex
