/*
 * Builds the audit lines for scripts that ran, were refused or were still running at the end, and
 * gathers the facts they quote. fileSha256 and executableOfProcess return either the value or a
 * reason in parentheses, so a failed lookup still yields text for the record. The three log
 * functions share recordText, which passes both paths through escapedText.
 */
#include "platform/audit.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <glib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/unique_fd.hpp"

namespace dorvex::platform {
namespace {

std::string reason(const char* what) { return std::string("(") + what + ")"; }

std::string recordText(const ScriptRunRecord& record) {
  char ids[64];
  std::snprintf(ids, sizeof ids, "uid=%ld pid=%ld", static_cast<long>(record.uid), static_cast<long>(record.pid));
  return std::string(ids) + " executable=\"" + escapedText(record.executable) + "\" script=\"" +
         escapedText(record.script) + "\" sha256=" + record.sha256;
}

}  // namespace

std::string fileSha256(const std::string& path) {
  // Non-blocking, so that opening a FIFO does not wait for a writer.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return reason(std::strerror(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return reason(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return reason("not a regular file");
  // Checking the reported size first spares reading a file already over the limit; one of exactly
  // 268435456 bytes (256 << 20) is still hashed.
  if (static_cast<std::uint64_t>(st.st_size) > kAuditHashLimit) return reason("too large to hash");

  // GLib's own SHA-256: the helper's checks need no OpenSSL when their results are
  // known, and OpenSSL's first digest costs more than hashing a script.
  std::unique_ptr<GChecksum, decltype(&g_checksum_free)> checksum(g_checksum_new(G_CHECKSUM_SHA256), g_checksum_free);
  if (!checksum) return reason("no hash");
  std::vector<unsigned char> buffer(64 * 1024);
  std::uint64_t total = 0;
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return reason(std::strerror(errno));
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    // The file may grow while it is read.
    if (total > kAuditHashLimit) return reason("too large to hash");
    g_checksum_update(checksum.get(), buffer.data(), n);
  }
  // Lower-case hex, as the audit lines have always carried it.
  return g_checksum_get_string(checksum.get());
}

std::string executableOfProcess(int procDir) {
  char target[PATH_MAX];
  const ssize_t n = ::readlinkat(procDir, "exe", target, sizeof target);
  if (n < 0) return reason(std::strerror(errno));
  // readlinkat adds no terminating zero, so the length has to come from its return value.
  return std::string(target, static_cast<std::size_t>(n));
}

std::string escapedText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and compare below 0x20; as
    // unsigned it passes through unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      // Room for a backslash, an x, two hex digits and the terminating zero: byte 0x1B becomes
      // \x1b.
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02x", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out;
}

void logScriptRun(const ScriptRunRecord& record, std::int32_t status) {
  // The record goes in as an argument, not as the format, so a percent sign in a path is logged as
  // it stands.
  syslog(LOG_AUTHPRIV | LOG_NOTICE, "Script run: %s status=%d", recordText(record).c_str(), static_cast<int>(status));
}

void logScriptUnfinished(const ScriptRunRecord& record) {
  syslog(LOG_AUTHPRIV | LOG_NOTICE, "Script run: %s status=unknown (still running when the helper ended)",
         recordText(record).c_str());
}

void logScriptRefused(const ScriptRunRecord& record, std::string_view why) {
  syslog(LOG_AUTHPRIV | LOG_NOTICE, "Script refused: %s reason=\"%s\"", recordText(record).c_str(),
         escapedText(why).c_str());
}

}  // namespace dorvex::platform
