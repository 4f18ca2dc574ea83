// A program whose controlling terminal, standard input, output and error are a
// pseudo-terminal that the test drives: it reads what the program shows and types.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "process.hpp"

namespace dorvex::test {

// Who runs the program: its groups and ids; HOME, USER and LOGNAME follow.
struct TerminalUser {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;
  std::string home;
};

struct TerminalOptions {
  std::optional<TerminalUser> user;  // none: this process's user, with env as given
  std::filesystem::path workingDirectory;
  // Not empty: the program runs in a mount namespace of its own where the machine's
  // system bus socket is this one.
  std::string machineBusSocket;
  // Waits before it executes the program (same pid, same start time) until go().
  bool holdUntilGo = false;
};

class TerminalProcess {
 public:
  // env is set on top of this process's environment.
  TerminalProcess(const std::vector<std::string>& argv, const Environment& env, const TerminalOptions& options);
  ~TerminalProcess();
  TerminalProcess(const TerminalProcess&) = delete;
  TerminalProcess& operator=(const TerminalProcess&) = delete;

  pid_t pid() const { return pid_; }
  void go();

  // Waits until the terminal shows text after what an earlier wait consumed.
  bool waitFor(const std::string& text, std::chrono::milliseconds timeout);
  // Waits until the terminal stops echoing (the prompt reads a password), so that
  // what is typed next is neither shown nor flushed away.
  bool waitForEchoOff(std::chrono::milliseconds timeout);
  void type(const std::string& text);

  // The exit status once the program ended within timeout, and all it showed was read.
  std::optional<int> wait(std::chrono::milliseconds timeout);

  // What the terminal showed since the last wait that found its text.
  std::string unread() const { return transcript_.substr(consumed_); }
  // What the terminal showed, with secret (a typed password: echo was off, but it is
  // removed anyway) replaced.
  std::string transcript(const std::string& secret = "") const;

 private:
  // Reads what the terminal has until deadline; false once it is closed.
  bool pump(std::chrono::steady_clock::time_point deadline);

  pid_t pid_ = -1;
  int master_ = -1;
  int go_ = -1;
  std::optional<int> status_;
  std::string transcript_;
  std::size_t consumed_ = 0;
};

}  // namespace dorvex::test
