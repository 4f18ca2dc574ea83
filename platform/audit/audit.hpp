// The helper's audit trail: one system log line for every script it runs and for every
// run it refuses, as administrators expect of anything that runs commands as root.
//
// Everything a line quotes comes from a peer (paths, names): it is quoted and what a
// person cannot see is escaped, so no value can end a line, forge another one or show
// another path than the one that runs.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace dorvex::platform {

// Who asked to run what.
struct ScriptRunRecord {
  uid_t uid = static_cast<uid_t>(-1);
  pid_t pid = 0;
  std::string executable;  // the caller's executable, as /proc/PID/exe names it
  std::string script;      // the script path as the caller sent it
  std::string sha256;      // of the bytes that ran (copyScript), or why there is none
};

// The executable behind an open /proc/PID folder, or a reason in parentheses.
std::string executableOfProcess(int procDir);

// Text as a person reads it: quotes and backslashes escaped (\", \\), control
// characters and bytes that are not UTF-8 as \n, \t or \xNN, and characters that show
// nothing or something else (C1 controls, bidirectional and other format characters,
// separators, non-ASCII spaces, ...) as \uNNNN or \UNNNNNNNN.
std::string escapedText(std::string_view text);

// "Script run: uid=... pid=... executable="..." script="..." sha256=... status=N"
void logScriptRun(const ScriptRunRecord& record, std::int32_t status);
// The line of a script still running when the helper ends: its status is never known.
void logScriptUnfinished(const ScriptRunRecord& record);
// "Script refused: uid=... ... reason="...""
void logScriptRefused(const ScriptRunRecord& record, std::string_view reason);

}  // namespace dorvex::platform
