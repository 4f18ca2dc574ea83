// Whole-file reads and writes of 1 MiB and 256 MiB against a plain read/write loop on the
// same file. Both sides allocate their buffer per read, as a caller that keeps the bytes does.
#include <basalt/fs/open_files.hpp>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/scratch_folder.hpp"

namespace {

namespace k = kvKorvoV17_10_14;
namespace stdfs = std::filesystem;

const stdfs::path& Root() {
  static const test_support::ScratchFolder scratch("basalt-wholefile");
  return scratch.root();
}

// The size is part of the name, so the 1 MiB and 256 MiB runs of one side use separate files, such
// as read1048576 and read268435456.
std::string FileOf(std::size_t size, const char* side) {
  return (Root() / (std::string(side) + std::to_string(size))).string();
}

// Returns a block of exactly the given size, filled only when the size changes. The reference is
// to a shared static: a later call with another size on the same side of the 1 MiB limit resizes
// the block under earlier holders.
const k::Utils::KCStMemObj& Content(std::size_t size) {
  static k::Utils::KCStMemObj small, big;
  k::Utils::KCStMemObj& block = size <= (1u << 20) ? small : big;
  if (block.GetPtrSize() != size) {
    block.ResizePtr(size);
    // 131 is odd, so the low byte takes all 256 values before it repeats: 0, 131, 6 (262 - 256),
    // and so on.
    for (std::size_t i = 0; i < size; ++i) block.GetPtr()[i] = static_cast<char>(i * 131);
  }
  return block;
}

void PlainWrite(const std::string& path, const char* data, std::size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // write may accept fewer bytes than asked, so the loop continues from what is done. A size of 0
  // skips it and leaves an empty file.
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

void BM_Basalt_WriteWholeFile(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const k::Utils::KCStMemObj& content = Content(size);
  const k::FM::KCStPath path(std::string_view(FileOf(size, "basalt")), true);
  for (auto _ : state)
    if (k::FM::WriteFileFromKCStMemObj(path, content) != k::eNoErr) state.SkipWithError("write failed");
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}

void BM_Plain_WriteWholeFile(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const k::Utils::KCStMemObj& content = Content(size);
  const std::string path = FileOf(size, "plain");
  for (auto _ : state) PlainWrite(path, content.GetPtr(), size);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}

void BM_Basalt_ReadWholeFile(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::string file = FileOf(size, "read");
  // The input is written before the timed loop and by the plain writer, so this benchmark doesn't
  // depend on the library's own write or on another benchmark having run.
  PlainWrite(file, Content(size).GetPtr(), size);
  const k::FM::KCStPath path(std::string_view(file), true);
  for (auto _ : state) {
    // Declared inside the loop so that allocating and releasing the block count towards each read.
    k::Utils::KCStMemObj block;
    if (k::FM::ReadFileToKCStMemObj(path, block) != k::eNoErr || block.GetPtrSize() != size)
      state.SkipWithError("read failed");
    benchmark::DoNotOptimize(block.GetPtr());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}

void BM_Plain_ReadWholeFile(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::string file = FileOf(size, "read");
  PlainWrite(file, Content(size).GetPtr(), size);
  for (auto _ : state) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    ::fstat(fd, &st);
    // new char[] without parentheses leaves the bytes uninitialised; std::make_unique would zero
    // them first and add a pass over 256 MiB to the plain side's time.
    std::unique_ptr<char[]> buffer(new char[static_cast<std::size_t>(st.st_size)]);
    for (std::size_t done = 0; done < static_cast<std::size_t>(st.st_size);) {
      const ssize_t n = ::read(fd, buffer.get() + done, static_cast<std::size_t>(st.st_size) - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    benchmark::DoNotOptimize(buffer.get());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}

// The 64-bit type carries over to 256 * kMiB, which is 268435456, and matches the argument type of
// Arg.
constexpr std::int64_t kMiB = 1 << 20;
BENCHMARK(BM_Basalt_ReadWholeFile)->Arg(kMiB)->Arg(256 * kMiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Plain_ReadWholeFile)->Arg(kMiB)->Arg(256 * kMiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Basalt_WriteWholeFile)->Arg(kMiB)->Arg(256 * kMiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Plain_WriteWholeFile)->Arg(kMiB)->Arg(256 * kMiB)->Unit(benchmark::kMillisecond);

}  // namespace
