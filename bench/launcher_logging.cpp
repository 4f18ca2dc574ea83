// Logging many lines: the launcher's writeToLogFile against rewriting the whole file
// for every line (the plain form, measured in the same run as the named peer).
//
//   launcher_logging_bench [FOLDER]   (default: a fresh folder under /tmp)
#include <fcntl.h>
#include <stdlib.h>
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

  const double peerSmall = rewriteEverything(folder / "peer-1k.log", 1'000);
  const double peerLarge = rewriteEverything(folder / "peer-10k.log", 10'000);
  std::printf("rewrite-everything: 1,000 lines %.3f s, 10,000 lines %.3f s, ratio %.1f\n", peerSmall, peerLarge,
              peerLarge / peerSmall);
  std::printf("at 10,000 lines the launcher takes %.3fx the time of the rewrite-everything form\n", small / peerLarge);
  if (argc <= 1) std::filesystem::remove_all(folder);
  return 0;
}
