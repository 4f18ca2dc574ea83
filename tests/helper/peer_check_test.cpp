// The client check under attack: a peer whose executable is huge, one whose executable
// never finishes reading, and the other clients' work meanwhile.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

#include "helper_fixture.hpp"
#include "platform/bus/bus_listener.hpp"
#include "platform/signing/code_signature.hpp"
#include "platform/system/build_settings.hpp"
#include "platform/system/fd_io.hpp"
#include "tests/platform/signing/signed_file_edits.hpp"
#include "tests/support/root_owned_folder.hpp"

namespace dorvex::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A kB figure ("VmHWM", "VmRSS") of /proc/PID/status; -1 when it cannot be read.
long statusKiB(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
  }
  return -1;
}

// A copy of a signed file whose content is followed by a hole up to `contentSize`
// bytes, then by the original's well-formed signature: the loader runs it as before.
void makeSparseCopy(const std::filesystem::path& signedFile, const std::filesystem::path& copy,
                    std::uint64_t contentSize) {
  platform::UniqueFd in(::open(signedFile.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(in);
  struct stat st {};
  ASSERT_EQ(::fstat(in.get(), &st), 0);
  platform::SignatureLayout layout;
  ASSERT_EQ(platform::readSignatureLayout(in.get(), static_cast<std::uint64_t>(st.st_size), &layout),
            platform::status::kSuccess);
  std::string tail(static_cast<std::size_t>(st.st_size) - layout.contentSize, '\0');
  ASSERT_TRUE(platform::readFullyAt(in.get(), layout.contentSize, tail.data(), tail.size()));

  std::filesystem::copy_file(signedFile, copy, std::filesystem::copy_options::overwrite_existing);
  ASSERT_EQ(::truncate(copy.c_str(), static_cast<off_t>(contentSize)), 0);
  platform::UniqueFd out(::open(copy.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
  ASSERT_TRUE(out);
  ASSERT_TRUE(platform::writeAll(out.get(), tail));
  ::chmod(copy.c_str(), 0755);
}

// A client whose script writes a line every 50 ms, and the longest time its output
// stopped arriving while it was watched.
class FlowingScript {
 public:
  explicit FlowingScript(std::unique_ptr<SpawnedProcess> client) : client_(std::move(client)) {
    EXPECT_TRUE(client_->waitForOutput("stderr: line 1\\n", 10s)) << client_->out();
    lastGrowth_ = Clock::now();
    seen_ = client_->out().size();
  }

  // Watches the output until `until` turns true, the client ends, or 30 s have passed.
  void watch(const std::function<bool()>& until = [] { return false; }) {
    const auto deadline = Clock::now() + 30s;
    while (!until() && Clock::now() < deadline) {
      const bool alive = client_->running();
      const auto now = Clock::now();
      if (client_->out().size() != seen_) {
        longestGap_ = std::max(longestGap_, now - lastGrowth_);
        lastGrowth_ = now;
        seen_ = client_->out().size();
      }
      if (!alive) return;
      std::this_thread::sleep_for(5ms);
    }
  }

  Clock::duration longestGap() const { return longestGap_; }
  std::optional<ProcessResult> finish() { return client_->wait(30s); }

 private:
  std::unique_ptr<SpawnedProcess> client_;
  Clock::time_point lastGrowth_;
  std::size_t seen_ = 0;
  Clock::duration longestGap_{};
};

// The number of open descriptors of a process; -1 when it cannot be read.
long openFiles(pid_t pid) {
  std::error_code error;
  const std::filesystem::directory_iterator fds("/proc/" + std::to_string(pid) + "/fd", error);
  if (error) return -1;
  return std::distance(fds, std::filesystem::directory_iterator());
}

// Waits until the process holds an inotify descriptor (GIO's file monitor has one).
bool waitForInotify(pid_t pid, std::chrono::milliseconds timeout) {
  const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto deadline = Clock::now() + timeout; Clock::now() < deadline; std::this_thread::sleep_for(10ms)) {
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator(fds, error)) {
      std::error_code ignored;
      if (std::filesystem::read_symlink(fd.path(), ignored) == "anon_inode:inotify") return true;
    }
  }
  return false;
}

std::string lineScript(int lines) {
  return "for i in $(seq 1 " + std::to_string(lines) + "); do echo line $i >&2; sleep 0.05; done\n";
}

// On a bus whose default policy is the real system bus's: only what the helper's
// policy file allows reaches it, as on an installed system.
class PeerCheck : public HelperFixture {
 protected:
  void SetUp() override {
    HelperFixture::SetUp();
    bus.reset();
    bus = std::make_unique<PrivateBus>(PrivateBusOptions{.strictPolicy = true, .withPolkit = true});
    const std::string helper(settings::kHelperIdentifier), launcher(settings::kLauncherIdentifier);
    std::ofstream(bus->policyDir() / (helper + ".conf"))
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n<busconfig>\n"
           "  <policy user=\"root\">\n    <allow own=\""
        << helper << "\"/>\n    <allow send_type=\"method_call\" send_interface=\"" << launcher
        << "\"/>\n  </policy>\n  <policy context=\"default\">\n    <allow send_destination=\"" << helper
        << "\" send_interface=\"" << helper << "\"/>\n  </policy>\n</busconfig>\n";
    bus->reloadConfig();
  }

  struct Served {
    bool answered = false;  // the client got the helper's version
    bool verified = false;  // the helper read a signature for it
  };
  // Serves the client at `path` a version call while it stays connected, and looks at the
  // helper meanwhile: it binds libcrypto on its first signature check, so a helper that
  // served the client without it took its own check and the client's from stored entries.
  // Returns once the client and that helper are gone.
  Served serveConnected(const std::filesystem::path& path, const ProcessOptions& options = {}) {
    SpawnedProcess client({path.string(), "--linger", "30000", "version"}, bus->environment(), options);
    Served served;
    served.answered = client.waitForOutput("version: 1.1.5", 10s);
    const std::optional<pid_t> pid = helperPid();
    EXPECT_TRUE(pid) << "no helper while its client is connected";
    if (pid) {
      std::ifstream maps("/proc/" + std::to_string(*pid) + "/maps");
      served.verified = contains(std::string(std::istreambuf_iterator<char>(maps), {}), "libcrypto");
    }
    client.stop(SIGTERM);
    if (pid) {
      EXPECT_TRUE(waitGone(*pid, 3s)) << "the helper stayed after its last client";
    }
    return served;
  }
};

TEST_F(PeerCheck, HugeSparseExecutableIsRefusedAtOnceAndCostsNoMemory) {
  installHelper();
  FlowingScript runner(spawnClient({"run", script(lineScript(60)).string(), "/root", "root"}));
  const std::optional<pid_t> pid = helperPid();
  ASSERT_TRUE(pid);
  const long rssBefore = statusKiB(*pid, "VmRSS"), peakBefore = statusKiB(*pid, "VmHWM");
  ASSERT_GT(peakBefore, 0);

  const auto huge = folder / "huge-client";
  makeSparseCopy(clientPath("good"), huge, 100ull << 30);
  ASSERT_EQ(std::filesystem::file_size(huge) >> 30, 100u);
  ProcessResult result;
  std::atomic<bool> answered{false};
  const auto started = Clock::now();
  std::thread peer([&] {
    result = runProcess({huge.string(), "version"}, bus->environment());
    answered = true;
  });
  runner.watch([&] { return answered.load() && Clock::now() - started > 300ms; });
  peer.join();
  const auto took = Clock::now() - started;

  EXPECT_TRUE(contains(result.out, "error: org.freedesktop.DBus.Error.AccessDenied")) << result.out << result.err;
  EXPECT_LT(took, 1500ms);
  EXPECT_TRUE(
      waitForLog("Code signing check failed with error: the code object is larger than a signed executable may be", 2s))
      << helperLog();
  // The helper is still the same process, about as large as before.
  EXPECT_EQ(helperPid(), pid);
  EXPECT_LT(statusKiB(*pid, "VmHWM") - peakBefore, 16 * 1024) << "VmHWM before " << peakBefore << " kB";
  EXPECT_LT(statusKiB(*pid, "VmRSS") - rssBefore, 16 * 1024) << "VmRSS before " << rssBefore << " kB";

  runner.watch();
  const std::optional<ProcessResult> ran = runner.finish();
  ASSERT_TRUE(ran);
  EXPECT_TRUE(contains(ran->out, "stderr: line 60\\n")) << ran->out;
  EXPECT_TRUE(contains(ran->out, "status: 0")) << ran->out;
  EXPECT_LT(runner.longestGap(), 1s) << "the script's output stopped meanwhile";
}

TEST_F(PeerCheck, ClientChangedAfterItsCheckWasRememberedIsRefused) {
  std::filesystem::create_directories(bus->root() / "var/cache");
  // Remembered only where nobody but root can change it: the client, and the helper too,
  // whose own check would otherwise load libcrypto at every start wherever the build lies.
  const RootOwnedFolder trusted;
  const auto helper = trusted.path() / "helper";
  std::filesystem::copy_file(DORVEX_TEST_HELPER, helper);
  installHelper("", helper);
  const auto copy = trusted.path() / "remembered-client";
  std::filesystem::copy_file(clientPath("good"), copy);
  ::chmod(copy.c_str(), 0755);
  // Only a file whose last change lies two seconds back is remembered.
  std::this_thread::sleep_for(2100ms);
  // The next helper starts with what this one kept.
  const Served first = serveConnected(copy), second = serveConnected(copy);
  EXPECT_TRUE(first.answered && second.answered);
  EXPECT_TRUE(first.verified) << "the first helper had nothing stored";
  EXPECT_FALSE(second.verified) << "the second helper did not take the checks from what the first stored";
  struct stat info {};
  const auto kept = bus->root() / std::string(settings::kSignatureCacheDir).substr(1);
  ASSERT_EQ(::stat(kept.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(info.st_uid, 0u);
  ASSERT_TRUE(std::filesystem::is_regular_file(kept / "signatures"));

  // One byte of the signature changed and the modification time set back.
  ASSERT_EQ(::stat(copy.c_str(), &info), 0);
  flipSignatureByte(copy);
  restoreModified(copy, info);
  const ProcessResult changed = runProcess({copy.string(), "version"}, bus->environment());
  EXPECT_TRUE(contains(changed.out, "error: org.freedesktop.DBus.Error.AccessDenied")) << changed.out << changed.err;
  EXPECT_TRUE(waitForLog("Code signing check failed", 2s)) << helperLog();
}

// A Btrfs file system made in an image file and mounted through a loop device.
class LoopMountedBtrfs {
 public:
  LoopMountedBtrfs(const std::filesystem::path& folder, const std::string& options)
      : image_(folder / "btrfs.img"), mountPoint_(folder / "btrfs") {
    std::filesystem::create_directory(mountPoint_);
    std::ofstream(image_).close();
    std::filesystem::resize_file(image_, 256u << 20);
    const ProcessResult made = runProcess({"mkfs.btrfs", "-q", image_.string()});
    const ProcessResult mounted =
        made.succeeded()
            ? runProcess({"mount", "-t", "btrfs", "-o", "loop," + options, image_.string(), mountPoint_.string()})
            : made;
    mounted_ = mounted.succeeded();
    if (!mounted_) whyNot_ = mounted.out + mounted.err;
  }
  ~LoopMountedBtrfs() {
    // The loop device goes with the last reference to the mount.
    if (mounted_) ::umount2(mountPoint_.c_str(), MNT_DETACH);
    std::error_code ignored;
    std::filesystem::remove(image_, ignored);
  }
  LoopMountedBtrfs(const LoopMountedBtrfs&) = delete;
  LoopMountedBtrfs& operator=(const LoopMountedBtrfs&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& whyNot() const { return whyNot_; }
  const std::filesystem::path& path() const { return mountPoint_; }

 private:
  std::filesystem::path image_, mountPoint_;
  bool mounted_ = false;
  std::string whyNot_;
};

// What the machine must offer for a Btrfs image: the file system in its kernel and loop
// devices. Empty when it does.
std::string btrfsImagesMissing() {
  std::ifstream kinds("/proc/filesystems");
  const std::string known((std::istreambuf_iterator<char>(kinds)), {});
  if (!contains(known, "\tbtrfs\n") && !runProcess({"modprobe", "btrfs"}).succeeded()) return "the kernel has no Btrfs";
  if (!std::filesystem::exists("/dev/loop-control")) return "the machine has no loop devices";
  return {};
}

// Both files get the same modification and change times. A change right after a look at
// a file's times takes a fine-grained time, so each try changes both twice before it looks:
// the second pair falls into one tick of the coarse clock.
bool giveSameTimes(const std::filesystem::path& a, const std::filesystem::path& b) {
  const platform::UniqueFd first(::open(a.c_str(), O_RDONLY | O_CLOEXEC)),
      second(::open(b.c_str(), O_RDONLY | O_CLOEXEC));
  const struct timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 123'456'789}};
  for (int attempt = 0; attempt < 1000; ++attempt) {
    for (int pair = 0; pair < 2; ++pair) {
      ::futimens(first.get(), times);
      ::futimens(second.get(), times);
    }
    struct stat one {
    }, other{};
    if (::fstat(first.get(), &one) == 0 && ::fstat(second.get(), &other) == 0 &&
        one.st_ctim.tv_sec == other.st_ctim.tv_sec && one.st_ctim.tv_nsec == other.st_ctim.tv_nsec &&
        one.st_mtim.tv_nsec == other.st_mtim.tv_nsec) {
      return true;
    }
  }
  return false;
}

std::string stampOf(const std::filesystem::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return "(none)";
  return std::to_string(info.st_dev) + " " + std::to_string(info.st_ino) + " " + std::to_string(info.st_size) + " " +
         std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec) + " " +
         std::to_string(info.st_ctim.tv_sec) + "." + std::to_string(info.st_ctim.tv_nsec);
}

// A Btrfs subvolume holds the signed client, a second one an unsigned file of its size
// with the same times; once the signed one was checked, its subvolume is deleted and the
// other one snapshotted: the snapshot's file has the checked file's device, inode, size
// and times. A fresh helper must not take it for the signed client. Both as a
// user does it with subvolumes of their own, and with an image of root's files mounted
// nosuid, as a user's own media are.
TEST_F(PeerCheck, SubvolumeSwappedInForARememberedClientIsRefused) {
  if (const std::string missing = btrfsImagesMissing(); !missing.empty()) GTEST_SKIP() << missing;
  std::filesystem::create_directories(bus->root() / "var/cache");
  installHelper();
  struct Case {
    const char* name;
    std::string mountOptions;
    std::string user;  // who makes the subvolumes and their files
  };
  const std::vector<Case> cases = {
      {"a user's own subvolumes", "user_subvol_rm_allowed", "nobody"},
      {"root's files on an image mounted nosuid", "nosuid", "root"},
  };
  // Copies that another user may read.
  const auto client = worldReadableCopy(clientPath("good")), unsignedClient = worldReadableCopy(clientPath("unsigned"));
  ASSERT_LE(std::filesystem::file_size(unsignedClient), std::filesystem::file_size(client));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RootOwnedFolder trusted;
    const LoopMountedBtrfs btrfs(trusted.path(), c.mountOptions);
    ASSERT_TRUE(btrfs.mounted()) << btrfs.whyNot();
    const auto home = btrfs.path() / "home";
    std::filesystem::create_directory(home);
    ProcessOptions asUser;
    asUser.asUser = c.user;
    if (c.user != "root") {
      ASSERT_EQ(::chown(home.c_str(), 65534, 65534), 0);
    }
    auto as = [&](std::vector<std::string> command) {
      const ProcessResult r = runProcess(command, {}, asUser);
      EXPECT_TRUE(r.succeeded()) << command[0] << " " << command[1] << ": " << r.out << r.err;
    };
    as({"btrfs", "subvolume", "create", (home / "signed").string()});
    as({"btrfs", "subvolume", "create", (home / "other").string()});
    as({"cp", client.string(), (home / "signed/client").string()});
    as({"cp", unsignedClient.string(), (home / "other/client").string()});
    as({"truncate", "-s", std::to_string(std::filesystem::file_size(client)), (home / "other/client").string()});
    ASSERT_TRUE(giveSameTimes(home / "signed/client", home / "other/client"));
    // Only a file whose last change lies two seconds back is remembered.
    std::this_thread::sleep_for(2100ms);

    ProcessOptions asNobody;
    asNobody.asUser = "nobody";
    const std::string checked = stampOf(home / "signed/client");
    const ProcessResult first =
        runProcess({(home / "signed/client").string(), "version"}, bus->environment(), asNobody);
    EXPECT_TRUE(contains(first.out, "version: 1.1.5")) << first.out << first.err;
    // The next helper starts with what this one kept.
    if (const std::optional<pid_t> pid = helperPid()) {
      EXPECT_TRUE(waitGone(*pid, 3s));
    }
    // A snapshot takes the lowest free device number, which the deleted subvolume gives
    // back only once the file system has cleaned it up, and which any mount made meanwhile
    // (other tests make theirs all the time) may take first: snapshots are made until one
    // gets it, each one holding the number it got.
    // Committed at once: else the cleaner waits for the next periodic commit (30 s).
    as({"btrfs", "subvolume", "delete", "--commit-after", (home / "signed").string()});
    EXPECT_TRUE(runProcess({"btrfs", "subvolume", "sync", home.string()}).succeeded());
    std::filesystem::path swapped;
    for (int i = 0; i < 200 && swapped.empty(); ++i) {
      const auto snapshot = home / ("swapped-" + std::to_string(i));
      as({"btrfs", "subvolume", "snapshot", (home / "other").string(), snapshot.string()});
      if (stampOf(snapshot / "client") == checked) swapped = snapshot / "client";
      std::this_thread::sleep_for(50ms);
    }
    ASSERT_FALSE(swapped.empty()) << "no snapshot got the checked file's stamp " << checked;

    const std::size_t before = helperLog().size();
    const ProcessResult refused = runProcess({swapped.string(), "version"}, bus->environment(), asNobody);
    EXPECT_TRUE(contains(refused.out, "error: org.freedesktop.DBus.Error.AccessDenied")) << refused.out << refused.err;
    EXPECT_TRUE(waitForLog(
        "Code signing check failed with error: " + platform::statusText(platform::status::kCodeUnsigned), 2s))
        << helperLog().substr(before);
  }
}

// A FUSE file system that holds the helper's reads of a peer's executable: the peer
// runs (as nobody, whose reads are served), but its check never gets to the end.
class StallingFileSystem {
 public:
  explicit StallingFileSystem(const std::filesystem::path& folder)
      : mountPoint_(folder / "stall"), release_(folder / "release") {
    std::filesystem::create_directory(mountPoint_);
    ::chmod(mountPoint_.c_str(), 0755);
    server_ = std::make_unique<SpawnedProcess>(
        std::vector<std::string>{DORVEX_TEST_SLOW_PEER, "serve", mountPoint_.string(), release_.string()});
    mounted_ = server_->waitForOutput("mounted\n", 10s);
  }
  ~StallingFileSystem() {
    release();
    // Unmounting aborts what is still stalled; the server then ends.
    ::umount2(mountPoint_.c_str(), MNT_DETACH);
    server_->stop();
  }
  StallingFileSystem(const StallingFileSystem&) = delete;
  StallingFileSystem& operator=(const StallingFileSystem&) = delete;

  bool mounted() const { return mounted_; }
  std::filesystem::path client() const { return mountPoint_ / "client"; }
  bool waitForStall(std::chrono::milliseconds timeout) { return server_->waitForOutput("stalled\n", timeout); }
  void release() { std::ofstream(release_) << "go\n"; }

 private:
  std::filesystem::path mountPoint_, release_;
  std::unique_ptr<SpawnedProcess> server_;
  bool mounted_ = false;
};

TEST_F(PeerCheck, StalledCheckHoldsUpNoOtherClientAndEndsInARefusal) {
  installHelper();
  StallingFileSystem stalling(folder);
  ASSERT_TRUE(stalling.mounted()) << "FUSE is needed for this test";
  FlowingScript runner(spawnClient({"run", script(lineScript(160)).string(), "/root", "root"}));

  // 20 calls at once: 16 wait for the check, the others are refused at once.
  ProcessOptions asNobody;
  asNobody.asUser = "nobody";
  auto slow = std::make_unique<SpawnedProcess>(std::vector<std::string>{stalling.client().string(), "burst", "20"},
                                               bus->environment(), asNobody);
  ASSERT_TRUE(stalling.waitForStall(10s)) << slow->out() << slow->err();
  const auto stalledAt = Clock::now();

  // Meanwhile other clients are served at once.
  std::vector<Clock::duration> versionTimes;
  runner.watch([&] {
    if (Clock::now() - stalledAt > 3s) return true;
    const auto t0 = Clock::now();
    const ProcessResult other = client({"version"});
    versionTimes.push_back(Clock::now() - t0);
    EXPECT_TRUE(contains(other.out, "version: 1.1.5")) << other.out;
    return false;
  });
  ASSERT_FALSE(versionTimes.empty());
  EXPECT_LT(*std::max_element(versionTimes.begin(), versionTimes.end()), 1s);

  runner.watch([&] { return !slow->running(); });
  const std::optional<ProcessResult> refused = slow->wait(10s);
  ASSERT_TRUE(refused);
  const std::string& out = refused->out;
  const std::regex answer(R"((\d+) after (\d+) ms: error org\.freedesktop\.DBus\.Error\.AccessDenied)");
  int early = 0, atTimeout = 0;
  for (std::sregex_iterator it(out.begin(), out.end(), answer), end; it != end; ++it) {
    const long ms = std::stol((*it)[2]);
    if (ms < 1000) ++early;
    if (ms >= 4500) ++atTimeout;
  }
  EXPECT_EQ(early, 4) << out;
  EXPECT_EQ(atTimeout, 16) << out;
  EXPECT_TRUE(waitForLog("its check did not end within 5000 ms", 2s)) << helperLog();

  stalling.release();
  runner.watch();
  const std::optional<ProcessResult> ran = runner.finish();
  ASSERT_TRUE(ran);
  EXPECT_TRUE(contains(ran->out, "stderr: line 160\\n")) << ran->out;
  EXPECT_TRUE(contains(ran->out, "status: 0")) << ran->out;
  EXPECT_LT(runner.longestGap(), 1s) << "the script's output stopped meanwhile";
}

TEST_F(PeerCheck, OneUsersStalledChecksAreBounded) {
  installHelper();
  StallingFileSystem stalling(folder);
  ASSERT_TRUE(stalling.mounted()) << "FUSE is needed for this test";
  ProcessOptions asNobody;
  asNobody.asUser = "nobody";
  std::vector<std::unique_ptr<SpawnedProcess>> peers;
  for (int i = 0; i < 5; ++i) {
    peers.push_back(std::make_unique<SpawnedProcess>(std::vector<std::string>{stalling.client().string(), "burst", "1"},
                                                     bus->environment(), asNobody));
  }
  ASSERT_TRUE(stalling.waitForStall(10s));
  // The fifth waits for one of the four to end, which never happens: it is refused at its
  // time-out like them. Root is served meanwhile.
  EXPECT_TRUE(contains(client({"version"}).out, "version: 1.1.5"));
  EXPECT_TRUE(waitForLog("uid 65534 has 4 connections being checked and none ended in time", 8s)) << helperLog();
  const std::regex answer(R"(0 after (\d+) ms: error org\.freedesktop\.DBus\.Error\.AccessDenied)");
  int early = 0, atTimeout = 0;
  for (auto& peer : peers) {
    const std::optional<ProcessResult> r = peer->wait(15s);
    ASSERT_TRUE(r);
    std::smatch match;
    ASSERT_TRUE(std::regex_search(r->out, match, answer)) << r->out;
    (std::stol(match[1]) < 1000 ? early : atTimeout) += 1;
  }
  EXPECT_EQ(early, 0);
  EXPECT_EQ(atTimeout, 5);
}

TEST_F(PeerCheck, CallsThatWaitForTheCheckAreServedInTheirOrder) {
  installHelper();
  // The burst client signed like the launcher: accepted, after its calls have queued.
  const auto signedPeer = folder / "burst-client";
  std::filesystem::copy_file(DORVEX_TEST_SLOW_PEER, signedPeer);
  const std::string dev = std::string(DORVEX_SIGNING_DIR) + "/dev";
  ASSERT_TRUE(runProcess({DORVEX_CODESIGN_TOOL, "sign", "--key", dev + "/leaf.key", "--cert", dev + "/leaf.pem",
                          "--identifier", std::string(settings::kLauncherIdentifier), "--chain", dev + "/inter.pem",
                          dev + "/root.pem", signedPeer.string()})
                  .succeeded());
  const ProcessResult r = runProcess({signedPeer.string(), "burst", "12"}, bus->environment());
  const std::regex answer(R"((\d+) after \d+ ms: version 1\.1\.5)");
  std::vector<int> order;
  for (std::sregex_iterator it(r.out.begin(), r.out.end(), answer), end; it != end; ++it)
    order.push_back(std::stoi((*it)[1]));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})) << r.out;
}

// A single call over what may wait for the check is refused for its size, not as one of
// too many.
TEST_F(PeerCheck, CallTooLargeToWaitForTheCheckIsRefusedForItsSize) {
  installHelper();
  const std::string bytes = std::to_string(platform::AdmissionLimits{}.maxWaitingBytes + 1);
  const ProcessResult r = client({"--path-bytes", bytes, "run", "/x.sh", "/root", "root"});
  EXPECT_TRUE(contains(r.out, "error: org.freedesktop.DBus.Error.AccessDenied: ")) << r.out;
  EXPECT_TRUE(contains(r.out, "The call is too large to wait for the connection to be checked.")) << r.out;
}

TEST_F(PeerCheck, SenderGoneDuringItsCheckIsForgottenWithWhatItHeld) {
  installHelper();
  StallingFileSystem stalling(folder);
  ASSERT_TRUE(stalling.mounted()) << "FUSE is needed for this test";
  auto keeper = spawnClient({"--linger", "30000", "version"});  // keeps the helper running
  ASSERT_TRUE(keeper->waitForOutput("version: 1.1.5", 10s));
  const std::optional<pid_t> pid = helperPid();
  ASSERT_TRUE(pid);
  // The watch of its own executable, with its descriptor, starts a moment after the first calls.
  ASSERT_TRUE(waitForInotify(*pid, 5s)) << "the helper never watched its executable";
  const long filesBefore = openFiles(*pid);

  ProcessOptions asNobody;
  asNobody.asUser = "nobody";
  auto slow = std::make_unique<SpawnedProcess>(std::vector<std::string>{stalling.client().string(), "burst", "16"},
                                               bus->environment(), asNobody);
  ASSERT_TRUE(stalling.waitForStall(10s)) << slow->out() << slow->err();
  EXPECT_GT(openFiles(*pid), filesBefore) << "the check holds the peer's process and executable";
  slow->stop(SIGKILL);
  // Its check is still stalled, and the helper serves the others as before.
  const auto asked = Clock::now();
  EXPECT_TRUE(contains(client({"version"}).out, "version: 1.1.5"));
  EXPECT_LT(Clock::now() - asked, 1s);
  // Its check ends once its read is let go; nothing of it stays behind.
  stalling.release();
  const auto deadline = Clock::now() + 5s;
  while (openFiles(*pid) > filesBefore && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(openFiles(*pid), filesBefore);
  std::this_thread::sleep_for(5500ms);  // past the time-out: a forgotten sender is not refused again
  EXPECT_FALSE(contains(helperLog(), "its check did not end")) << helperLog();
  EXPECT_TRUE(contains(client({"version"}).out, "version: 1.1.5"));
}

}  // namespace
}  // namespace dorvex::test
