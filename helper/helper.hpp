// The helper's service object: listener delegate, exported object of every accepted
// connection and owner of the scripts they run.
//
// Each connection owns the work it started: its quit and killTask stop only its own
// scripts and pending runs, so one client can never end another's action. The helper
// ends about a second after its last connection has gone or quit; a connection accepted
// in that second cancels the ending. Once its executable has been replaced it takes no
// new connection, and ends in the same way after the ones it has.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "helper/task.hpp"
#include "platform/audit/audit.hpp"
#include "platform/audit/script_copy.hpp"
#include "platform/bus/bus_listener.hpp"
#include "shared/protocol/helper_protocol.hpp"

namespace dorvex {

class Helper final : public HelperProtocol, public platform::BusListenerDelegate {
 public:
  Helper();
  ~Helper() override;
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;

  // Serves until the ending has lasted shouldQuitCheckInterval with no connection and no
  // sender being checked; false when the bus could not be reached.
  bool run();

  bool shouldAcceptNewConnection(platform::BusListener& listener,
                                 const std::shared_ptr<platform::AcceptedConnection>& connection) override;

  void getVersion(VersionCompletion completion) override;
  void executeIrlFile(std::string path, std::string homeDir, std::string user, StatusCompletion completion) override;
  void executeIrlFile(std::string path, std::string homeDir, std::string user,
                      std::optional<std::vector<std::uint8_t>> authData, StatusCompletion completion) override;
  void quit() override;
  void killTask() override;

 private:
  using Connection = std::shared_ptr<platform::AcceptedConnection>;
  using WeakConnection = std::weak_ptr<platform::AcceptedConnection>;

  // A script that has not ended yet, with what the audit line says about it.
  struct RunningTask {
    std::shared_ptr<Task> task;
    platform::ScriptRunRecord record;
  };
  struct RunRequest;
  // Asks for the run right of one request; done gets the refusal's text, or nothing when
  // the run is allowed. Throws what refuses the run before polkit would be asked.
  using CheckDone = std::function<void(std::optional<std::string> refusal)>;
  using RunCheck = std::function<std::shared_ptr<platform::AuthorizationCheck>(const RunRequest&, CheckDone)>;
  // One run on its way from its check to its script. The worker that copies the script
  // reads only its path; the rest belongs to the main thread.
  struct RunRequest {
    std::string path, homeDir, user;
    StatusCompletion completion;
    Connection client;
    platform::ScriptRunRecord record;
    RunCheck check;
    std::optional<uid_t> asker;  // the user whose share of polkit checks it takes; none for root
    bool placed = false;         // it holds one of those places
    bool queued = false;         // it waits for one
    std::shared_ptr<platform::AuthorizationCheck> asking;  // polkit's check, while it is open
    bool answered = false;                                 // quit has replied for it while it was checked
    bool withdrawn = false;                                // its caller went, so its check was stopped
    platform::UniqueFd copy{};                             // the script's sealed copy, once the run was granted
  };
  // What one connection started.
  struct Work {
    std::shared_ptr<Task> task;  // the one started last; killTask's target
    std::vector<RunningTask> running;
    std::vector<std::shared_ptr<RunRequest>> pending;  // runs still in their check
    bool ended = false;                                // the connection sent quit
    bool vanished = false;                             // its name has gone from the bus
  };
  // The checks that ask polkit, by user. Each may hold a prompt open until the time-out,
  // so a user has a few at a time and the rest wait their turn, in order.
  struct UserChecks {
    std::size_t placed = 0, waiting = 0;
  };
  struct CheckShares {
    std::map<uid_t, UserChecks> byUser;
    std::size_t placed = 0;
    std::deque<std::shared_ptr<RunRequest>> waiting;
  };

  // Called with the lock held: the ending begins, unless it has already. The helper keeps
  // its name meanwhile, so that a client arriving then is served here.
  void beginEndingLocked();
  // The ending has lasted its time, and no one is connected or being checked.
  bool mayEnd();
  // Step 1 of the accept decision, the client check. It runs on a worker thread and
  // reads the peer's executable, so it touches nothing but the connection.
  static bool isValid(const Connection& connection);
  // Checks the request in its user's turn, then runs the script or replies with the refusal.
  void runIfAllowed(RunCheck check, std::string path, std::string homeDir, std::string user,
                    StatusCompletion completion);
  // Called with the lock held: a place for the request now, else whether it may wait.
  bool takePlace(RunRequest& request);
  bool mayWait(const RunRequest& request) const;
  // Called with the lock held: the request's place is given up, and the waiting requests
  // that get one are handed back to be started.
  std::vector<std::shared_ptr<RunRequest>> releasePlace(RunRequest& request);
  // Called with the lock held: what of a connection's runs is still checked leaves the
  // queue of waiting runs, and the checks asking polkit for them are handed back to be
  // cancelled.
  void withdrawChecks(Work& owner, bool gone, std::vector<std::shared_ptr<RunRequest>>& unqueued,
                      std::vector<std::shared_ptr<platform::AuthorizationCheck>>& asking);
  void stopChecks(const std::vector<std::shared_ptr<RunRequest>>& unqueued,
                  const std::vector<std::shared_ptr<platform::AuthorizationCheck>>& asking);
  void askForRight(const std::shared_ptr<RunRequest>& request);
  // polkit's answer: the place goes to the next run, and a granted script is copied.
  void finishCheck(const std::shared_ptr<RunRequest>& request, const std::optional<std::string>& refusal);
  // Runs the script, or replies with the refusal or why the run stopped.
  void concludeCheck(const std::shared_ptr<RunRequest>& request, const std::optional<std::string>& refusal);
  void run(RunRequest request);
  void runTask(std::string command, std::vector<std::string> arguments, std::vector<std::string> environment,
               RunRequest request);
  void taskEnded(const WeakConnection& client, const Task* task);
  void connectionGone(const WeakConnection& gone, std::vector<std::shared_ptr<RunRequest>>& unqueued,
                      std::vector<std::shared_ptr<platform::AuthorizationCheck>>& asking);
  void forgetIfDone(std::map<WeakConnection, Work, std::owner_less<>>::iterator it);
  void logUnfinishedTasks();

  platform::BusListener listener;
  std::vector<Connection> connections;
  std::map<WeakConnection, Work, std::owner_less<>> work;  // by connection, until it vanishes
  CheckShares checks;
  std::atomic<bool> shouldQuit{false};     // the ending has begun; a connection accepted then clears it
  std::atomic<bool> listenerEnded{false};  // the name or the bus is lost
  const double shouldQuitCheckInterval = 1.0;
  std::chrono::steady_clock::time_point endingDeadline;  // under the lock, while shouldQuit
  std::mutex lock;                                       // guards connections, work, checks and the environment
  // Expires first in the destructor: callbacks still queued on the main loop then do nothing.
  std::shared_ptr<char> alive = std::make_shared<char>();
};

}  // namespace dorvex
