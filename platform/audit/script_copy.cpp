#include "platform/audit/script_copy.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <glib.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/system/fd_io.hpp"

namespace dorvex::platform {
namespace {

ScriptCopy notHashed(const char* why) { return {UniqueFd(), std::string("(not hashed: ") + why + ")"}; }

}  // namespace

ScriptCopy copyScript(const std::string& path) {
  // O_PATH opens nothing behind the name: a FIFO's writer, a device's driver and a
  // socket's server never learn of it.
  const UniqueFd where(::open(path.c_str(), O_PATH | O_CLOEXEC));
  if (!where) return notHashed(std::strerror(errno));
  struct stat kind {};
  if (::fstat(where.get(), &kind) != 0) return notHashed(std::strerror(errno));
  if (!S_ISREG(kind.st_mode)) return notHashed("not a regular file");
  if (static_cast<std::uint64_t>(kind.st_size) > kScriptCopyLimit) return notHashed("larger than 16 MiB");
  // The same file again, now for reading: not the path, which may name another by now.
  const UniqueFd file(
      ::open(("/proc/self/fd/" + std::to_string(where.get())).c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!file) return notHashed(std::strerror(errno));

  UniqueFd copy(::memfd_create("dorvex-script", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!copy) return notHashed(std::strerror(errno));
  // GLib's own SHA-256: the helper's checks need no OpenSSL when their results are
  // known, and OpenSSL's first digest costs more than hashing a script.
  std::unique_ptr<GChecksum, decltype(&g_checksum_free)> checksum(g_checksum_new(G_CHECKSUM_SHA256), g_checksum_free);
  std::vector<char> buffer(64 * 1024);
  std::uint64_t total = 0;
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return notHashed(std::strerror(errno));
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    // The file may grow while it is read.
    if (total > kScriptCopyLimit) return notHashed("larger than 16 MiB");
    const std::string_view piece(buffer.data(), static_cast<std::size_t>(n));
    // The shell takes the copy as text, which ends at a NUL.
    if (piece.find('\0') != std::string_view::npos) return notHashed("holds a NUL byte");
    g_checksum_update(checksum.get(), reinterpret_cast<const guchar*>(piece.data()), static_cast<gssize>(n));
    if (!writeAll(copy.get(), piece)) return notHashed(std::strerror(errno));
  }
  if (::fcntl(copy.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0 ||
      ::lseek(copy.get(), 0, SEEK_SET) != 0) {
    return notHashed(std::strerror(errno));
  }
  // Lower-case hex, as the audit lines have always carried it.
  return {std::move(copy), g_checksum_get_string(checksum.get())};
}

}  // namespace dorvex::platform
