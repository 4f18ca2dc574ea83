// The client check's work on a peer's executable file: checkValidity (the streamed
// digest and the CMS) and copySigningInformation (chain and identifier), and the two
// from one parse of the signature as the helper does them for every new connection, the
// check of a running client answered from the cache, and a signature of 300 certificates
// that all carry one name. Counters: the file's size and how
// far the peak resident size (VmHWM, reset before each case) rose over the resident size before.
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "platform/signing/code_signature.hpp"
#include "platform/signing/signature_cache.hpp"
#include "platform/system/fd_io.hpp"
#include "tests/platform/signing/hand_made_signature.hpp"
#include "tests/support/root_owned_folder.hpp"
#include "tests/support/scratch_folder.hpp"

namespace {

using namespace dorvex::platform;
namespace fs = std::filesystem;

long statusKiB(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
  }
  return -1;
}

// Writing 5 to clear_refs resets VmHWM to the current resident size.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct Files {
  test_support::ScratchFolder scratch{"dorvex-peer-bench"};
  fs::path folder = scratch.root(), big = folder / "big", huge = folder / "huge", sameNames;

  Files() {
    // Near the bound: the client's bytes, unsigned, grown to 96 MiB and signed again.
    std::ifstream in(DORVEX_BENCH_CLIENT, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    UniqueFd fd(::open(DORVEX_BENCH_CLIENT, O_RDONLY | O_CLOEXEC));
    SignatureLayout layout;
    if (readSignatureLayout(fd.get(), bytes.size(), &layout) != status::kSuccess) std::abort();
    std::ofstream(big, std::ios::binary) << bytes.substr(0, layout.contentSize);
    if (::truncate(big.c_str(), 96ll << 20) != 0) std::abort();
    const std::string dev = std::string(DORVEX_BENCH_SIGNING_DIR) + "/dev";
    const std::string sign = std::string("'") + DORVEX_BENCH_CODESIGN + "' sign --key " + dev + "/leaf.key --cert " +
                             dev + "/leaf.pem --chain " + dev + "/inter.pem " + dev + "/root.pem " + big.string();
    if (std::system(sign.c_str()) != 0) std::abort();
    // The client's signature after a hole: 100 GiB, well-formed.
    std::ofstream(huge, std::ios::binary) << bytes.substr(0, layout.contentSize);
    if (::truncate(huge.c_str(), 100ll << 30) != 0) std::abort();
    std::ofstream(huge, std::ios::binary | std::ios::app) << bytes.substr(layout.contentSize);
    // 300 certificates of one name, each issued by the next: every link is found by
    // trying the signatures of the others.
    sameNames = folder / "same-names";
    std::ofstream(sameNames, std::ios::binary)
        << dorvex::test::signedWithSameNameChain(bytes.substr(0, layout.contentSize), 300);
  }
};

const Files& files() {
  static const Files made;
  return made;
}

// `oneParse`: the helper's form, validity and information from one reading of the
// signature; otherwise the two calls one after the other.
void check(benchmark::State& state, const fs::path& path, Status expected, bool oneParse = false) {
  resetPeak();
  const long before = statusKiB("VmRSS:");
  for (auto _ : state) {
    std::optional<StaticCode> code;
    if (StaticCode::open(path, &code) != status::kSuccess) std::abort();
    SigningInformation info;
    Status validity;
    if (oneParse) {
      validity = code->checkValidityAndCopySigningInformation(&info);
    } else {
      validity = code->checkValidity();
      code->copySigningInformation(&info);
    }
    if (validity != expected) state.SkipWithError(statusText(validity).c_str());
    benchmark::DoNotOptimize(info);
  }
  state.counters["file_KiB"] = static_cast<double>(fs::file_size(path) >> 10);
  state.counters["peak_growth_KiB"] = static_cast<double>(statusKiB("VmHWM:") - before);
}

// The signed client as a running process: stopped by its tracer right after its exec.
class StoppedAfterExec {
 public:
  explicit StoppedAfterExec(const char* program) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
      ::execl(program, program, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  ~StoppedAfterExec() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
};

// The helper's check of a client met before: answered by the cache of verified signatures.
void BM_SignedClientRemembered(benchmark::State& state) {
  // Remembered only where nobody but root can change it.
  const dorvex::test::RootOwnedFolder trusted;
  const fs::path copy = trusted.path() / "remembered";
  fs::copy_file(DORVEX_BENCH_CLIENT, copy, fs::copy_options::overwrite_existing);
  ::chmod(copy.c_str(), 0755);
  // Its last change has to lie two seconds back.
  ::usleep(2'100'000);
  const StoppedAfterExec running(copy.c_str());
  SignatureCache cache({});
  std::size_t remembered = 0;
  for (auto _ : state) {
    std::optional<StaticCode> code;
    if (StaticCode::open(copy, &code) != status::kSuccess) std::abort();
    SigningInformation info;
    bool fromCache = false;
    if (cache.checkValidityAndCopySigningInformation(*code, &info, &fromCache) != status::kSuccess) std::abort();
    remembered += fromCache;
    benchmark::DoNotOptimize(info);
  }
  state.counters["answered_from_cache"] = static_cast<double>(remembered) / static_cast<double>(state.iterations());
}

void BM_SignedClient(benchmark::State& state) { check(state, DORVEX_BENCH_CLIENT, status::kSuccess); }
void BM_SignedClientOneParse(benchmark::State& state) { check(state, DORVEX_BENCH_CLIENT, status::kSuccess, true); }
void BM_Signed96MiB(benchmark::State& state) { check(state, files().big, status::kSuccess); }
void BM_Sparse100GiB(benchmark::State& state) { check(state, files().huge, status::kCodeTooLarge); }
void BM_SameName300Certificates(benchmark::State& state) {
  check(state, files().sameNames, status::kCodeTooManyCertificates, true);
}

BENCHMARK(BM_SignedClient)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SignedClientOneParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SignedClientRemembered)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Signed96MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sparse100GiB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SameName300Certificates)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
