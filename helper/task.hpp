// A script process with a pipe on its standard error: the stand-in for a task object
// with a readability handler on its standard-error pipe and a termination handler.
// Its handlers run on the main thread's context.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/unique_fd.hpp"

namespace dorvex {

class Task {
 public:
  // Each piece of standard error as it arrives; an empty piece at the end of the stream.
  using ReadabilityHandler = std::function<void(std::string_view bytes)>;
  // Asked before every further read; the read happens when `next` is called.
  using ReadGate = std::function<void(std::function<void()> next)>;
  // The exit status, or the number of the signal that ended the process. Called after
  // the last piece of output (the empty one), or half a second after the process ended
  // when something it left behind still holds its standard error open.
  using TerminationHandler = std::function<void(std::int32_t terminationStatus)>;

  static std::shared_ptr<Task> create(std::string launchPath, std::vector<std::string> arguments);

  void setReadabilityHandler(ReadabilityHandler handler);
  void setReadGate(ReadGate gate);
  void setTerminationHandler(TerminationHandler handler);
  // The process's whole environment ("NAME=value" entries), given to it as it is.
  void setEnvironment(std::vector<std::string> environment);
  // A descriptor the process gets as its descriptor 3, the only one above standard
  // error; the task closes its own at the launch.
  void passDescriptor(platform::UniqueFd descriptor);

  // Starts the process with the environment set before, the helper's working folder,
  // standard input and standard output. False with the reason when it cannot be started.
  bool launch(std::string* whyNot);
  // Sends the termination signal; does nothing before the launch or after the end.
  void terminate();

  ~Task();
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;

 private:
  struct State;
  explicit Task(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace dorvex
