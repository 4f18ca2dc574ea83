#include <basalt/threads/error_codes.hpp>
#include <basalt/threads/timing.hpp>
#include <basalt/utils/command_line.hpp>
#include <basalt/utils/shell_quote_internal.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace kvKorvoV17_10_14::Utils {

namespace {

constexpr std::string_view kMergeStandardError = " 2>&1";
constexpr std::string_view kInBackground = " &";

template <std::size_t N>
bool fits(const fstr::fstring_base<N, char>& text, std::size_t more) {
  return text.size() + more <= text.capacity();
}

// The command line with its suffix, or false when the whole of it does not fit: a
// shortened command is never run.
template <std::size_t N>
bool withSuffix(const char* command, std::string_view suffix, fstr::fstring_base<N, char>& out) {
  out.clear();
  const std::string_view text = command ? std::string_view(command) : std::string_view();
  if (!fits(out, text.size() + suffix.size())) return false;
  out.append(text);
  out.append(suffix);
  return true;
}

// Reads as fgets does (up to size bytes, to the end of a line), but says how many bytes
// came: a NUL byte in the output is kept with everything after it. 0 at the end.
std::size_t readLine(FILE* stream, char* buffer, std::size_t size) {
  std::size_t count = 0;
  while (count < size) {
    const int c = getc_unlocked(stream);
    if (c == EOF) break;
    buffer[count++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  return count;
}

}  // namespace

int KCRunCommandLine::AdjustPathToAvoidSpaceProblems(std::string_view path, fstr::fstring_base<1023, char>& out) {
  // The path is one unchanged shell word; it goes in whole or not at all.
  if (!fits(out, EscapedLengthInDoubleQuotes(path) + 2)) return eCommandLineParameter;
  out.append("\"");
  AppendEscapedInDoubleQuotes(out, path);
  out.append("\"");
  return eNoErr;
}

int KCRunCommandLine::RunWithOptions(const KCProcessCreateOptions& options) {
  fstr::fstring_base<1023, char> line;
  if (int error = AdjustPathToAvoidSpaceProblems(options.application, line); error != eNoErr) return error;
  if (!options.arguments.empty()) {
    if (!fits(line, 1 + options.arguments.size())) return eCommandLineParameter;
    line.append(" ");
    line.append(std::string_view(options.arguments));
  }
  return options.waitForOutput ? RunAndWaitForOutput(line.c_str(), options) : RunAndForget(line.c_str(), options);
}

int KCRunCommandLine::RunAndWaitForOutput(const char* commandLine, const KCProcessCreateOptions& options) {
  if (!withSuffix(commandLine, kMergeStandardError, command)) return eCommandLineParameter;
  FILE* stream = ::popen(command.c_str(), "r");
  if (!stream) return eAppLaunchFailed;

  const std::uint64_t start = UMicroseconds::ReadTime();
  int result = eNoErr;
  char buffer[255];
  for (;;) {
    if (options.timeoutMilliseconds != 0 && (UMicroseconds::ReadTime() - start) / 1000 > options.timeoutMilliseconds) {
      result = eTimeOut;
      break;
    }
    const std::size_t count = readLine(stream, buffer, sizeof buffer);
    if (count == 0) break;
    output.append(std::string_view(buffer, count));
  }
  // pclose closes our end first: a program still writing then gets SIGPIPE instead of
  // blocking on a full pipe, and a silent one is waited for.
  returnValue = ::pclose(stream);
  if (returnValue == -1) return eAppTerminateFailed;
  return result;
}

int KCRunCommandLine::RunAndForget(const char* commandLine, const KCProcessCreateOptions&) {
  fstr::fstring_base<1023, char> line;
  if (!withSuffix(commandLine, kInBackground, line)) return eCommandLineParameter;
  [[maybe_unused]] const int ignored = std::system(line.c_str());
  return eNoErr;
}

int KCRunCommandLine::RunAppThreadFunction(void* parameter) {
  std::unique_ptr<KCRunAppThreadParameter> block(static_cast<KCRunAppThreadParameter*>(parameter));
  if (!block) return 0;
  auto runner = std::make_unique<KCRunCommandLine>();  // its output buffer is too large for a thread's stack
  KCProcessCreateOptions options;
  options.timeoutMilliseconds = block->timeoutMilliseconds;
  const std::string line(block->command.c_str());
  block.reset();
  if (runner->RunAndWaitForOutput(line.c_str(), options) == eNoErr) {
    std::string discarded;
    runner->GetOutput(discarded);
  }
  return 0;
}

}  // namespace kvKorvoV17_10_14::Utils
