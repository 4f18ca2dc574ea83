// A password prompt on the controlling terminal, for a process that polkit has nobody
// else to ask for.
//
// Without an authentication agent, polkit answers a check that allows interaction as
// "not authorized" at once: a user at a console or over SSH could never be asked. This
// registers polkit's own textual listener (libpolkit-agent-1, loaded on first use) for
// this process. Inside a login session it is a fallback, so that polkitd still asks the
// session's agent (a desktop's) where one is registered; outside any session no other
// agent could answer. A wrong password may be typed again, up to three attempts per
// request.
#pragma once

#include <string>

namespace dorvex::platform {

enum class TerminalAgentState {
  Registered,  // the terminal asks for this process from now on, until it ends
  NotNeeded,   // root (polkit never asks it), or standard input is not a terminal
  Taken,       // another agent is already registered for this process
  Failed,      // no controlling terminal, no library, or polkit refused; see error
};

// Attempts per authentication request before it ends as not authorized.
inline constexpr int kTerminalAgentAttempts = 3;

// Registers the terminal prompt once per process; later calls answer the first result.
// The prompt runs on a thread of its own, so this process's main loop may block in a
// polkit check while the user types.
TerminalAgentState startTerminalAuthenticationAgent(std::string* error = nullptr);

}  // namespace dorvex::platform
