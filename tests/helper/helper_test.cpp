// The helper on a private bus: its lifetime, its scripts and its client check.
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "helper_fixture.hpp"
#include "platform/system/status.hpp"

namespace dorvex::test {
namespace {

using namespace std::chrono_literals;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class HelperLifetime : public HelperFixture {};

TEST_F(HelperLifetime, EndsOnlyWhenTheLastAcceptedClientHasGone) {
  installHelper();
  // A refused client starts no countdown.
  EXPECT_TRUE(contains(client({"version"}, "other-identifier").out, "AccessDenied"));
  const std::optional<pid_t> pid = helperPid();
  ASSERT_TRUE(pid);
  EXPECT_FALSE(waitGone(*pid, 1500ms)) << "a helper that never accepted anyone keeps running";

  auto first = spawnClient({"--linger", "200", "version"});
  auto second = spawnClient({"--linger", "1800", "version"});
  ASSERT_TRUE(first->wait(5s));
  EXPECT_TRUE(contains(first->out(), "version: 1.1.5")) << first->out();
  EXPECT_FALSE(waitGone(*pid, 1200ms)) << "the second client is still there";
  ASSERT_TRUE(second->wait(5s));
  const auto secondGone = std::chrono::steady_clock::now();
  EXPECT_TRUE(waitGone(*pid, 2500ms));
  EXPECT_LT(std::chrono::steady_clock::now() - secondGone, 2500ms);
  EXPECT_TRUE(waitForLog("helper exit 0", 2s)) << helperLog();
}

TEST_F(HelperLifetime, QuitStopsTheScriptAndEndsTheHelper) {
  installHelper();
  // One-way: neither quit nor killTask is ever answered.
  EXPECT_TRUE(contains(client({"--await-reply", "kill"}).out, "no reply"));

  const auto marker = folder / "terminated";
  const auto started = folder / "started";
  const auto loop = script("trap 'echo term > " + marker.string() + "; exit 0' TERM\ntouch " + started.string() +
                           "\nwhile :; do sleep 0.05; done\n");
  // killTask and quit act on the script of the connection that sends them.
  const ProcessResult killed = client({"--kill-when", started.string(), "run", loop.string(), "/root", "root"});
  EXPECT_TRUE(contains(killed.out, "status: 0")) << killed.out;  // the trap's exit
  EXPECT_TRUE(std::filesystem::exists(marker));

  std::filesystem::remove(marker);
  std::filesystem::remove(started);
  const auto go = folder / "go";
  auto runner = spawnClient({"--quit-when", go.string(), "run", loop.string(), "/root", "root"});
  for (int i = 0; i < 500 && !std::filesystem::exists(started); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(std::filesystem::exists(started));
  const std::optional<pid_t> pid = helperPid();
  ASSERT_TRUE(pid);
  std::ofstream(go).put('\n');
  EXPECT_TRUE(waitGone(*pid, 2500ms)) << "the runner is still connected, but it quit";
  EXPECT_TRUE(std::filesystem::exists(marker));
  EXPECT_TRUE(waitForLog("helper exit 0", 2s)) << helperLog();
}

// A client that comes while the helper is ending is served by it and cancels the ending;
// the helper then ends about a second after that client has gone.
TEST_F(HelperLifetime, ClientArrivingWhileItEndsIsServedThere) {
  installHelper();
  ASSERT_TRUE(contains(client({"version"}).out, "version: 1.1.5"));
  const std::optional<pid_t> pid = helperPid();
  ASSERT_TRUE(pid);
  // Well inside its second, also for a slow client.
  std::this_thread::sleep_for(250ms);
  const ProcessResult late =
      client({"--linger", "300", "run", script("echo \"$PPID\" >&2\n").string(), "/root", "root"});
  EXPECT_TRUE(contains(late.out, "stderr: " + std::to_string(*pid) + "\\n")) << late.out;
  EXPECT_TRUE(contains(late.out, "status: 0")) << late.out;
  EXPECT_FALSE(waitGone(*pid, 600ms)) << "the ending began again when the late client went";
  EXPECT_TRUE(waitGone(*pid, 1500ms));
  EXPECT_TRUE(waitForLog("helper exit 0", 2s)) << helperLog();
}

// An installation puts a new helper in place: the running one gives up its name at once,
// so that the next client starts the new helper, and finishes what it runs for the
// clients it has, whether the file was replaced while it served or as it began.
TEST_F(HelperLifetime, ReplacedExecutableGivesUpTheNameAndFinishesItsClients) {
  const std::filesystem::path installed = folder / "helper";
  const std::filesystem::path next = folder / "helper.next";
  std::filesystem::copy_file(DORVEX_TEST_HELPER, installed);
  installHelper("", installed);
  const auto started = folder / "started";
  const auto work = script("touch " + started.string() + "\nsleep 1.5\necho done >&2\nexit 4\n");
  const auto whoRuns = script("echo \"$PPID\" >&2\n");
  for (const bool atOnce : {false, true}) {
    SCOPED_TRACE(atOnce ? "replaced as it starts" : "replaced while it serves");
    std::filesystem::remove(started);
    const std::size_t before = helperLog().size();
    auto runner = spawnClient({"run", work.string(), "/root", "root"});
    if (atOnce) {
      // Within the first few milliseconds, before the watch is set up.
      for (int i = 0; i < 1000 && !helperPid(); ++i) std::this_thread::sleep_for(1ms);
    } else {
      for (int i = 0; i < 1000 && !std::filesystem::exists(started); ++i) std::this_thread::sleep_for(10ms);
      ASSERT_TRUE(std::filesystem::exists(started));
    }
    const std::optional<pid_t> pid = helperPid();
    ASSERT_TRUE(pid);
    std::filesystem::copy_file(DORVEX_TEST_HELPER, next, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::rename(next, installed);
    for (int i = 0; i < 200 && helperPid() == pid; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_NE(helperPid(), pid) << "the replaced helper still owns the name";

    const ProcessResult after = client({"run", whoRuns.string(), "/root", "root"});
    EXPECT_TRUE(contains(after.out, "status: 0")) << after.out;
    EXPECT_FALSE(contains(after.out, "stderr: " + std::to_string(*pid) + "\\n")) << after.out;

    const std::optional<ProcessResult> ran = runner->wait(10s);
    ASSERT_TRUE(ran);
    if (atOnce && contains(ran->out, "AccessDenied")) {
      // Its call came after the replacement: refused before its script started, so nothing was cut off.
      EXPECT_FALSE(std::filesystem::exists(started)) << ran->out;
    } else {
      EXPECT_TRUE(contains(ran->out, "stderr: done\\n")) << ran->out;
      EXPECT_TRUE(contains(ran->out, "status: 4")) << ran->out;
    }
    EXPECT_TRUE(waitGone(*pid, 2500ms));
    EXPECT_TRUE(contains(helperLog().substr(before), "was replaced; giving up the name")) << helperLog();
    // The new helper's client has gone too: the next round starts afresh.
    for (int i = 0; i < 300 && helperPid(); ++i) std::this_thread::sleep_for(10ms);
  }
}

// A file watch may tell late (here the folder is swapped, which it sees only when it next
// looks for missing files, seconds later): the helper still looks at its file before it
// takes a new client, refuses it and gives up the name.
TEST_F(HelperLifetime, ReplacedExecutableTakesNoNewClientBeforeItsWatchTells) {
  const std::filesystem::path bin = folder / "bin";
  std::filesystem::create_directory(bin);
  std::filesystem::copy_file(DORVEX_TEST_HELPER, bin / "helper");
  installHelper("", bin / "helper");
  auto lingering = spawnClient({"--linger", "3000", "version"});
  ASSERT_TRUE(lingering->waitForOutput("version: 1.1.5", 10s));
  const std::optional<pid_t> pid = helperPid();
  ASSERT_TRUE(pid);
  std::this_thread::sleep_for(200ms);  // its watch is set up
  std::filesystem::rename(bin, folder / "bin.old");
  std::filesystem::create_directory(bin);
  std::filesystem::copy_file(DORVEX_TEST_HELPER, bin / "helper");

  const auto whoRuns = script("echo \"$PPID\" >&2\n");
  const ProcessResult refused = client({"run", whoRuns.string(), "/root", "root"});
  EXPECT_FALSE(contains(refused.out, "stderr: " + std::to_string(*pid) + "\\n")) << refused.out;
  EXPECT_TRUE(contains(refused.out, "AccessDenied: The helper has been replaced")) << refused.out;
  const ProcessResult next = client({"run", whoRuns.string(), "/root", "root"});
  EXPECT_TRUE(contains(next.out, "status: 0")) << next.out;
  EXPECT_FALSE(contains(next.out, "stderr: " + std::to_string(*pid) + "\\n")) << next.out;
  EXPECT_TRUE(lingering->wait(5s));
  EXPECT_TRUE(waitGone(*pid, 2500ms));
}

// The helper binds libcrypto on its first OpenSSL call: the library is not among the
// ones every start maps.
TEST(HelperExecutable, LibcryptoIsNotMappedAtTheStart) {
  const ProcessResult needed = runProcess({"readelf", "--dynamic", DORVEX_TEST_HELPER});
  ASSERT_TRUE(contains(needed.out, "libgio-2.0.so")) << needed.out << needed.err;
  EXPECT_FALSE(contains(needed.out, "libcrypto")) << needed.out;
}

class HelperScripts : public HelperFixture {};

TEST_F(HelperScripts, RelayStandardErrorAndReplyWithTheStatus) {
  installHelper();
  struct Case {
    const char* name;
    std::string body;
    std::string expectedOut;  // the client's lines after "connected"
  };
  const std::vector<Case> cases = {
      {"standard output only", "echo to-stdout\n", "stderr-end\nstatus: 0\n"},
      // Not the shell's builtin, which writes line by line to its line-buffered output.
      {"two lines in one write", "/usr/bin/printf 'one\\ntwo\\n' >&2\n",
       "stderr: one\\ntwo\\n\nstderr-end\nstatus: 0\n"},
      {"exit status", "exit 3\n", "stderr-end\nstatus: 3\n"},
      {"ended by a signal", "kill -KILL $$\n", "stderr-end\nstatus: 9\n"},
      {"invalid UTF-8 dropped", "printf '\\377\\376' >&2\n", "stderr-end\nstatus: 0\n"},
      {"only the bad bytes dropped", "/usr/bin/printf 'a\\377b\\n' >&2\n", "stderr: ab\\n\nstderr-end\nstatus: 0\n"},
      // The next piece does not finish the character: only its start is lost.
      {"text after an unfinished character", "printf '\\342\\202' >&2; sleep 0.1; printf after >&2\n",
       "stderr: after\nstderr-end\nstatus: 0\n"},
      {"missing script", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.body.empty() ? (folder / "missing.sh").string() : script(c.body).string();
    const ProcessResult r = client({"run", path, "/root", "root"});
    const std::string lines = r.out.substr(r.out.find('\n') + 1);
    if (c.expectedOut.empty()) {
      EXPECT_TRUE(contains(lines, "status: 127")) << lines;
    } else {
      EXPECT_EQ(lines, c.expectedOut);
    }
  }
}

TEST_F(HelperScripts, EnvironmentNamesTheRequestingUser) {
  installHelper();
  const auto show = script("echo \"$HOME $USER $LOGNAME $(readlink /proc/$$/exe)\" >&2\n");
  const ProcessResult a = client({"run", show.string(), "/home/a", "alice"});
  EXPECT_TRUE(contains(a.out, "stderr: /home/a alice alice /usr/bin/bash\\n")) << a.out;
  const ProcessResult b = client({"run", show.string(), "/home/b", "bob"});
  EXPECT_TRUE(contains(b.out, "stderr: /home/b bob bob /usr/bin/bash\\n")) << b.out;
}

TEST_F(HelperScripts, ShellComesFromTheHelpersEnvironment) {
  installHelper("/bin/dash");
  const auto show = script("readlink /proc/$$/exe >&2\n");
  const ProcessResult r = client({"run", show.string(), "/root", "root"});
  EXPECT_TRUE(contains(r.out, "stderr: /usr/bin/dash\\n")) << r.out;
}

TEST_F(HelperScripts, ShellThatCannotStartRepliesNonZero) {
  installHelper("/nonexistent/shell");
  const ProcessResult r = client({"run", script("true\n").string(), "/root", "root"});
  EXPECT_TRUE(contains(r.out, "status: 127")) << r.out;
  EXPECT_TRUE(waitForLog("Cannot start /nonexistent/shell", 2s)) << helperLog();
}

// The script inherits standard input and output, its pipe as standard error and nothing
// else of the helper: no descriptor (the bus connection, the peers' files), none of the
// signals the helper ignores for itself and no blocked signal.
TEST_F(HelperScripts, ScriptGetsOnlyTheStandardDescriptorsAndDefaultSignals) {
  installHelper();
  const ProcessResult fds = client({"run", script("/usr/bin/ls /proc/self/fd >&2\n").string(), "/root", "root"});
  // 3 is the folder ls reads.
  EXPECT_TRUE(contains(fds.out, "stderr: 0\\n1\\n2\\n3\\n\n")) << fds.out;

  const ProcessResult signals = client(
      {"run", script("exec /usr/bin/grep -h -e SigIgn -e SigBlk /proc/self/status >&2\n").string(), "/root", "root"});
  auto mask = [&signals](const std::string& name) {
    const std::string marker = name + ":\t";
    const std::size_t at = signals.out.find(marker);
    EXPECT_NE(at, std::string::npos) << signals.out;
    return at == std::string::npos ? ~0ull : std::stoull(signals.out.substr(at + marker.size(), 16), nullptr, 16);
  };
  EXPECT_EQ(mask("SigIgn") & (1ull << (SIGPIPE - 1)), 0u) << signals.out;
  EXPECT_EQ(mask("SigBlk"), 0u) << signals.out;
}

// Reads end wherever the pipe had data: a character cut in two by one arrives whole with
// the next piece instead of costing both pieces.
TEST_F(HelperScripts, CharacterCutByAReadArrivesWhole) {
  installHelper();
  // 300,000 bytes of euro signs, the first write ending inside one of them.
  const std::string euros =
      "f=$(mktemp); printf '\\342\\202\\254%.0s' $(seq 100000) >\"$f\"\n"
      "head -c 100000 \"$f\" >&2; sleep 0.2; tail -c +100001 \"$f\" >&2; rm -f \"$f\"\n";
  const ProcessResult r = client({"--count", "run", script(euros).string(), "/root", "root"});
  EXPECT_TRUE(contains(r.out, "bytes: 300000\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "status: 0")) << r.out;
}

// The script runs from the copy read after its grant, but sees its own path as $0 and
// finds the files beside it.
TEST_F(HelperScripts, ScriptFindsTheFilesBesideIt) {
  installHelper();
  std::ofstream(folder / "beside.txt") << "found beside\n";
  const auto show = script("cat \"$(dirname \"$0\")/beside.txt\" >&2; echo \"$0\" >&2\n");
  const ProcessResult r = client({"run", show.string(), "/root", "root"});
  // One piece or two, as the reads of the pipe fall.
  EXPECT_TRUE(contains(r.out, "found beside\\n")) << r.out;
  EXPECT_TRUE(contains(r.out, show.string() + "\\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "status: 0")) << r.out;
}

// Nothing opens a FIFO before the shell does: the writer waiting on it hands its text
// to the shell, as without the helper.
TEST_F(HelperScripts, FifoScriptReceivesItsWritersText) {
  installHelper();
  const auto fifo = folder / "script.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  SpawnedProcess writer(
      {"/bin/sh", "-c", "printf 'echo from the writer >&2\\n' >\"$0\"; echo \"writer $?\"", fifo.string()});
  const ProcessResult r = client({"run", fifo.string(), "/root", "root"});
  EXPECT_TRUE(contains(r.out, "stderr: from the writer\\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "status: 0")) << r.out;
  const std::optional<ProcessResult> written = writer.wait(5s);
  ASSERT_TRUE(written);
  EXPECT_EQ(written->out, "writer 0\n") << written->err;
  EXPECT_TRUE(waitForLog("sha256=(not hashed: not a regular file) status=0", 2s)) << helperLog();
}

TEST_F(HelperScripts, OutputGoesToTheRequestingClient) {
  installHelper();
  const auto started = folder / "started";
  const auto talk = script("touch " + started.string() + "\nsleep 0.5\necho late >&2\n");
  auto runner = spawnClient({"run", talk.string(), "/root", "root"});
  for (int i = 0; i < 500 && !std::filesystem::exists(started); ++i) std::this_thread::sleep_for(10ms);
  auto newer = spawnClient({"--linger", "1500", "version"});
  auto ran = runner->wait(10s);
  auto other = newer->wait(10s);
  ASSERT_TRUE(ran && other);
  EXPECT_TRUE(contains(ran->out, "stderr: late\\n")) << ran->out;
  EXPECT_FALSE(contains(other->out, "late")) << other->out;
}

class HelperClientCheck : public HelperFixture {};

TEST_F(HelperClientCheck, RefusesEveryClientButTheLaunchersChain) {
  installHelper();
  struct Case {
    const char* fixture;
    const char* logLine;  // nullptr: refused without a log line
  };
  const std::string unsignedLine =
      "Code signing check failed with error: " + platform::statusText(platform::status::kCodeUnsigned);
  const std::string alteredLine =
      "Code signing check failed with error: " + platform::statusText(platform::status::kCodeSignatureFailed);
  const std::vector<Case> refused = {
      {"other-identifier", nullptr},
      {"other-team", nullptr},
      {"self-signed", nullptr},
      {"swapped-intermediate", nullptr},
      {"unsigned", unsignedLine.c_str()},
      {"altered", alteredLine.c_str()},
      {"truncated-trailer",
       "Code signing check failed with error: the signature trailer of the code object is malformed"},
      {"length-past-file",
       "Code signing check failed with error: the signature trailer of the code object is malformed"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.fixture);
    const std::size_t before = helperLog().size();
    const ProcessResult r = client({"version"}, c.fixture);
    EXPECT_TRUE(contains(r.out, "error: org.freedesktop.DBus.Error.AccessDenied")) << r.out;
    // The check logs before it answers: by the refusal, its line (or none) is written.
    const std::string logged = helperLog().substr(before);
    if (c.logLine) {
      EXPECT_TRUE(contains(logged, c.logLine)) << logged;
    } else {
      EXPECT_FALSE(contains(logged, "Code signing check failed")) << logged;
    }
  }
  const ProcessResult good = client({"version"});
  EXPECT_TRUE(contains(good.out, "version: 1.1.5")) << good.out;
  EXPECT_FALSE(contains(helperLog(), "Failed to obtain audit token"));
}

TEST_F(HelperClientCheck, RefusesAClientThatIsGoneOrTraced) {
  installHelper();
  const ProcessResult traced =
      runProcess({"strace", "-f", "-o", "/dev/null", clientPath("good").string(), "version"}, bus->environment());
  EXPECT_TRUE(contains(traced.out, "AccessDenied")) << traced.out << traced.err;
  EXPECT_TRUE(waitForLog("Code signing check failed with error: the process is being traced", 2s)) << helperLog();

  const std::optional<pid_t> pid = helperPid();
  ASSERT_TRUE(pid);
  // The helper is held until the client has sent and gone, so the check always sees it gone.
  ASSERT_EQ(::kill(*pid, SIGSTOP), 0);
  client({"--exit-after-send", "version"});
  ASSERT_EQ(::kill(*pid, SIGCONT), 0);
  EXPECT_FALSE(waitGone(*pid, 1500ms)) << "a client gone during its check was never accepted";
  const std::string log = helperLog();
  EXPECT_TRUE(contains(log, "Failed to obtain audit token via KVC") ||
              contains(log, "Code signing check failed with error: the process could not be identified"))
      << log;
}

}  // namespace
}  // namespace dorvex::test
