#include "tools/codesign/signer.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/signing/code_requirement.hpp"
#include "platform/signing/code_signature.hpp"
#include "platform/signing/elf_sections.hpp"
#include "platform/system/fd_io.hpp"
#include "platform/system/unique_fd.hpp"

extern char** environ;

namespace dorvex::codesign {
namespace {

using platform::UniqueFd;

std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

bool readWhole(int fd, std::uint64_t size, std::string* out) {
  out->assign(size, '\0');
  return platform::readFullyAt(fd, 0, out->data(), size);
}

std::optional<Failure> writeWhole(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing first makes a failed flush show in the check below; the destructor would swallow it.
  out.close();
  if (!out) return Failure{"cannot write " + path};
  return std::nullopt;
}

// A private folder for objcopy's input and output, removed on destruction.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "dorvex-codesign.XXXXXX").string();
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The child shares this process's standard streams, so its own error messages reach the user.
// Death by a signal counts as failure, like a non-zero exit.
std::optional<Failure> run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp returns the error number itself and need not set errno, hence strerror(err)
  // rather than systemError().
  if (int err = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ); err != 0) {
    return Failure{argv[0] + ": " + std::strerror(err)};
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Failure{systemError("waitpid")};
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return Failure{argv[0] + " failed"};
  return std::nullopt;
}

}  // namespace

std::optional<Failure> readUnsignedContent(const std::string& path, std::string* content) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st;
  if (!fd || fstat(fd.get(), &st) != 0) return Failure{systemError(path)};
  if (!S_ISREG(st.st_mode)) return Failure{path + ": not a regular file"};
  auto size = static_cast<std::uint64_t>(st.st_size);
  platform::SignatureLayout layout;
  // Cuts size down to the content when a signature is present: with 1000 content bytes before it,
  // just those 1000 are read. An unsigned file keeps its full size. A malformed trailer is
  // refused, since its bytes would otherwise be signed as content.
  switch (platform::readSignatureLayout(fd.get(), size, &layout)) {
    case platform::status::kSuccess:
      size = layout.contentSize;
      break;
    case platform::status::kCodeUnsigned:
      break;
    case platform::status::kCodeSignatureMalformed:
      return Failure{path + ": the existing signature trailer is malformed"};
    default:
      return Failure{path + ": cannot read the file"};
  }
  if (!readWhole(fd.get(), size, content)) return Failure{path + ": cannot read the file"};
  return std::nullopt;
}

std::optional<Failure> replaceSections(const std::string& content,
                                       const std::vector<std::pair<std::string, std::string>>& sections,
                                       std::string* edited) {
  ScratchFolder scratch;
  if (scratch.path().empty()) return Failure{systemError("cannot make a temporary folder")};
  const std::string input = scratch.path() + "/input";
  const std::string output = scratch.path() + "/output";
  if (auto f = writeWhole(input, content)) return f;
  std::vector<std::string> argv = {"objcopy"};
  int index = 0;
  for (const auto& [name, bytes] : sections) {
    const std::string file = scratch.path() + "/section" + std::to_string(index++);
    if (auto f = writeWhole(file, bytes)) return f;
    // Removing the name as well as adding it replaces a section already there instead of leaving
    // two with that name.
    argv.push_back("--remove-section=" + name);
    argv.push_back("--add-section=" + name + "=" + file);
  }
  argv.push_back(input);
  argv.push_back(output);
  if (auto f = run(argv)) return f;
  std::ifstream in(output, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (!in) return Failure{"cannot read objcopy's output"};
  *edited = bytes.str();
  return std::nullopt;
}

std::optional<Failure> contentToSign(const std::string& path, const std::optional<std::string>& identifier,
                                     std::string* content) {
  if (auto f = readUnsignedContent(path, content)) return f;
  if (!identifier) return std::nullopt;
  std::string edited;
  if (auto f = replaceSections(*content, {{std::string(platform::kIdentifierSection), *identifier}}, &edited)) {
    return f;
  }
  *content = std::move(edited);
  return std::nullopt;
}

std::optional<Failure> checkSignedRequirement(const std::string& signedFile, const std::string& requirement,
                                              const std::string& anchorSha256, const std::string& what) {
  UniqueFd memory(::memfd_create("dorvex-codesign-check", MFD_CLOEXEC));
  if (!memory || !platform::writeAll(memory.get(), signedFile)) return Failure{systemError("cannot check " + what)};
  const platform::StaticCode code = platform::StaticCode::fromFd(std::move(memory));
  std::string unmet;
  const platform::Status s = platform::checkRequirement(code, requirement, anchorSha256, &unmet);
  if (s == platform::status::kSuccess) return std::nullopt;
  if (s == platform::status::kCodeRequirementFailed) {
    return Failure{what + " would not meet its requirement: " + unmet};
  }
  return Failure{what + ": " + platform::statusText(s) + " (requirement: " + requirement + ")"};
}

// Writes a complete new file and renames it over the old one, so a reader opening path does not
// find a partly written file. The temporary file sits in the same folder because rename cannot
// cross filesystems.
std::optional<Failure> replaceFile(const std::string& path, const std::string& bytes) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return Failure{systemError(path)};
  std::string temporary = path + ".XXXXXX";
  UniqueFd fd(mkstemp(temporary.data()));
  if (!fd) return Failure{systemError("cannot create a file beside " + path)};
  // mkstemp gives access to the owner alone and no execute bit, so the old file's mode has to be
  // copied.
  bool ok = fchmod(fd.get(), st.st_mode & 07777) == 0;
  // write may take fewer bytes than asked: if it takes 4 of 10, the next round starts at offset 4
  // with 6 left.
  for (std::size_t done = 0; ok && done < bytes.size();) {
    ssize_t n = write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  // The data must reach the disk before the rename, or a crash could leave path naming an
  // incomplete file.
  ok = ok && fsync(fd.get()) == 0;
  fd.reset();
  if (!ok || rename(temporary.c_str(), path.c_str()) != 0) {
    // Built before unlink, which may overwrite errno.
    std::string message = systemError("cannot write " + path);
    unlink(temporary.c_str());
    return Failure{message};
  }
  return std::nullopt;
}

}  // namespace dorvex::codesign
