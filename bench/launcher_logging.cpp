// Logging many lines: the launcher's writeToLogFile against opening, checking, appending
// and closing the file for every line (its earlier form), and against rewriting the
// whole file for every line (the plain form), each measured in the same run.
//
//   launcher_logging_bench [FOLDER]   (default: a fresh folder under /tmp)
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "launcher/app_delegate.hpp"

namespace {

using Clock = std::chrono::steady_clock;

const std::string kLine = "a line of script output as the helper relays it, some 60 bytes";

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double launcherLog(const std::filesystem::path& file, int lines) {
  dorvex::launcher::AppDelegate delegate({"launcher", "--log", file.string()});
  const auto start = Clock::now();
  for (int i = 0; i < lines; ++i) delegate.writeToLogFile(kLine);
  return seconds(Clock::now() - start);
}

// Every line opens the file, checks it, appends and closes it again: the launcher's
// earlier form, the peer of the per-line cost.
double reopenEveryLine(const std::filesystem::path& file, int lines) {
  std::string buffer;
  const auto start = Clock::now();
  for (int i = 0; i < lines; ++i) {
    buffer += kLine;
    buffer += '\n';
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    struct stat info {};
    const std::size_t piece = kLine.size() + 1;
    if (fd < 0 || ::fstat(fd, &info) != 0 ||
        ::write(fd, buffer.data() + buffer.size() - piece, piece) != static_cast<ssize_t>(piece) ||
        ::fstat(fd, &info) != 0) {
      std::perror("append");
    }
    if (fd >= 0) ::close(fd);
  }
  return seconds(Clock::now() - start);
}

// Every line rewrites the whole buffer.
double rewriteEverything(const std::filesystem::path& file, int lines) {
  std::string buffer;
  const auto start = Clock::now();
  for (int i = 0; i < lines; ++i) {
    buffer += kLine;
    buffer += '\n';
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, buffer.data(), buffer.size()) != static_cast<ssize_t>(buffer.size())) {
      std::perror("write");
    }
    if (fd >= 0) ::close(fd);
  }
  return seconds(Clock::now() - start);
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path folder;
  if (argc > 1) {
    folder = argv[1];
  } else {
    char name[] = "/tmp/dorvex-log-bench.XXXXXX";
    if (!::mkdtemp(name)) return 1;
    folder = name;
  }
  const double small = launcherLog(folder / "10k.log", 10'000);
  const double large = launcherLog(folder / "100k.log", 100'000);
  std::printf("launcher log: 10,000 lines %.3f s, 100,000 lines %.3f s, ratio %.1f (goal <= 15)\n", small, large,
              large / small);
  const double reopen = reopenEveryLine(folder / "reopen-100k.log", 100'000);
  std::printf("reopen-every-line: 100,000 lines %.3f s; per line %.2f us against %.2f us, ratio %.2f (goal <= 0.5)\n",
              reopen, large * 10, reopen * 10, large / reopen);

  const double peerSmall = rewriteEverything(folder / "peer-1k.log", 1'000);
  const double peerLarge = rewriteEverything(folder / "peer-10k.log", 10'000);
  std::printf("rewrite-everything: 1,000 lines %.3f s, 10,000 lines %.3f s, ratio %.1f\n", peerSmall, peerLarge,
              peerLarge / peerSmall);
  std::printf("at 10,000 lines the launcher takes %.3fx the time of the rewrite-everything form\n", small / peerLarge);
  if (argc <= 1) std::filesystem::remove_all(folder);
  return 0;
}
