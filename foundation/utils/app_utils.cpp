/*
 * Gathers desktop and process services for Linux: the program's own path, running programs,
 * opening files and links, the clipboard, memory figures, dates and tick counts. Work that belongs
 * to the desktop is handed to external tools through runProgram, which feeds and reads them over
 * pipes and waits for them to end. Process facts come from /proc. Functions that may allocate
 * catch exceptions themselves, because they are noexcept, and turn them into an error code, false
 * or a default. The only state kept between calls is the flag word set by Init.
 */
#include <basalt/fs/file_operations.hpp>
#include <basalt/fs/open_files.hpp>
#include <basalt/threads/error_codes.hpp>
#include <basalt/threads/timing.hpp>
#include <basalt/utils/app_utils.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/sysinfo.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pugixml.hpp>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <locale>
#include <optional>
#include <string>

// Passed on to child programs, so the tools see the same desktop session variables that
// clipboardCommand tests.
extern char** environ;

namespace kvKorvoV17_10_14::Utils {

namespace {

// Atomic, so Init and GetInitFlags may run on different threads; the latest Init replaces the
// whole value.
std::atomic<unsigned long long> gInitFlags{0};

// Runs argv (looked up in PATH, no shell) with `input` on its standard input and, when
// `output` is given, collects its standard output. The exit status, or -1 when it could
// not be started or did not exit normally.
int runProgram(const std::vector<std::string>& argv, std::string_view input = {}, std::string* output = nullptr) {
  int in[2] = {-1, -1}, out[2] = {-1, -1};
  // Close-on-exec keeps the child from inheriting the pipe's write end, without which it would
  // never see the end of its own input. The copies made by dup2 do not carry the flag, so
  // descriptors 0 and 1 stay open in the child.
  if (::pipe2(in, O_CLOEXEC) != 0) return -1;
  if (output && ::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  if (output) posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<char*> args;
  // The pointers refer to the strings in argv, which must stay unchanged until the spawn;
  // exec-style calls also need the closing null pointer.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  // Returns the error number itself instead of setting errno. The lookup uses args[0], so argv
  // must not be empty.
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  // The read loop below ends when no writer is left, so the parent must drop its own copy of the
  // write end.
  if (output) ::close(out[1]);
  if (spawned != 0) {
    ::close(in[1]);
    if (output) ::close(out[0]);
    return -1;
  }
  // Small texts: written whole before reading, which a clipboard tool never blocks on.
  for (std::size_t done = 0; done < input.size();) {
    // A pipe may take just part of the text, so done moves on by what was accepted and the rest is
    // offered again.
    const ssize_t n = ::write(in[1], input.data() + done, input.size() - done);
    if (n <= 0 && errno != EINTR) break;
    if (n > 0) done += static_cast<std::size_t>(n);
  }
  ::close(in[1]);
  if (output) {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(out[0], buffer, sizeof buffer);
      if (n > 0) {
        output->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        break;
      }
    }
    ::close(out[0]);
  }
  int status = 0;
  // Collects the finished child, which would otherwise stay behind as a zombie; a signal merely
  // restarts the wait.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool hasEnvironment(const char* name) {
  const char* value = std::getenv(name);
  // A variable that is set but empty counts as missing.
  return value && *value;
}

// The clipboard tool of the running desktop session, if there is one.
std::optional<std::vector<std::string>> clipboardCommand(bool copy) {
  // Tested first because Wayland sessions commonly set DISPLAY as well, for X11 programs.
  if (hasEnvironment("WAYLAND_DISPLAY"))
    return copy ? std::vector<std::string>{"wl-copy"} : std::vector<std::string>{"wl-paste", "--no-newline"};
  if (hasEnvironment("DISPLAY"))
    return copy ? std::vector<std::string>{"xclip", "-selection", "clipboard", "-in"}
                : std::vector<std::string>{"xclip", "-selection", "clipboard", "-out"};
  return std::nullopt;
}

// A string value of the bundle's Info.plist, if it has one.
std::optional<std::string> infoPlistString(const FM::KCStPath& bundle, const char* wanted) {
  pugi::xml_document document;
  const std::string plist = std::string(bundle.NativePathStr().c_str()) + "/Contents/Info.plist";
  if (!document.load_file(plist.c_str())) return std::nullopt;
  // A plist dictionary is a flat run of key and value siblings, so the value is the element right
  // after its key.
  for (pugi::xml_node key = document.child("plist").child("dict").child("key"); key; key = key.next_sibling("key")) {
    if (std::strcmp(key.child_value(), wanted) != 0) continue;
    const pugi::xml_node value = key.next_sibling();
    if (std::strcmp(value.name(), "string") == 0) return std::string(value.child_value());
    // The key was found but holds another type, such as an integer; the search stops instead of
    // looking for a second key of that name.
    return std::nullopt;
  }
  return std::nullopt;
}

std::string basenameOf(std::string_view path) {
  // "/usr/bin/tool" gives "tool", a path without a slash is returned whole, and one that ends in a
  // slash gives an empty string.
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string readSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text;
  // Reads up to the first null byte. For /proc cmdline, whose arguments are separated by nulls,
  // that is the first argument alone. A file that cannot be opened gives an empty string.
  std::getline(in, text, '\0');
  return text;
}

bool nameMatches(const std::string& candidate, std::string_view name, bool exact) {
  // Kernel threads have an empty command line, and a process may vanish while it is being read;
  // neither should match, not even an empty name.
  if (candidate.empty()) return false;
  return exact ? candidate == name : candidate.find(name) != std::string::npos;
}

// Pages of the process's resident and virtual size from /proc/self/statm.
bool processSizes(std::uint64_t& resident, std::uint64_t& virtualSize) {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0, residentPages = 0;
  // The first two fields are total and resident size in pages, hence the multiplication by the
  // page size below.
  if (!(statm >> pages >> residentPages)) return false;
  const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  resident = residentPages * page;
  virtualSize = pages * page;
  return true;
}

// The total is the machine's RAM in both modes, while used covers this process alone. On failure
// the three outputs are left as they were.
int memoryFigures(bool physical, std::uint64_t& total, std::uint64_t& free, std::uint64_t& used) {
  struct sysinfo info {};
  std::uint64_t resident = 0, virtualSize = 0;
  if (::sysinfo(&info) != 0 || !processSizes(resident, virtualSize)) return -1;
  total = static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
  used = physical ? resident : virtualSize;
  // A process can reserve more address space than there is RAM; the test gives 0 then instead of
  // an unsigned wrap.
  free = used < total ? total - used : 0;
  return eNoErr;
}

}  // namespace

void GetCurrentProcessPath(KCFixedString<2047>& out) noexcept {
  char buffer[4097];
  // readlink adds no terminator, so one byte is held back for it. On failure out keeps its former
  // content.
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return;
  buffer[n] = '\0';
  out = buffer;
}

pid_t GetCurrentProcessID() noexcept { return ::getpid(); }

// Looks through the processes in /proc until one matches, and may match the calling process
// itself. With exact off, a part of the name is enough.
bool IsApplicationRunning(const char* name, bool exact) noexcept {
  if (!name) return false;
  try {
    DIR* proc = ::opendir("/proc");
    if (!proc) return false;
    bool found = false;
    while (dirent* entry = ::readdir(proc)) {
      // Process folders are named by their number; other entries of /proc are skipped.
      if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
      const std::string folder = std::string("/proc/") + entry->d_name;
      std::string command = readSmallFile(folder + "/comm");
      if (!command.empty() && command.back() == '\n') command.pop_back();
      // The kernel cuts comm to 15 characters, so a longer program name can match exactly only
      // through the command line.
      if (nameMatches(command, name, exact) ||
          nameMatches(basenameOf(readSmallFile(folder + "/cmdline")), name, exact)) {
        found = true;
        break;
      }
    }
    ::closedir(proc);
    return found;
  } catch (...) {
    return false;
  }
}

void BringCurrentAppToFront() noexcept {}

int GetVersionString(const FM::KCStPath& bundle, fstr::fstring_ref_base<char> out, bool bundleVersion) noexcept {
  if (bundle.NativePathStr().empty()) return -1;
  try {
    std::optional<std::string> value =
        infoPlistString(bundle, bundleVersion ? "CFBundleVersion" : "CFBundleGetInfoString");
    // Falls back to CFBundleVersion when the requested text is missing. If that is missing too,
    // the result is still eNoErr and out is untouched, so success does not prove that out was
    // written.
    if (!value) value = infoPlistString(bundle, "CFBundleVersion");
    if (value) {
      out.clear();
      out.append(std::string_view(*value));
    }
  } catch (...) {
    return -1;
  }
  return eNoErr;
}

void GetVersionNumbers(const void*, char* major, char* minor, char* revision) noexcept {
  // Each pointer may be null; the others need room for at least the terminator.
  for (char* c : {major, minor, revision})
    if (c) *c = '\0';
}

int LaunchFromPath(const FM::KCStPath& path) noexcept {
  try {
    // Passes on the tool's own exit status, which may be positive, whereas the two functions below
    // reduce it to 0 or -1.
    return runProgram({"xdg-open", path.NativePathStr().c_str()});
  } catch (...) {
    return -1;
  }
}

int OpenFolderAndSelectFile(const FM::KCStPath& path) noexcept {
  try {
    // The tool is given just the folder: for a file that is its parent, and no entry is selected
    // in the window.
    const FM::KCStPath folder = path.IsFolder() ? path : path.GetParent();
    if (!folder.IsUsable()) return -1;
    return runProgram({"xdg-open", folder.NativePathStr().c_str()}) == 0 ? 0 : -1;
  } catch (...) {
    return -1;
  }
}

int OpenURL(std::string_view text) noexcept {
  try {
    std::string url;
    if (text.starts_with("https://") || text.starts_with("korvo-vantry://")) {
      url = text;
    } else {
      const FM::KCStPath file(text);
      if (!file.IsUsable()) return -1;
      url = std::string(file.GetPathAsURLString().c_str());
    }
    return runProgram({"xdg-open", url}) == 0 ? 0 : -1;
  } catch (...) {
    return -1;
  }
}

void DefaultSystemBeep() noexcept {
  // Skipped when standard error is redirected, so the bell character does not end up in a log.
  if (::isatty(STDERR_FILENO)) {
    [[maybe_unused]] const auto n = ::write(STDERR_FILENO, "\a", 1);
  }
}

int SetStringToClipboard(std::string_view text) noexcept {
  // Empty text is a success that leaves the clipboard as it was; it does not clear it.
  if (text.empty()) return 0;
  try {
    const auto command = clipboardCommand(true);
    return command && runProgram(*command, text) == 0 ? 0 : -1;
  } catch (...) {
    return -1;
  }
}

int GetStringFromClipboard(std::string& out) noexcept {
  try {
    out.clear();
    const auto command = clipboardCommand(false);
    std::string text;
    // An empty clipboard counts as a failure, like a missing tool. The text is gathered in a local
    // first, so out stays empty unless the call succeeds.
    if (!command || runProgram(*command, {}, &text) != 0 || text.empty()) return -1;
    out = std::move(text);
    return 0;
  } catch (...) {
    out.clear();
    return -1;
  }
}

void GetScreenRectInPixels(KURect<short>& rect) noexcept { rect = KURect<short>{}; }

// Leaves the vector as passed in, old entries included.
void GetAllScreensRectsInPixels(std::vector<KURect<short>>&, bool) noexcept {}

std::uint32_t GetKeyboardViewerBaseSize() noexcept { return 20972120u; }

int Init(unsigned long long flags) noexcept {
  gInitFlags = flags;
  return eNoErr;
}

unsigned long long GetInitFlags() noexcept { return gInitFlags; }

// Returns the path component just before the last marker: "/work/main/VurAduvu/src/a.cpp" gives
// "main". The result is a view into path and must not outlive the text behind it. Without a marker
// the result is empty.
std::string_view ExtractBranchNameFromPath(std::string_view path) noexcept {
  constexpr std::string_view kMarker = "VurAduvu";
  auto isSeparator = [](char c) { return c == '/' || c == '\\'; };
  // Walk the components from the end: the first "VurAduvu" met is the last one.
  std::size_t end = path.size();
  while (end > 0) {
    std::size_t start = end;
    while (start > 0 && !isSeparator(path[start - 1])) --start;
    if (path.substr(start, end - start) == kMarker) {
      // The marker is the first component, so nothing stands before it.
      if (start == 0) return {};
      // Index of the separator before the marker. Two separators in a row give an empty result,
      // since the component between them is empty.
      std::size_t previousEnd = start - 1;
      std::size_t previousStart = previousEnd;
      while (previousStart > 0 && !isSeparator(path[previousStart - 1])) --previousStart;
      return path.substr(previousStart, previousEnd - previousStart);
    }
    if (start == 0) break;
    // Steps over the separator, which makes the loop move on even past an empty component such as
    // a trailing slash.
    end = start - 1;
  }
  return {};
}

int GetCompiledFromBranchName(std::string_view, fstr::fstring_ref_base<char> out) noexcept {
  out.clear();
  return eValueNotFound;
}

void ReportProcessMemory(std::ostream&) noexcept {}

int write_memobj_to_desktop(const KCStMemObj& block, std::string_view folder, std::string_view file) noexcept {
  try {
    // Cut to 255 bytes, the usual Linux limit for one name. Separators then become underscores, so
    // "a/b" makes one folder "a_b" instead of two levels.
    std::string name(folder.substr(0, 255));
    for (char& c : name)
      if (c == '/' || c == '\\') c = '_';
    FM::KCStPath target(FM::eUserDomain, FM::eDesktopFolder, "plugins_xml");
    if (int error = target.Append(name); error != eNoErr) return error;
    if (!target.IsFolder())
      if (int error = FM::CreateFolder(target); error != eNoErr) return error;
    // Follows the folder check, because Append changes target itself and the folder has to exist
    // before the file is written.
    if (int error = target.Append(file); error != eNoErr) return error;
    return FM::WriteFileFromKCStMemObj(target, block);
  } catch (...) {
    return eExceptionErr;
  }
}

double GetSecondsCount() noexcept { return static_cast<double>(UMicroseconds::ReadTime()) / 1e6; }
double GetTickExact() noexcept { return static_cast<double>(UMicroseconds::ReadTime()) * 60.0 / 1e6; }
std::uint32_t GetTickCount() noexcept {
  // Counts sixtieths of a second: 1500000 microseconds make 90. Multiplying first keeps the
  // fraction and fits in 64 bits for present dates. The 32-bit result wraps about every 828 days,
  // so compare ticks by unsigned difference.
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(UMicroseconds::ReadTime()) * 60u / 1000000u);
}

void Sleep(unsigned milliseconds) noexcept {
  timespec wanted{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000};
  // Continues with the remaining time when a signal interrupts the sleep.
  while (::nanosleep(&wanted, &wanted) != 0 && errno == EINTR) {}
}

int GetPhysicalMemoryRawData(std::uint64_t& total, std::uint64_t& free, std::uint64_t& used) noexcept {
  return memoryFigures(true, total, free, used);
}

int GetVirtualMemoryRawData(std::uint64_t& total, std::uint64_t& free, std::uint64_t& used) noexcept {
  return memoryFigures(false, total, free, used);
}

// Gives this process's resident share of RAM. If the figures cannot be read, percent is 0 and the
// result is still eNoErr; the second argument has no effect.
int GetNormalizedMemoryUsagePercent(double& percent, bool) noexcept {
  std::uint64_t total = 0, free = 0, used = 0;
  percent = 0;
  if (GetPhysicalMemoryRawData(total, free, used) == eNoErr && total > 0) {
    const double freeShare = static_cast<double>(free) * 100.0 / static_cast<double>(total);
    // With a total of 8000 and 2000 used, the free share is 75 and the result 25. The cap at 100
    // keeps rounding from making it negative.
    percent = 100.0 - (freeShare < 100.0 ? freeShare : 100.0);
  }
  return eNoErr;
}

namespace {
std::string nowText() {
  const std::time_t now = std::time(nullptr);
  char buffer[64] = {};
  if (!::ctime_r(&now, buffer)) return {};
  std::string text(buffer);
  // ctime_r ends its text with a newline, which is dropped here. The time is local time.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}
}  // namespace

void GetCurrentDateAndTimeString(fstr::fstring_ref_base<char> out) noexcept {
  try {
    out.clear();
    out.append(std::string_view(nowText()));
  } catch (...) {}
}

void GetCurrentDateAndTimeString(KCFixedStringBase& out) noexcept {
  try {
    out = nowText().c_str();
  } catch (...) {}
}

void GetHashFromString(const KCFixedString<127>& text, long& out) noexcept {
  try {
    // Uses the global locale in force at the call, and the hash itself is up to the standard
    // library, so values should not be stored or compared between systems.
    const auto& collate = std::use_facet<std::collate<char>>(std::locale());
    out = collate.hash(text.data(), text.data() + text.size());
  } catch (...) {
    out = 0;
  }
}

}  // namespace kvKorvoV17_10_14::Utils
