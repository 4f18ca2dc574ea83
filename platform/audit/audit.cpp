#include "platform/audit/audit.hpp"

#include <limits.h>
#include <syslog.h>
#include <unistd.h>

#include <glib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/system/utf8.hpp"

namespace dorvex::platform {
namespace {

std::string reason(const char* what) { return std::string("(") + what + ")"; }

// Characters that show nothing or something else than themselves: controls, format
// characters (bidirectional overrides and isolates, zero widths, the byte order mark),
// line and paragraph separators, spaces other than the ASCII one, private and unassigned
// code points, and the other code points Unicode has rendered invisibly by default.
bool unseen(char32_t code) {
  switch (g_unichar_type(code)) {
    case G_UNICODE_CONTROL:
    case G_UNICODE_FORMAT:
    case G_UNICODE_LINE_SEPARATOR:
    case G_UNICODE_PARAGRAPH_SEPARATOR:
    case G_UNICODE_SPACE_SEPARATOR:
    case G_UNICODE_PRIVATE_USE:
    case G_UNICODE_UNASSIGNED:
    case G_UNICODE_SURROGATE:
      return true;
    default:
      break;
  }
  struct Range {
    char32_t first, last;
  };
  // Default-ignorable code points of other categories.
  static constexpr Range kIgnorable[] = {
      {0x034F, 0x034F}, {0x115F, 0x1160}, {0x17B4, 0x17B5},   {0x180B, 0x180F},   {0x3164, 0x3164},
      {0xFE00, 0xFE0F}, {0xFFA0, 0xFFA0}, {0x1D173, 0x1D17A}, {0xE0100, 0xE01EF},
  };
  for (const Range& range : kIgnorable) {
    if (code >= range.first && code <= range.last) return true;
  }
  return false;
}

std::string recordText(const ScriptRunRecord& record) {
  char ids[64];
  std::snprintf(ids, sizeof ids, "uid=%ld pid=%ld", static_cast<long>(record.uid), static_cast<long>(record.pid));
  return std::string(ids) + " executable=\"" + escapedText(record.executable) + "\" script=\"" +
         escapedText(record.script) + "\" sha256=" + record.sha256;
}

}  // namespace

std::string executableOfProcess(int procDir) {
  char target[PATH_MAX];
  const ssize_t n = ::readlinkat(procDir, "exe", target, sizeof target);
  if (n < 0) return reason(std::strerror(errno));
  return std::string(target, static_cast<std::size_t>(n));
}

std::string escapedText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    char32_t code = 0;
    const std::size_t length = utf8CharacterLength(text.substr(i), &code);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (length == 0 || (length == 1 && (code < 0x20 || code == 0x7F))) {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(c));
      out += escape;
    } else if (length > 1 && unseen(code)) {
      char escape[11];
      std::snprintf(escape, sizeof escape, code > 0xFFFF ? "\\U%08x" : "\\u%04x", static_cast<unsigned>(code));
      out += escape;
    } else {
      out.append(text.data() + i, length);
    }
    i += length == 0 ? 1 : length;
  }
  return out;
}

void logScriptRun(const ScriptRunRecord& record, std::int32_t status) {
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
