// Clients of one helper side by side: each one's work is its own, none loses output,
// and every run leaves its line in the system log.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "helper_fixture.hpp"

namespace dorvex::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

bool waitForFile(const fs::path& file, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!fs::exists(file)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// The number of entries of /proc/PID/fd or /proc/PID/task; -1 when it cannot be read.
long entriesOf(pid_t pid, const char* folder) {
  std::error_code error;
  const fs::directory_iterator entries("/proc/" + std::to_string(pid) + "/" + folder, error);
  if (error) return -1;
  return std::distance(entries, fs::directory_iterator());
}

std::string readText(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string sha256Of(const fs::path& file) {
  const ProcessResult r = runProcess({"sha256sum", file.string()});
  return r.out.substr(0, r.out.find(' '));
}

class HelperConnections : public HelperFixture {};

// Another client, even one run by another user with the genuine client, never ends a
// script it did not start, nor the helper while that script's client is connected.
TEST_F(HelperConnections, OthersCannotStopAScript) {
  installHelper();
  const auto started = folder / "started";
  const auto work = script("touch " + started.string() + "\nsleep 1.5\necho done >&2\nexit 5\n");
  const auto brief = script("exit 0\n");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* asUser;
  };
  const std::vector<Case> cases = {
      {"quit as nobody", {"quit"}, "nobody"},
      {"killTask as nobody", {"kill"}, "nobody"},
      {"an overlapping run that quits", {"--then-quit", "run", brief.string(), "/root", "root"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(started);
    auto runner = spawnClient({"run", work.string(), "/root", "root"});
    ASSERT_TRUE(waitForFile(started, 10s));
    const std::optional<pid_t> pid = helperPid();
    ASSERT_TRUE(pid);

    const ProcessResult other = client(c.args, "good", c.asUser);
    EXPECT_TRUE(contains(other.out, "connected:")) << other.out << other.err;
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(helperPid(), pid) << "the helper still serves the runner";

    const std::optional<ProcessResult> ran = runner->wait(10s);
    ASSERT_TRUE(ran);
    EXPECT_TRUE(contains(ran->out, "stderr: done\\n")) << ran->out;
    EXPECT_TRUE(contains(ran->out, "status: 5")) << ran->out;
    EXPECT_TRUE(waitGone(*pid, 2500ms));
  }
}

// killTask and quit with nothing running: killTask changes nothing, quit ends the helper
// although its client stays connected.
TEST_F(HelperConnections, KillTaskAndQuitWithNoScriptRunning) {
  installHelper();
  struct Case {
    const char* command;
    bool endsTheHelper;
  };
  for (const Case& c : {Case{"kill", false}, Case{"quit", true}}) {
    SCOPED_TRACE(c.command);
    const std::size_t before = count(helperLog(), "helper exit 0");
    auto sender = spawnClient({"--linger", "2500", c.command});
    ASSERT_TRUE(sender->waitForOutput("connected:", 5s));
    const auto ended = [&] { return count(helperLog(), "helper exit 0") > before; };
    for (int i = 0; i < 180 && !ended(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(ended(), c.endsTheHelper) << helperLog();
    EXPECT_TRUE(sender->running()) << "the client was to stay connected meanwhile";
    ASSERT_TRUE(sender->wait(5s));
    for (int i = 0; i < 250 && !ended(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(ended()) << helperLog();
  }
}

TEST_F(HelperConnections, KillTaskEndsTheScriptWithTheTerminationSignal) {
  installHelper();
  const auto started = folder / "started";
  const auto loop = script("touch " + started.string() + "\nwhile :; do sleep 0.05; done\n");
  const ProcessResult killed = client({"--kill-when", started.string(), "run", loop.string(), "/root", "root"});
  EXPECT_TRUE(contains(killed.out, "status: 15")) << killed.out;
}

// What a process has written so far (its wchar), or -1 when it cannot be read.
long long bytesWritten(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  for (std::string line; std::getline(io, line);) {
    if (line.starts_with("wchar:")) return std::stoll(line.substr(6));
  }
  return -1;
}

// A client that stops reading holds back its own script, which waits on its pipe: far
// more than the bus would queue for a client arrives whole once it reads again.
TEST_F(HelperConnections, SlowClientLosesNoOutput) {
  installHelper();
  const std::uint64_t bytes = 192ull << 20;
  const auto writerPid = folder / "writer.pid";
  // The last writer of the pipe tells its pid, so that the test sees how far it got.
  const auto flood = script("head -c " + std::to_string(bytes) + " /dev/zero | tr '\\0' x | sh -c 'echo $$ >" +
                            writerPid.string() + ".new && mv " + writerPid.string() + ".new " + writerPid.string() +
                            " && exec dd bs=65536 iflag=fullblock status=none of=/dev/stderr'\n");
  auto reader = spawnClient({"--count", "run", flood.string(), "/root", "root"});
  ASSERT_TRUE(waitForFile(writerPid, 10s));
  const pid_t writer = std::stoi(readText(writerPid));
  const std::optional<pid_t> pid = helperPid();
  ASSERT_TRUE(pid);
  reader->kill(SIGSTOP);
  // Held back: the writer stops, long before its end, while the client does not read.
  long long stalledAt = -1;
  int still = 0;
  for (const auto deadline = std::chrono::steady_clock::now() + 60s;
       still < 5 && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(200ms);
    const long long now = bytesWritten(writer);
    still = now >= 0 && now == stalledAt ? still + 1 : 0;
    stalledAt = now;
  }
  EXPECT_EQ(still, 5) << "the script's output never stopped while its client did not read";
  EXPECT_LT(stalledAt, static_cast<long long>(bytes / 2)) << "the script was held back only near its end";
  RecordProperty("script_held_back_at_bytes", std::to_string(stalledAt));
  reader->kill(SIGCONT);
  const std::optional<ProcessResult> result = reader->wait(120s);
  ASSERT_TRUE(result);
  EXPECT_TRUE(contains(result->out, "bytes: " + std::to_string(bytes) + "\n")) << result->out;
  EXPECT_TRUE(contains(result->out, "status: 0")) << result->out;

  std::ifstream status("/proc/" + std::to_string(*pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) RecordProperty("helper_peak_memory", line.substr(6));
  }
}

TEST_F(HelperConnections, PathThatLooksLikeAnOptionIsTheScript) {
  installHelper("", {}, folder);
  std::ofstream(folder / "-v.sh") << "echo \"ran $0\" >&2\n";
  const ProcessResult r = client({"run", "-v.sh", "/root", "root"});
  EXPECT_TRUE(contains(r.out, "stderr: ran -v.sh\\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "status: 0")) << r.out;
}

// One line for every run and every refusal, with the caller, the script and the hash of
// what ran; what a caller sent is quoted and escaped.
TEST_F(HelperConnections, EveryRunAndRefusalLeavesOneAuditLine) {
  installHelper();
  const auto three = script("exit 3\n");
  const std::string executable = fs::canonical(clientPath("good")).string();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string line;  // after "uid=0 pid=PID executable="..." "
  };
  const std::string missing = (folder / "new\nline\".sh").string();
  const std::string missingShown = (folder / "new\\nline\\\".sh").string();
  const std::vector<Case> cases = {
      {"a run",
       {"run", three.string(), "/root", "root"},
       "script=\"" + three.string() + "\" sha256=" + sha256Of(three) + " status=3"},
      {"a refusal",
       {"run-auth", three.string(), "/root", "root", "31"},
       "script=\"" + three.string() +
           "\" sha256=(not read: the run was not granted) reason=\"Invalid Authorization External Form Data\""},
      {"a path with a line break",
       {"run", missing, "/root", "root"},
       "script=\"" + missingShown + "\" sha256=(not hashed: No such file or directory) status=127"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto caller = spawnClient(c.args);
    ASSERT_TRUE(caller->wait(20s));
    const std::string expected =
        "uid=0 pid=" + std::to_string(caller->pid()) + " executable=\"" + executable + "\" " + c.line + "\n";
    ASSERT_TRUE(waitForLog(expected, 2s)) << helperLog();
    EXPECT_EQ(count(helperLog(), expected), 1u);
  }
  EXPECT_EQ(count(helperLog(), "Script run: "), 2u) << helperLog();
  EXPECT_EQ(count(helperLog(), "Script refused: "), 1u) << helperLog();
}

// 600 connections of four users, half of them the signed client and half unsigned, each
// asking once and closing: nothing of them stays behind, and the helper ends once its
// last accepted client has gone, however many came and went before.
TEST_F(HelperConnections, ManyShortConnectionsLeaveNothingBehind) {
  installHelper();
  auto keeper = spawnClient({"--linger", "120000", "version"});
  ASSERT_TRUE(keeper->waitForOutput("version: 1.1.5", 10s));
  const std::optional<pid_t> pid = helperPid();
  ASSERT_TRUE(pid);
  // The watch of its own executable, with its descriptor, starts a moment after the first calls.
  std::this_thread::sleep_for(200ms);
  const long filesBefore = entriesOf(*pid, "fd"), threadsBefore = entriesOf(*pid, "task");

  // All 600 are open together before any closes: far more senders than the bus lets one
  // connection hold match rules for.
  constexpr int kPerCaller = 75;
  const auto end = folder / "end";
  std::vector<std::unique_ptr<SpawnedProcess>> callers;
  for (const char* user : {"nobody", "games", "www-data", "daemon"}) {
    for (const char* fixture : {"good", "unsigned"}) {
      callers.push_back(spawnClient(
          {"--end-when", end.string(), "--connections", std::to_string(kPerCaller), "version"}, fixture, user));
    }
  }
  long filesPeak = filesBefore, threadsPeak = threadsBefore;
  const auto sample = [&] {
    filesPeak = std::max(filesPeak, entriesOf(*pid, "fd"));
    threadsPeak = std::max(threadsPeak, entriesOf(*pid, "task"));
  };
  for (auto& caller : callers) {
    while (!caller->waitForOutput("asked\n", 5ms)) {
      ASSERT_TRUE(caller->running()) << caller->out() << caller->err();
      sample();
    }
  }
  sample();
  std::ofstream(end).put('\n');
  std::string out;
  for (auto& caller : callers) {
    const std::optional<ProcessResult> done = caller->wait(60s);
    ASSERT_TRUE(done);
    out += done->out;
  }
  EXPECT_EQ(count(out, "version: 1.1.5\n") + count(out, "error: org.freedesktop.DBus.Error.AccessDenied: "),
            8u * kPerCaller)
      << out;
  EXPECT_GE(count(out, "version: 1.1.5\n"), 4u * kPerCaller / 2) << out;

  // What the senders held goes with them, while the keeper keeps the helper running.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (entriesOf(*pid, "fd") > filesBefore && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  const long filesAfter = entriesOf(*pid, "fd"), threadsAfter = entriesOf(*pid, "task");
  EXPECT_EQ(filesAfter, filesBefore);
  std::printf("descriptors %ld, %ld at the most, %ld after; threads %ld, %ld at the most, %ld after\n", filesBefore,
              filesPeak, filesAfter, threadsBefore, threadsPeak, threadsAfter);
  RecordProperty("descriptors",
                 std::to_string(filesBefore) + " " + std::to_string(filesPeak) + " " + std::to_string(filesAfter));
  RecordProperty("threads", std::to_string(threadsBefore) + " " + std::to_string(threadsPeak) + " " +
                                std::to_string(threadsAfter));

  keeper->stop();
  EXPECT_TRUE(waitGone(*pid, 2s)) << "the helper still runs 2 s after its last client went";
}

// The bus, and so the helper it starts, with the open-file limit a service manager
// gives its services by default (1024, raised by the bus for itself only).
class HelperConnectionsWithServiceLimits : public HelperConnections {
 protected:
  void SetUp() override {
    struct rlimit limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    limit.rlim_cur = std::min<rlim_t>(1024, limit.rlim_max);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    HelperConnections::SetUp();
  }
};

// Every accepted connection holds descriptors of its peer until it goes. Three users
// holding nearly as many connections as the bus lets each of them open must not use up
// the helper's descriptors: a fourth user is still checked and accepted, and root's run
// still starts.
TEST_F(HelperConnectionsWithServiceLimits, ConnectionsHeldBySomeUsersLeaveRoomForAnother) {
  installHelper();
  constexpr int kPerUser = 250;  // the bus allows 256 connections per user
  const auto end = folder / "end";
  std::vector<std::unique_ptr<SpawnedProcess>> holders;
  for (const char* user : {"nobody", "games", "www-data"})
    holders.push_back(
        spawnClient({"--end-when", end.string(), "--connections", std::to_string(kPerUser), "version"}, "good", user));
  for (auto& holder : holders) {
    const bool asked = holder->waitForOutput("asked\n", 120s);
    ASSERT_TRUE(asked) << holder->out() << holder->err();
  }
  for (auto& holder : holders)
    EXPECT_EQ(count(holder->out(), "version: 1.1.5\n"), std::size_t{kPerUser}) << holder->out() << helperLog();

  const ProcessResult other = client({"version"}, "good", "daemon");
  EXPECT_TRUE(contains(other.out, "version: 1.1.5\n")) << other.out << other.err << helperLog();
  // The script runs with the limit the helper was started with, not the one it serves with.
  const ProcessResult root = client({"run", script("ulimit -Sn >&2\nexit 3\n").string(), "/root", "root"});
  EXPECT_TRUE(contains(root.out, "stderr: 1024\\n")) << root.out << root.err << helperLog();
  EXPECT_TRUE(contains(root.out, "status: 3\n")) << root.out << root.err << helperLog();

  std::ofstream(end).put('\n');
  for (auto& holder : holders) EXPECT_TRUE(holder->wait(60s));
}

// The helper's own code is checked too: a copy whose signature no longer holds
// accepts nobody, and says so for every client.
TEST_F(HelperConnections, HelperWithAnInvalidSignatureRefusesEveryClient) {
  const fs::path altered = folder / "altered-helper";
  fs::copy_file(DORVEX_TEST_HELPER, altered);
  {
    std::fstream file(altered, std::ios::in | std::ios::out | std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    // A byte of the compiler's note, which nothing reads when the helper runs.
    const std::size_t note = content.str().find("GCC: (");
    ASSERT_NE(note, std::string::npos);
    file.seekp(static_cast<std::streamoff>(note + 1));
    file.put('X');
  }
  ::chmod(altered.c_str(), 0755);
  installHelper("", altered);
  for (int i = 0; i < 3; ++i) {
    const ProcessResult r = client({"run", script("exit 0\n").string(), "/root", "root"});
    EXPECT_TRUE(contains(r.out, "error: org.freedesktop.DBus.Error.AccessDenied")) << r.out;
  }
  // The check logs before it answers: every refusal's line is written by its reply.
  EXPECT_EQ(count(helperLog(), "Code signing check failed with error: "), 3u) << helperLog();
  EXPECT_EQ(count(helperLog(), "Script run: "), 0u) << helperLog();
}

}  // namespace
}  // namespace dorvex::test
