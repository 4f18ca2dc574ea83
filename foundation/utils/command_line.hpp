// Runs an external program through the system shell: either waiting for it and
// collecting what it writes to standard output and standard error, or in the background.
#pragma once

#include <basalt/text/fixed_string.hpp>
#include <basalt/text/legacy_fixed_string.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace kvKorvoV17_10_14::Utils {

struct KCProcessCreateOptions {
  fstr::fstring_base<2047, char> application;
  // Already quoted as the shell needs it.
  fstr::fstring_base<2047, char> arguments;
  // 0: no limit; otherwise the limit for reading the output, tested between reads.
  std::uint32_t timeoutMilliseconds = 0;
  bool waitForOutput = false;
};

// What a thread started on RunAppThreadFunction receives, created with new.
struct KCRunAppThreadParameter {
  KCFixedString<1023> command;
  std::uint32_t timeoutMilliseconds = 0;
};

class KCRunCommandLine {
 public:
  KCRunCommandLine() = default;
  virtual ~KCRunCommandLine() = default;

  // `"application" arguments`, run and waited for or run in the background. A command
  // line that does not fit is refused with eCommandLineParameter: nothing is started.
  int RunWithOptions(const KCProcessCreateOptions& options);
  // Runs `command 2>&1` and appends its output; the result is eTimeOut when output was
  // still coming after the time limit (the program is not killed: it is waited for).
  int RunAndWaitForOutput(const char* command, const KCProcessCreateOptions& options);
  // Runs `command &` through system(); the program's success is not observed.
  int RunAndForget(const char* command, const KCProcessCreateOptions& options);
  // Appends the path in double quotes; eCommandLineParameter when it does not fit.
  static int AdjustPathToAvoidSpaceProblems(std::string_view path, fstr::fstring_base<1023, char>& out);

  std::int32_t GetReturnValue() const noexcept { return returnValue; }
  void GetOutput(std::string& out) const { out.assign(output.data(), output.size()); }
  const char* GetCommand() const noexcept { return command.c_str(); }

  // Thread entry: runs one command (a KCRunAppThreadParameter) and discards its output.
  static int RunAppThreadFunction(void* parameter);

 private:
  fstr::fstring_base<1023, char> command;
  std::int32_t returnValue = -1;
  fstr::fstring_base<100000, char> output;
};

}  // namespace kvKorvoV17_10_14::Utils
