// Logging many lines: the launcher's writeToLogFile against opening, checking, appending
// and closing the file for every line (its earlier form), and against rewriting the
// whole file for every line (the plain form), each measured in the same run. One round of
// every form warms the file system, the allocator and the code first; then every form runs
// once a round, each on a fresh file, and the medians of the rounds are compared (with the
// range of the rounds beside them).
//
//   launcher_logging_bench [FOLDER [ROUNDS]]   (default: a fresh scratch folder, 5 rounds)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "launcher/app_delegate.hpp"
#include "tests/support/scratch_folder.hpp"

namespace {

using Clock = std::chrono::steady_clock;

const std::string kLine = "a line of script output as the helper relays it, some 60 bytes";

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double launcherLog(const std::filesystem::path& file, int lines) {
  std::filesystem::remove(file);
  dorvex::launcher::AppDelegate delegate({"launcher", "--log", file.string()});
  const auto start = Clock::now();
  for (int i = 0; i < lines; ++i) delegate.writeToLogFile(kLine);
  return seconds(Clock::now() - start);
}

// The time of `lines` lines, each added to the text so far, which writeLine then writes
// out in its own way, on a fresh file.
template <typename WriteLine>
double timeLines(const std::filesystem::path& file, int lines, WriteLine writeLine) {
  std::filesystem::remove(file);
  std::string buffer;
  const auto start = Clock::now();
  for (int i = 0; i < lines; ++i) {
    buffer += kLine;
    buffer += '\n';
    writeLine(buffer);
  }
  return seconds(Clock::now() - start);
}

// Every line opens the file, checks it, appends and closes it again: the launcher's
// earlier form, the peer of the per-line cost.
double reopenEveryLine(const std::filesystem::path& file, int lines) {
  return timeLines(file, lines, [&](const std::string& buffer) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    struct stat info {};
    const std::size_t piece = kLine.size() + 1;
    if (fd < 0 || ::fstat(fd, &info) != 0 ||
        ::write(fd, buffer.data() + buffer.size() - piece, piece) != static_cast<ssize_t>(piece) ||
        ::fstat(fd, &info) != 0) {
      std::perror("append");
    }
    if (fd >= 0) ::close(fd);
  });
}

// Every line rewrites the whole buffer.
double rewriteEverything(const std::filesystem::path& file, int lines) {
  return timeLines(file, lines, [&](const std::string& buffer) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, buffer.data(), buffer.size()) != static_cast<ssize_t>(buffer.size())) {
      std::perror("write");
    }
    if (fd >= 0) ::close(fd);
  });
}

// The times of one form over the rounds.
struct Times {
  std::vector<double> rounds;
  double median() const {
    std::vector<double> sorted = rounds;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  }
  double least() const { return *std::min_element(rounds.begin(), rounds.end()); }
  double most() const { return *std::max_element(rounds.begin(), rounds.end()); }
};

void print(const char* name, const Times& t) {
  std::printf("  %-30s median %.4f s (%.4f .. %.4f)\n", name, t.median(), t.least(), t.most());
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<test_support::ScratchFolder> scratch;
  const std::filesystem::path folder = argc > 1 ? argv[1] : scratch.emplace("dorvex-log-bench").root();
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  if (rounds < 1) return 64;

  launcherLog(folder / "warm.log", 10'000);
  reopenEveryLine(folder / "warm.log", 10'000);
  rewriteEverything(folder / "warm.log", 1'000);
  std::filesystem::remove(folder / "warm.log");

  Times small, large, reopen, peerSmall, peerLarge;
  for (int round = 0; round < rounds; ++round) {
    small.rounds.push_back(launcherLog(folder / "10k.log", 10'000));
    large.rounds.push_back(launcherLog(folder / "100k.log", 100'000));
    reopen.rounds.push_back(reopenEveryLine(folder / "reopen-100k.log", 100'000));
    peerSmall.rounds.push_back(rewriteEverything(folder / "peer-1k.log", 1'000));
    peerLarge.rounds.push_back(rewriteEverything(folder / "peer-10k.log", 10'000));
  }
  std::printf("%d rounds after one warm-up round:\n", rounds);
  print("launcher log, 10,000 lines", small);
  print("launcher log, 100,000 lines", large);
  print("reopen every line, 100,000", reopen);
  print("rewrite everything, 1,000", peerSmall);
  print("rewrite everything, 10,000", peerLarge);

  std::printf("launcher log: 100,000 against 10,000 lines, ratio %.1f (goal <= 15)\n", large.median() / small.median());
  std::printf("reopen-every-line: per line %.2f us against %.2f us, ratio %.2f (goal <= 0.5)\n", large.median() * 10,
              reopen.median() * 10, large.median() / reopen.median());
  std::printf("rewrite-everything: 10,000 against 1,000 lines, ratio %.1f\n", peerLarge.median() / peerSmall.median());
  std::printf("at 10,000 lines the launcher takes %.3fx the time of the rewrite-everything form\n",
              small.median() / peerLarge.median());
  return 0;
}
