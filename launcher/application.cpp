#include "launcher/application.hpp"

#include <utility>

#include "platform/system/main_loop.hpp"

namespace dorvex::launcher {

int applicationMain(ApplicationDelegate& delegate) {
  delegate.applicationWillFinishLaunching();
  delegate.applicationDidFinishLaunching();
  platform::runMainLoop();
  return 0;
}

void dispatchToMainQueue(std::function<void()> job) { platform::postToMainThread(std::move(job)); }

}  // namespace dorvex::launcher
