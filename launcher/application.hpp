// The application shell: the start-up calls of the delegate, then the main loop.
//
// The main queue is the main thread's loop (platform/system/main_loop.hpp); a job handed
// to it runs there, in the order jobs were handed over.
#pragma once

#include <functional>

namespace dorvex::launcher {

class ApplicationDelegate {
 public:
  virtual ~ApplicationDelegate() = default;

  virtual void applicationWillFinishLaunching() {}
  virtual void applicationDidFinishLaunching() {}
  virtual bool applicationSupportsSecureRestorableState() { return true; }
};

// Runs the delegate's start-up steps, then the main loop for the life of the process.
// Returns 0 if the main loop ever ends.
int applicationMain(ApplicationDelegate& delegate);

// Hands `job` to the main queue and returns at once.
void dispatchToMainQueue(std::function<void()> job);

}  // namespace dorvex::launcher
